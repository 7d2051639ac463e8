#pragma once
// One logical line of a native document: its text, where it stands in the
// file, and its indentation. Also the error positions inside a line.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "parser/parse_error.hpp"

namespace zarno::parser {

struct DocumentLine {
    std::string text;                 // the physical line without its line end
    std::uint64_t line_number = 0;    // 1-based, skipped lines counted
    std::uint64_t start_offset = 0;   // byte offset of the line's first byte
    std::uint64_t end_offset = 0;     // byte offset of the end of `text`
    std::uint64_t indentation = 0;    // leading spaces
    std::uint64_t depth = 0;          // indentation / 2
    std::uint64_t content_length = 0; // bytes after the indentation, trailing spaces dropped
};

// The text after the indentation without trailing spaces.
std::string_view line_content(const DocumentLine& line) noexcept;
// From the first content character to the end of the content.
SourceSpan line_content_span(const DocumentLine& line);

// The point `position` bytes into the line's content.
SourcePosition content_position(const DocumentLine& line, std::size_t position);

// An error of zero length at a point inside the line's content.
DocumentParseError parse_error_at(const DocumentLine& line, ParseErrorKind kind,
                                  std::string message, std::size_t position);
// The same for an already formatted escape message (kind string_literal).
DocumentParseError escape_error_at(const DocumentLine& line, std::string message,
                                   std::size_t position);

}  // namespace zarno::parser
