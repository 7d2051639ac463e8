#pragma once
// The one error value of the native document reader: a message, a kind shown
// as a "ZRN" code, and the place in the file it points at.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "io/io_error.hpp"

namespace zarno::parser {

// A point in a document. Columns count Unicode scalar values from the start
// of the physical line, indentation included.
struct SourcePosition {
    std::uint64_t line = 1;    // 1-based
    std::uint64_t column = 1;  // 1-based, in characters
    std::uint64_t offset = 0;  // 0-based byte offset in the file
    bool operator==(const SourcePosition&) const = default;
};

// A stretch of a document; an error at a point has start == end.
struct SourceSpan {
    std::uint64_t start_offset = 0;
    std::uint64_t end_offset = 0;
    SourcePosition start;
    SourcePosition end;
    bool operator==(const SourceSpan&) const = default;

    static SourceSpan at(SourcePosition point) { return {point.offset, point.offset, point, point}; }
};

// The code shown for a kind is "ZRN" and kind + 1 in three digits.
enum class ParseErrorKind : std::uint8_t {
    io,               // a failed read of the input, or of the unit-ID registry
    invalid_utf8,     // a line that is not valid UTF-8
    line_too_long,    // a line past the line limit
    indentation,      // tabs, odd or unexpected indentation, misplaced "}"
    magic_line,       // the first logical line is not "@zarno 1"
    schema_version,   // "@zarno N" with a version other than 1
    document_block,   // the document block is missing or malformed
    missing_field,    // a required field absent at the closing brace
    duplicate,        // a repeated field, key or unit id
    unknown_field,    // a field or block a decoder does not know
    string_literal,   // a malformed quoted string or escape
    integer_literal,  // a malformed or out-of-range integer
    invalid_value,    // an unknown enumeration name
    syntax,           // an item line of the wrong shape
    unclosed_block,   // the input ends inside a block
    nesting_depth,    // indentation deeper than the depth limit
    value_type,       // a value of the wrong form for its field
};

inline constexpr std::size_t kParseErrorKindCount = 17;

inline constexpr std::array<std::string_view, kParseErrorKindCount> kParseErrorCodes = {
    "ZRN001", "ZRN002", "ZRN003", "ZRN004", "ZRN005", "ZRN006", "ZRN007", "ZRN008", "ZRN009",
    "ZRN010", "ZRN011", "ZRN012", "ZRN013", "ZRN014", "ZRN015", "ZRN016", "ZRN017",
};

constexpr std::string_view error_code(ParseErrorKind kind) noexcept {
    return kParseErrorCodes[static_cast<std::size_t>(kind)];
}

struct DocumentParseError {
    std::string message;
    ParseErrorKind kind = ParseErrorKind::syntax;
    SourceSpan span;
    // The failure behind a kind-io error, kept so the caller can still tell
    // which operating-system error it was.
    std::optional<io::IoError> io_error;

    // "{code} at line {line}, column {column}: {message}"
    std::string display_text() const;
};

template <class T>
using ParseResult = std::expected<T, DocumentParseError>;

DocumentParseError make_parse_error(ParseErrorKind kind, std::string message, SourceSpan span);

// A failure of the unit-ID registry while registering an identifier: kind io,
// the error's display text, at the span given.
DocumentParseError registry_error_to_parse_error(const SourceSpan& span, io::IoError error);

}  // namespace zarno::parser
