/*
 * Turns byte positions within one line into text views, source positions and errors. A position is
 * counted from the start of the content, so the indentation is added before it indexes the text or
 * extends the line's file offset. Offsets count bytes while columns count characters, so the two
 * drift apart after a multi-byte character.
 */
#include "parser/document_line.hpp"

#include <algorithm>
#include <utility>

#include "text/utf8_prefix.hpp"

namespace zarno::parser {

// The view borrows from `line.text`, so the line must outlive it. The indentation must not exceed
// the text's size: `substr` would throw, which ends the program in a `noexcept` function.
std::string_view line_content(const DocumentLine& line) noexcept {
    return std::string_view(line.text).substr(line.indentation, line.content_length);
}

SourceSpan line_content_span(const DocumentLine& line) {
    const std::uint64_t start = line.start_offset + line.indentation;
    const std::uint64_t end = std::min(line.end_offset, start + line.content_length);
    const std::size_t content_end = line.indentation + line.content_length;
    // With two spaces before `é = 1`, the content is 6 bytes and `content_end` is 8, but only 7
    // characters precede the end, so the end column is 8 and the end offset is `start_offset` + 8.
    const std::uint64_t end_column =
        text::count_characters(std::string_view(line.text).substr(0, content_end)) + 1;
    // The start column needs no counting, because the indentation is spaces of one byte each.
    return SourceSpan{start, end, SourcePosition{line.line_number, line.indentation + 1, start},
                      SourcePosition{line.line_number, end_column, start + line.content_length}};
}

SourcePosition content_position(const DocumentLine& line, std::size_t position) {
    const std::size_t in_text = line.indentation + position;
    return SourcePosition{line.line_number,
                          text::count_characters(std::string_view(line.text).substr(0, in_text)) + 1,
                          line.start_offset + in_text};
}

DocumentParseError parse_error_at(const DocumentLine& line, ParseErrorKind kind,
                                  std::string message, std::size_t position) {
    return make_parse_error(kind, std::move(message),
                            SourceSpan::at(content_position(line, position)));
}

DocumentParseError escape_error_at(const DocumentLine& line, std::string message,
                                   std::size_t position) {
    return parse_error_at(line, ParseErrorKind::string_literal, std::move(message), position);
}

}  // namespace zarno::parser
