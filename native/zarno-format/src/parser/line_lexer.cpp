/*
 * Splits one line into a DocumentEntry. `parse_block_header` drives a LineCursor over the line's
 * content, and each lexing function starts where the previous one stopped and leaves the cursor
 * after what it consumed. Values are chosen by their first character alone, with no backtracking.
 * Errors made here point at a byte inside the line, while the finished entry carries the span of
 * the whole content for the checks that follow. Byte classes are looked up in tables built at
 * compile time.
 */
#include "parser/line_lexer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <system_error>
#include <utility>
#include <vector>

#include "text/utf8_append.hpp"

namespace zarno::parser {
namespace {

using ByteTable = std::array<bool, 256>;

// With `continuation` the table also admits digits, dots and hyphens, which may not open a name:
// `a.b-2` is one identifier, `2a` is none.
constexpr ByteTable make_identifier_table(bool continuation) {
    ByteTable table{};
    for (int c = 'a'; c <= 'z'; ++c) table[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) table[c] = true;
    table['_'] = true;
    if (continuation) {
        for (int c = '0'; c <= '9'; ++c) table[c] = true;
        table['.'] = true;
        table['-'] = true;
    }
    return table;
}

constexpr ByteTable kIdentifierStart = make_identifier_table(false);
constexpr ByteTable kIdentifierContinue = make_identifier_table(true);

// Bytes that end a run of characters copied unchanged into a quoted string.
constexpr ByteTable make_string_stop_table() {
    // Bytes from 0x80 up are not stops, so multi-byte characters are copied as part of the run.
    ByteTable table{};
    for (int c = 0; c < 0x20; ++c) table[c] = true;
    table['"'] = true;
    table['\\'] = true;
    return table;
}
constexpr ByteTable kStringStop = make_string_stop_table();

// What the one-letter escapes stand for; 0 where the letter is no escape.
constexpr std::array<char, 256> make_simple_escape_table() {
    // Zero can mark "no escape" because none of these letters stands for a NUL. `u` is left out,
    // as it needs digits after it.
    std::array<char, 256> table{};
    table['"'] = '"';
    table['\\'] = '\\';
    table['/'] = '/';
    table['b'] = '\b';
    table['f'] = '\f';
    table['n'] = '\n';
    table['r'] = '\r';
    table['t'] = '\t';
    return table;
}
constexpr std::array<char, 256> kSimpleEscape = make_simple_escape_table();

constexpr std::array<std::int8_t, 256> make_hex_table() {
    std::array<std::int8_t, 256> table{};
    // Zero is a real digit value, so non-digits need a negative mark.
    table.fill(-1);
    for (int c = '0'; c <= '9'; ++c) table[c] = static_cast<std::int8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) table[c] = static_cast<std::int8_t>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) table[c] = static_cast<std::int8_t>(c - 'A' + 10);
    return table;
}
constexpr std::array<std::int8_t, 256> kHexDigit = make_hex_table();

// `char` may be signed, and a byte from 0x80 up would then be a negative table index.
unsigned char byte_at(const LineCursor& cursor) noexcept {
    return static_cast<unsigned char>(cursor.peek());
}

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// The escape after a backslash at `escape_start`; the cursor stands after
// the backslash.
ParseResult<void> lex_escape(LineCursor& cursor, std::size_t escape_start, std::string& out) {
    const DocumentLine& line = cursor.line;
    // Errors here point at the backslash and not at the cursor, so the reader is shown where the
    // escape begins.
    if (cursor.at_end()) return std::unexpected(escape_error_at(line, "unterminated string escape", escape_start));
    const unsigned char letter = byte_at(cursor);
    if (const char simple = kSimpleEscape[letter]; simple != 0) {
        out += simple;
        ++cursor.position;
        return {};
    }
    if (letter != 'u') {
        const std::size_t start = cursor.position;
        // Steps over a whole character, so the message quotes both bytes of `\é` and stays valid
        // UTF-8.
        next_char(cursor);
        std::string message = "invalid JSON escape `\\";
        message += cursor.content.substr(start, cursor.position - start);
        message += '`';
        return std::unexpected(escape_error_at(line, std::move(message), escape_start));
    }
    ++cursor.position;
    auto unit = lex_hex4(cursor, escape_start);
    if (!unit) return std::unexpected(std::move(unit.error()));
    // A low surrogate means something only after a high one, and that case is consumed further
    // down, so one met here stands alone.
    if (*unit >= 0xDC00 && *unit <= 0xDFFF) {
        return std::unexpected(escape_error_at(line, "lone low surrogate is invalid", escape_start));
    }
    // Outside the surrogate range the unit is already a complete code point.
    if (*unit < 0xD800 || *unit > 0xDBFF) {
        text::append_utf8(out, *unit);
        return {};
    }
    // `substr` accepts a position equal to the size and then gives an empty view, so a line ending
    // here fails the comparison without throwing.
    if (cursor.content.substr(cursor.position, 2) != "\\u") {
        return std::unexpected(escape_error_at(
            line, "high surrogate must be followed by a low surrogate", escape_start));
    }
    cursor.position += 2;
    auto low = lex_hex4(cursor, escape_start);
    if (!low) return std::unexpected(std::move(low.error()));
    if (*low < 0xDC00 || *low > 0xDFFF) {
        return std::unexpected(escape_error_at(line, "invalid low surrogate", escape_start));
    }
    text::append_utf8(out, 0x10000 + (char32_t{*unit} - 0xD800) * 0x400 + (char32_t{*low} - 0xDC00));
    return {};
}

// The first `peek` needs no end check because `lex_value` calls this only on a minus or a digit.
// Scanning stops at the first other character, so in `12abc` the 12 is read here and the rest is
// refused later as trailing content.
ParseResult<PropertyValue> lex_integer(LineCursor& cursor) {
    const std::size_t start = cursor.position;
    if (cursor.peek() == '-') ++cursor.position;
    const std::size_t digits = cursor.position;
    while (!cursor.at_end() && is_digit(cursor.peek())) ++cursor.position;
    // Catches a lone minus.
    if (cursor.position == digits) {
        return std::unexpected(
            parse_error_at(cursor.line, ParseErrorKind::integer_literal, "integer requires decimal digits", start));
    }
    std::int64_t value = 0;
    const char* first = cursor.content.data() + start;
    const char* last = cursor.content.data() + cursor.position;
    // The scan has left only an optional minus and digits, so a failure can only mean the range:
    // -9223372036854775808 passes and 9223372036854775808 does not. Leading zeros are accepted, so
    // `007` is 7.
    const auto [end, status] = std::from_chars(first, last, value);
    if (status != std::errc{} || end != last) {
        return std::unexpected(parse_error_at(cursor.line, ParseErrorKind::integer_literal,
                                              "integer is outside the signed 64-bit range", start));
    }
    return PropertyValue::of_integer(value);
}

ParseResult<PropertyValue> lex_string_array(LineCursor& cursor) {
    ++cursor.position;  // "["
    skip_spaces(cursor);
    std::vector<std::string> items;
    // The empty array is settled before the loop, which demands a string at the top of every turn.
    if (!cursor.at_end() && cursor.peek() == ']') {
        ++cursor.position;
        return PropertyValue::array(std::move(items));
    }
    for (;;) {
        if (cursor.at_end() || cursor.peek() != '"') {
            return std::unexpected(cursor.error(ParseErrorKind::value_type,
                                                "string arrays may contain only quoted strings"));
        }
        auto item = lex_quoted_string(cursor);
        if (!item) return std::unexpected(std::move(item.error()));
        items.push_back(std::move(*item));
        skip_spaces(cursor);
        // After a comma the loop requires another string, so the trailing comma in `["a",]` fails
        // on the bracket.
        if (!cursor.at_end() && cursor.peek() == ',') {
            ++cursor.position;
            skip_spaces(cursor);
            continue;
        }
        if (!cursor.at_end() && cursor.peek() == ']') {
            ++cursor.position;
            return PropertyValue::array(std::move(items));
        }
        return std::unexpected(
            cursor.error(ParseErrorKind::syntax, "expected `,` or `]` in string array"));
    }
}

}  // namespace

// Decodes one UTF-8 character and moves past it; at the end of the content it returns nothing and
// the cursor stays.
std::optional<char32_t> next_char(LineCursor& cursor) {
    if (cursor.at_end()) return std::nullopt;
    // The line was checked as UTF-8 when it was read.
    const auto* bytes = reinterpret_cast<const unsigned char*>(cursor.content.data());
    const unsigned char lead = bytes[cursor.position];
    std::size_t length = 1;
    char32_t value = lead;
    // The lead byte gives the length, tested from the longest form down, and the mask keeps its
    // payload bits.
    if (lead >= 0xF0) {
        length = 4;
        value = lead & 0x07;
    } else if (lead >= 0xE0) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xC0) {
        length = 2;
        value = lead & 0x1F;
    }
    for (std::size_t k = 1; k < length && cursor.position + k < cursor.content.size(); ++k) {
        // Each further byte adds six bits. For `é`, bytes C3 A9, the lead leaves 3, and 3 << 6 |
        // 0x29 is 0xE9.
        value = (value << 6) | (bytes[cursor.position + k] & 0x3F);
    }
    cursor.position = std::min(cursor.position + length, cursor.content.size());
    return value;
}

// Spaces only: a tab stays under the cursor and is refused by whatever is read next.
void skip_spaces(LineCursor& cursor) noexcept {
    while (!cursor.at_end() && cursor.peek() == ' ') ++cursor.position;
}

ParseResult<void> expect_line_end(LineCursor& cursor) {
    skip_spaces(cursor);
    if (!cursor.at_end()) {
        return std::unexpected(cursor.error(ParseErrorKind::syntax, "unexpected trailing content"));
    }
    return {};
}

// The name ends at the first byte outside the table, so `name=1` needs no space before the equals
// sign.
ParseResult<std::string> lex_identifier(LineCursor& cursor) {
    if (cursor.at_end() || !kIdentifierStart[byte_at(cursor)]) {
        return std::unexpected(cursor.error(ParseErrorKind::syntax, "expected identifier"));
    }
    const std::size_t start = cursor.position;
    ++cursor.position;
    while (!cursor.at_end() && kIdentifierContinue[byte_at(cursor)]) ++cursor.position;
    return std::string(cursor.content.substr(start, cursor.position - start));
}

ParseResult<std::uint16_t> lex_hex4(LineCursor& cursor, std::size_t escape_start) {
    // The cursor does not pass the end of the content, so this subtraction cannot wrap around.
    if (cursor.content.size() - cursor.position < 4) {
        return std::unexpected(escape_error_at(
            cursor.line, "Unicode escape requires four hexadecimal digits", escape_start));
    }
    std::uint16_t value = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        const std::int8_t digit = kHexDigit[static_cast<unsigned char>(cursor.content[cursor.position + k])];
        if (digit < 0) {
            return std::unexpected(escape_error_at(
                cursor.line, "Unicode escape contains a non-hexadecimal digit", escape_start));
        }
        // Four digits of four bits fill the 16 bits exactly: `00e9` goes through 0, 0 and 0xE to
        // 0xE9.
        value = static_cast<std::uint16_t>((value << 4) | digit);
    }
    cursor.position += 4;
    return value;
}

// The caller must have seen the opening quote, since it is skipped unchecked. On success the
// cursor stands just after the closing quote and the text has its escapes resolved; `""` gives an
// empty text.
ParseResult<std::string> lex_quoted_string(LineCursor& cursor) {
    // Kept for the unterminated case, which is reported at the quote that was left open and not at
    // the end of the line.
    const std::size_t opening = cursor.position;
    ++cursor.position;
    std::string text;
    for (;;) {
        if (cursor.at_end()) {
            return std::unexpected(parse_error_at(cursor.line, ParseErrorKind::string_literal,
                                                  "unterminated quoted string", opening));
        }
        const unsigned char byte = byte_at(cursor);
        if (!kStringStop[byte]) {
            // Copy the whole run of plain characters at once.
            const std::size_t start = cursor.position;
            while (!cursor.at_end() && !kStringStop[byte_at(cursor)]) ++cursor.position;
            text.append(cursor.content.substr(start, cursor.position - start));
        } else if (byte == '"') {
            ++cursor.position;
            return text;
        } else if (byte == '\\') {
            const std::size_t escape_start = cursor.position;
            ++cursor.position;
            auto escaped = lex_escape(cursor, escape_start, text);
            if (!escaped) return std::unexpected(std::move(escaped.error()));
        } else {
            // The quote and the backslash are handled above, so only bytes below 0x20 are left. A
            // tab in a string has to be written `\t`.
            return std::unexpected(
                cursor.error(ParseErrorKind::string_literal, "unescaped control character in string"));
        }
    }
}

ParseResult<PropertyValue> lex_value(LineCursor& cursor) {
    if (cursor.at_end()) {
        return std::unexpected(cursor.error(ParseErrorKind::value_type, "missing property value"));
    }
    const char first = cursor.peek();
    if (first == '"') {
        auto text = lex_quoted_string(cursor);
        if (!text) return std::unexpected(std::move(text.error()));
        return PropertyValue::quoted(std::move(*text));
    }
    if (first == '-' || is_digit(first)) return lex_integer(cursor);
    if (first == '[') return lex_string_array(cursor);
    // Everything else must be a bare name, so `true` becomes an identifier, and a stray symbol is
    // reported as "expected identifier".
    auto name = lex_identifier(cursor);
    if (!name) return std::unexpected(std::move(name.error()));
    return PropertyValue::of_identifier(std::move(*name));
}

// Reads all four entry kinds, properties as well as block openings. In `extension "k" = 5` the
// name is followed by a quote, so the key is read, and the equals sign then makes it a named
// property with the integer 5.
ParseResult<DocumentEntry> parse_block_header(DocumentLine line) {
    LineCursor cursor(line);
    auto name = lex_identifier(cursor);
    if (!name) return std::unexpected(std::move(name.error()));
    DocumentEntry entry;
    entry.name = std::move(*name);
    // Spans the whole content, so later complaints about the form or the value point at the full
    // line.
    entry.span = line_content_span(line);

    skip_spaces(cursor);
    if (cursor.at_end()) {
        return std::unexpected(cursor.error(ParseErrorKind::syntax, "expected `{`, `=`, or a quoted key"));
    }
    const char next = cursor.peek();
    // Without a key the form is settled by this one character. The kind and the value are set
    // together, which `expect_property` relies on.
    if (next == '=' || next == '{') {
        ++cursor.position;
        skip_spaces(cursor);
        if (next == '=') {
            auto value = lex_value(cursor);
            if (!value) return std::unexpected(std::move(value.error()));
            entry.kind = EntryKind::property;
            entry.value = std::move(*value);
        } else {
            entry.kind = EntryKind::block;
        }
        // Also applies after `{`, so an item cannot follow the brace on the same line.
        auto end = expect_line_end(cursor);
        if (!end) return std::unexpected(std::move(end.error()));
        return entry;
    }
    if (next != '"') {
        return std::unexpected(cursor.error(ParseErrorKind::syntax, "expected `{`, `=`, or a quoted key"));
    }
    // A quoted key leaves only the two named forms, told apart by the next character after the
    // spaces.
    auto key = lex_quoted_string(cursor);
    if (!key) return std::unexpected(std::move(key.error()));
    entry.key = std::move(*key);
    skip_spaces(cursor);
    if (!cursor.at_end() && cursor.peek() == '=') {
        ++cursor.position;
        skip_spaces(cursor);
        auto value = lex_value(cursor);
        if (!value) return std::unexpected(std::move(value.error()));
        entry.kind = EntryKind::named_property;
        entry.value = std::move(*value);
    } else if (!cursor.at_end() && cursor.peek() == '{') {
        ++cursor.position;
        entry.kind = EntryKind::named_block;
    } else {
        return std::unexpected(cursor.error(ParseErrorKind::syntax, "expected `{` or `=`"));
    }
    auto end = expect_line_end(cursor);
    if (!end) return std::unexpected(std::move(end.error()));
    return entry;
}

}  // namespace zarno::parser
