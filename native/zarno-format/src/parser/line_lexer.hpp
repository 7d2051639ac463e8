#pragma once
// The grammar of one item line: names, quoted strings with their escapes,
// integers, identifiers and string arrays, read in place from the content of
// a logical line.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "parser/document_entry.hpp"
#include "parser/document_line.hpp"
#include "parser/parse_error.hpp"

namespace zarno::parser {

// A read position inside the content of one line; errors are placed by it.
struct LineCursor {
    explicit LineCursor(const DocumentLine& of_line)
        : line(of_line), content(line_content(of_line)) {}

    const DocumentLine& line;  // for error positions
    std::string_view content;  // the line's content
    std::size_t position = 0;  // byte position in `content`

    bool at_end() const noexcept { return position >= content.size(); }
    // The byte at the cursor; only when !at_end().
    char peek() const noexcept { return content[position]; }
    DocumentParseError error(ParseErrorKind kind, std::string message) const {
        return parse_error_at(line, kind, std::move(message), position);
    }
};

// The next character (a Unicode scalar value), or none at the end.
std::optional<char32_t> next_char(LineCursor& cursor);
// Over U+0020 only.
void skip_spaces(LineCursor& cursor) noexcept;
// Spaces, then nothing: otherwise "unexpected trailing content".
ParseResult<void> expect_line_end(LineCursor& cursor);
// ASCII letter or "_", then letters, digits, "_", "." or "-".
ParseResult<std::string> lex_identifier(LineCursor& cursor);
// The cursor stands on the opening double quote.
ParseResult<std::string> lex_quoted_string(LineCursor& cursor);
// Four hexadecimal digits; errors are placed at `escape_start`, the
// backslash that began the escape.
ParseResult<std::uint16_t> lex_hex4(LineCursor& cursor, std::size_t escape_start);
// A value chosen by its first character.
ParseResult<PropertyValue> lex_value(LineCursor& cursor);

// Parses a logical line that is not a closing line into an entry.
ParseResult<DocumentEntry> parse_block_header(DocumentLine line);

}  // namespace zarno::parser
