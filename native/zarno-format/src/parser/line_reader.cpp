/*
 * Turns the bytes of a source into checked logical lines and steps through the items of a block.
 * Physical lines are cut from a refillable buffer, then checked for encoding, indentation and
 * depth, with comments and blanks dropped, and the survivors become either a closing brace or a
 * parsed entry. The position, counters and limits all live in the LineReader, so nested block
 * decoders must share one reader. A line once taken cannot be put back, so each caller has to use
 * the line it receives.
 */
#include "parser/line_reader.hpp"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <utility>

#include "parser/line_lexer.hpp"
#include "text/utf8_prefix.hpp"

namespace zarno::parser {
namespace {

DocumentParseError error_at(ParseErrorKind kind, std::string message, std::uint64_t line,
                            std::uint64_t column, std::uint64_t offset) {
    return make_parse_error(kind, std::move(message),
                            SourceSpan::at(SourcePosition{line, column, offset}));
}

// Keeps an empty line apart from the end of the input, since both leave `text` empty.
enum class Took { line, end_of_input };

// Takes one physical line into `text`, refilling the buffer as needed, or
// reports the end of the input when no byte was left. The LF is consumed
// but not stored; a line past the limit stops the read at the limit.
ParseResult<Took> take_physical_line(LineReader& reader, std::uint64_t line_number,
                                     std::string& text) {
    // Serves twice: as the base for the offset of a too-long line, and at the end to tell whether
    // any byte was consumed.
    const std::uint64_t start = reader.byte_offset;
    for (;;) {
        if (reader.read_position == reader.filled) {
            if (reader.input_ended) break;
            auto got = reader.source->read_some(
                std::span<char>(reader.buffer.get(), kDocumentBufferSize));
            if (!got) {
                // The read is not retried: the error ends the document.
                io::IoError failure = std::move(got.error());
                // `failure.text()` is read here, before `failure` is moved into `io_error` below;
                // the other order would read a moved-from object.
                DocumentParseError error =
                    error_at(ParseErrorKind::io, failure.text(), line_number, 1, reader.byte_offset);
                error.io_error = std::move(failure);
                return std::unexpected(std::move(error));
            }
            reader.read_position = 0;
            reader.filled = *got;
            if (*got == 0) {
                reader.input_ended = true;
                break;
            }
        }
        const char* begin = reader.buffer.get() + reader.read_position;
        const std::size_t available = reader.filled - reader.read_position;
        const void* newline = std::memchr(begin, '\n', available);
        const std::size_t k =
            newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - begin) : available;
        // `text` never exceeds the limit between passes, so the subtraction below cannot wrap.
        // With a limit of 10, 6 bytes held and 7 more found, 13 > 10 and only 4 are appended. A CR
        // still counts here, because it is removed only by the caller.
        if (text.size() + k > reader.line_limit) {
            // Keep only what fits, to place the error; the rest is never read.
            text.append(begin, reader.line_limit - text.size());
            const text::Utf8Prefix prefix = text::valid_utf8_prefix(text);
            return std::unexpected(error_at(ParseErrorKind::line_too_long,
                                            "line exceeds " + std::to_string(reader.line_limit) + " bytes",
                                            line_number, prefix.characters + 1, start + prefix.bytes));
        }
        text.append(begin, k);
        // The LF counts towards the offset though it is not stored: "ab" and its LF give k = 2 and
        // consumed = 3.
        const std::size_t consumed = k + (newline ? 1 : 0);
        reader.read_position += consumed;
        reader.byte_offset += consumed;
        if (newline) return Took::line;
    }
    // Reached only when the input has ended. A last line without LF has moved the offset and is
    // still returned as a line; an unmoved offset means nothing was left.
    return reader.byte_offset == start ? Took::end_of_input : Took::line;
}

}  // namespace

LineReader::LineReader(std::unique_ptr<io::ByteSource> input)
    : source(std::move(input)), buffer(std::make_unique_for_overwrite<char[]>(kDocumentBufferSize)) {}

SourcePosition end_of_input_position(const LineReader& reader) noexcept {
    return SourcePosition{reader.line_count + 1, 1, reader.byte_offset};
}

ParseResult<std::optional<DocumentLine>> next_document_line(LineReader& reader) {
    for (;;) {
        // Stored in `line_count` only once a line was really taken, so at the end of the input
        // `end_of_input_position` still names the line after the last one.
        const std::uint64_t n = reader.line_count + 1;
        const std::uint64_t s = reader.byte_offset;
        std::string text;
        auto took = take_physical_line(reader, n, text);
        if (!took) return std::unexpected(std::move(took.error()));
        if (*took == Took::end_of_input) return std::nullopt;
        reader.line_count = n;

        // Removes a single CR, so CRLF files read like LF files. The reader's offset has already
        // counted it, which leaves the start of the next line correct.
        if (!text.empty() && text.back() == '\r') text.pop_back();

        // Runs before comments are skipped, so invalid bytes inside a comment also end the read.
        const text::Utf8Prefix prefix = text::valid_utf8_prefix(text);
        if (prefix.bytes != text.size()) {
            return std::unexpected(error_at(ParseErrorKind::invalid_utf8, "input is not valid UTF-8", n,
                                            prefix.characters + 1, s + prefix.bytes));
        }

        // Comments leave here, ahead of the indentation checks, so they may be indented with tabs
        // or by an odd number of spaces.
        const std::size_t first_visible = text.find_first_not_of(" \t");
        if (first_visible != std::string::npos && text[first_visible] == '#') continue;

        // `find_first_not_of` gives npos for an empty or all-space line, and `min` turns that into
        // the line's length. For two spaces and then a tab, i = 2 and the error is at column 3.
        const std::size_t i = std::min(text.find_first_not_of(' '), text.size());
        if (i < text.size() && text[i] == '\t') {
            return std::unexpected(error_at(ParseErrorKind::indentation,
                                            "tab characters are not permitted in indentation", n, i + 1, s + i));
        }
        // Blank lines are dropped only further down, so a line of three spaces fails here while
        // one of two spaces is skipped.
        if (i % 2 != 0) {
            return std::unexpected(error_at(ParseErrorKind::indentation,
                                            "indentation must use multiples of two spaces", n, i + 1, s + i));
        }
        if (i / 2 > reader.depth_limit) {
            return std::unexpected(error_at(ParseErrorKind::nesting_depth,
                                            "nesting depth " + std::to_string(i / 2) +
                                                " exceeds configured limit " +
                                                std::to_string(reader.depth_limit),
                                            n, i + 1, s + i));
        }
        // Trailing spaces are left out of the content but stay in `text`. For two spaces, "a b"
        // and two more spaces, i = 2 and last_visible = 4, so the length is 4 + 1 - 2 = 3.
        const std::size_t last_visible = text.find_last_not_of(' ');
        const std::size_t content_length =
            last_visible == std::string::npos || last_visible < i ? 0 : last_visible + 1 - i;
        if (content_length == 0) continue;

        DocumentLine line;
        line.line_number = n;
        line.start_offset = s;
        line.end_offset = s + text.size();
        line.indentation = i;
        line.depth = i / 2;
        line.content_length = content_length;
        // Moved last, because `end_offset` above still needs the size of `text`.
        line.text = std::move(text);
        return line;
    }
}

// Demands an exact match, so a line that is too deep fails just like one that is too shallow.
// Depth 2 asks for 4 spaces.
ParseResult<void> expect_indentation(const DocumentLine& line, std::uint64_t depth) {
    if (line.depth != depth) {
        return std::unexpected(make_parse_error(
            ParseErrorKind::indentation,
            "expected " + std::to_string(2 * depth) + " spaces of indentation, found " +
                std::to_string(line.indentation),
            line_content_span(line)));
    }
    return {};
}

ParseResult<BlockItem> expect_block_end(LineReader& reader, std::uint64_t depth, std::string_view label) {
    auto next = next_document_line(reader);
    if (!next) return std::unexpected(std::move(next.error()));
    if (!next->has_value()) {
        std::string message = "unclosed ";
        message += label;
        message += " block";
        return std::unexpected(make_parse_error(ParseErrorKind::unclosed_block, std::move(message),
                                                SourceSpan::at(end_of_input_position(reader))));
    }
    DocumentLine& line = **next;
    // The brace is tested before `expect_indentation`, which would refuse it for standing one
    // level above the items.
    if (line_content(line) == "}") {
        // Indentation consists of spaces only, one byte and one column each, so it can be added to
        // the byte offset and also give the column.
        const std::uint64_t start = line.start_offset + line.indentation;
        const SourceSpan brace{start, std::min(line.end_offset, start + 1),
                               SourcePosition{line.line_number, line.indentation + 1, start},
                               SourcePosition{line.line_number, line.indentation + 2, start + 1}};
        // Written as an addition so that a `depth` of 0 cannot wrap below zero. For items at depth
        // 2, the brace must be at depth 1, which is two spaces.
        if (line.depth + 1 == depth) return BlockItem{std::nullopt, brace};
        std::string message = "closing brace for ";
        message += label;
        message += " has the wrong indentation";
        return std::unexpected(make_parse_error(ParseErrorKind::indentation, std::move(message), brace));
    }
    auto indented = expect_indentation(line, depth);
    if (!indented) return std::unexpected(std::move(indented.error()));
    auto entry = parse_block_header(std::move(line));
    if (!entry) return std::unexpected(std::move(entry.error()));
    return BlockItem{std::move(*entry), SourceSpan{}};
}

}  // namespace zarno::parser
