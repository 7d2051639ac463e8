/*
 * Runs single item lines through the same two steps a document takes: next_document_line cuts the
 * logical line out of a reader, and parse_block_header turns it into a DocumentEntry or an error.
 * The table tests share that path through parse_item, and error_of reduces its outcome to a
 * display text. The cases pin down the accepted forms and values, the span of the content, the
 * exact message and column of each refusal, and the characters that string escapes produce.
 * Columns count characters, while offsets count bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/document_fixture.hpp"
#include "parser/line_lexer.hpp"
#include "parser/line_reader.hpp"

namespace zarno::parser {
namespace {

// Reads `text` as the only logical line and parses it as an item.
ParseResult<DocumentEntry> parse_item(const std::string& text) {
    auto reader = testing::reader_over(text + "\n");
    auto line = next_document_line(reader);
    // Reader errors leave through the same result as lexer errors, so a caller sees a refused line
    // the same way whichever step refused it.
    if (!line) return std::unexpected(line.error());
    // An empty optional means that the reader found only blank or comment lines. ASSERT macros
    // work only in functions returning void, so the failure is recorded here and the next line
    // returns before the empty optional is dereferenced.
    EXPECT_TRUE(line->has_value()) << text;
    if (!line->has_value()) return std::unexpected(make_parse_error(ParseErrorKind::syntax, "no line", {}));
    return parse_block_header(std::move(**line));
}

// Gives "" when the text parses, which lets a table of errors also hold rows that must succeed.
std::string error_of(const std::string& text) {
    auto entry = parse_item(text);
    return entry ? "" : entry.error().display_text();
}

TEST(ItemLine, FormsAndValues) {
    struct Case {
        // The kind is needed to tell a missing key from an empty one: `a = 1` and `extension "" =
        // "v"` both give key "", but the first is a property and the second a named_property.
        std::string text;
        EntryKind kind;
        std::string name;
        std::string key;
        // Empty for the two block forms, which end in `{` and carry no value; set for both
        // property forms.
        std::optional<PropertyValue> value;
    };
    using V = PropertyValue;
    // Spaces around the tokens are optional. Leading zeros do not matter, so 007 is 7, and both
    // ends of the signed 64-bit range are accepted; INT64_MIN has a magnitude one above INT64_MAX,
    // so it cannot be read as a positive number and negated afterwards. A `#` inside quotes is
    // text, and an array keeps empty and repeated strings.
    const std::vector<Case> cases = {
        {"a=1", EntryKind::property, "a", "", V::of_integer(1)},
        {"a{", EntryKind::block, "a", "", std::nullopt},
        {"unit\"k\"{", EntryKind::named_block, "unit", "k", std::nullopt},
        {"  target  \"fr\"  {  ", EntryKind::named_block, "target", "fr", std::nullopt},
        {"extension \"\" = \"v\"", EntryKind::named_property, "extension", "", V::quoted("v")},
        {"x\"k\"=-7", EntryKind::named_property, "x", "k", V::of_integer(-7)},
        {"a = 007", EntryKind::property, "a", "", V::of_integer(7)},
        {"a = -9223372036854775808", EntryKind::property, "a", "", V::of_integer(INT64_MIN)},
        {"a = 9223372036854775807", EntryKind::property, "a", "", V::of_integer(INT64_MAX)},
        {"status = translated", EntryKind::property, "status", "", V::of_identifier("translated")},
        {"_k.b-2 = a.open", EntryKind::property, "_k.b-2", "", V::of_identifier("a.open")},
        {"a = []", EntryKind::property, "a", "", V::array({})},
        {"a = [ ]", EntryKind::property, "a", "", V::array({})},
        {"a = [\"x\",\"\" ,  \"x\"]", EntryKind::property, "a", "", V::array({"x", "", "x"})},
        {"a = \"#not a comment\"", EntryKind::property, "a", "", V::quoted("#not a comment")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto entry = parse_item(c.text);
        // Stops the test at the first refused case, since the checks below dereference the entry.
        ASSERT_TRUE(entry) << entry.error().display_text();
        EXPECT_EQ(entry->kind, c.kind);
        EXPECT_EQ(entry->name, c.name);
        EXPECT_EQ(entry->key, c.key);
        EXPECT_EQ(entry->value, c.value);
    }
}

TEST(ItemLine, EntrySpanCoversTheContent) {
    auto good = parse_item("  a = \"\xc3\xa9\"  ");
    ASSERT_TRUE(good);
    // The span leaves out the indentation and the trailing spaces: content starts at byte 2 and
    // ends before byte 10. The end column is also 10, because nine characters precede it and
    // columns start at 1, while the two-byte character makes those nine characters ten bytes.
    EXPECT_EQ(good->span, (SourceSpan{2, 10, {1, 3, 2}, {1, 10, 10}}));
}

TEST(ItemLine, MalformedItemsGiveTheirMessages) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // The column names the place of the fault. An unterminated string points at its opening quote,
    // a bad escape at its backslash, and a bad surrogate pair at the backslash of the first half.
    // An integer out of range points at its sign or first digit. Trailing spaces are cut first, so
    // `a "k" =  ` misses its value at column 8. In `  b = "éé\q"` the backslash is the tenth
    // character, hence column 10. The row of zeros ending in 1 succeeds: the value is limited, not
    // the number of digits.
    const std::vector<Case> cases = {
        {"}", "ZRN014 at line 1, column 1: expected identifier"},
        {"9a = 1", "ZRN014 at line 1, column 1: expected identifier"},
        {"\xc3\xa9t\xc3\xa9 = 1", "ZRN014 at line 1, column 1: expected identifier"},
        {"a", "ZRN014 at line 1, column 2: expected `{`, `=`, or a quoted key"},
        {"a\t= 1", "ZRN014 at line 1, column 2: expected `{`, `=`, or a quoted key"},
        {"a : 1", "ZRN014 at line 1, column 3: expected `{`, `=`, or a quoted key"},
        {"a \"k\"", "ZRN014 at line 1, column 6: expected `{` or `=`"},
        {"a \"k\" x", "ZRN014 at line 1, column 7: expected `{` or `=`"},
        {"a {x", "ZRN014 at line 1, column 4: unexpected trailing content"},
        {"a \"k\" { }", "ZRN014 at line 1, column 9: unexpected trailing content"},
        {"a = 1 # note", "ZRN014 at line 1, column 7: unexpected trailing content"},
        {"a = 1.5", "ZRN014 at line 1, column 6: unexpected trailing content"},
        {"a = \"x\"\t", "ZRN014 at line 1, column 8: unexpected trailing content"},
        {"a = +1", "ZRN014 at line 1, column 5: expected identifier"},
        {"a =", "ZRN017 at line 1, column 4: missing property value"},
        {"a \"k\" =  ", "ZRN017 at line 1, column 8: missing property value"},
        {"a = -", "ZRN012 at line 1, column 5: integer requires decimal digits"},
        {"a = -x", "ZRN012 at line 1, column 5: integer requires decimal digits"},
        {"a = 9223372036854775808", "ZRN012 at line 1, column 5: integer is outside the signed 64-bit range"},
        {"a = -9223372036854775809", "ZRN012 at line 1, column 5: integer is outside the signed 64-bit range"},
        {"a = 00000000000000000000000000001", ""},
        {"a = [\"x\",]", "ZRN017 at line 1, column 10: string arrays may contain only quoted strings"},
        {"a = [,]", "ZRN017 at line 1, column 6: string arrays may contain only quoted strings"},
        {"a = [1]", "ZRN017 at line 1, column 6: string arrays may contain only quoted strings"},
        {"a = [", "ZRN017 at line 1, column 6: string arrays may contain only quoted strings"},
        {"a = [\"x\" \"y\"]", "ZRN014 at line 1, column 10: expected `,` or `]` in string array"},
        {"a = [\"x\"", "ZRN014 at line 1, column 9: expected `,` or `]` in string array"},
        {"a = [\"x\"] x", "ZRN014 at line 1, column 11: unexpected trailing content"},
        {"a = \"abc", "ZRN011 at line 1, column 5: unterminated quoted string"},
        {"a \"k = 1", "ZRN011 at line 1, column 3: unterminated quoted string"},
        {"a = \"a\tb\"", "ZRN011 at line 1, column 7: unescaped control character in string"},
        {"a = \"\\x\"", "ZRN011 at line 1, column 6: invalid JSON escape `\\x`"},
        {"a = \"\xc3\xa9\\\xc3\xa9\"", "ZRN011 at line 1, column 7: invalid JSON escape `\\\xc3\xa9`"},
        {"a = \"\\", "ZRN011 at line 1, column 6: unterminated string escape"},
        {"a = \"\\u12\"", "ZRN011 at line 1, column 6: Unicode escape requires four hexadecimal digits"},
        {"a = \"\\u12g4\"", "ZRN011 at line 1, column 6: Unicode escape contains a non-hexadecimal digit"},
        {"a = \"\\ude00\"", "ZRN011 at line 1, column 6: lone low surrogate is invalid"},
        {"a = \"\\ud83d\"", "ZRN011 at line 1, column 6: high surrogate must be followed by a low surrogate"},
        {"a = \"\\ud83dx\\ude00\"", "ZRN011 at line 1, column 6: high surrogate must be followed by a low surrogate"},
        {"a = \"\\ud83d\\n\"", "ZRN011 at line 1, column 6: high surrogate must be followed by a low surrogate"},
        {"a = \"\\ud83d\\u0041\"", "ZRN011 at line 1, column 6: invalid low surrogate"},
        {"a = \"\\ud83d\\ud83d\"", "ZRN011 at line 1, column 6: invalid low surrogate"},
        {"a = \"\\ud83d\\u00\"", "ZRN011 at line 1, column 6: Unicode escape requires four hexadecimal digits"},
        {"  b = \"\xc3\xa9\xc3\xa9\\q\"", "ZRN011 at line 1, column 10: invalid JSON escape `\\q`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(error_of(c.text), c.expected);
    }
}

TEST(ItemLine, EscapesGiveTheirCharacters) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // The raw literals hand their backslashes to the parser; the others hold the bytes themselves.
    // The pair d83d de00 gives 0x10000 + (0x3d << 10) + 0x200 = 0x1f600, four bytes in UTF-8. The
    // expected NUL is built with a count, because a plain "\0" would convert to an empty string.
    const std::vector<Case> cases = {
        {R"(\u00e9)", "\xc3\xa9"},
        {R"(\u00E9)", "\xc3\xa9"},
        {"\xc3\xa9", "\xc3\xa9"},
        {R"(\ud83d\ude00)", "\xf0\x9f\x98\x80"},
        {R"(\uD83D\uDE00)", "\xf0\x9f\x98\x80"},
        {R"(\/)", "/"},
        {R"(\"\\\b\f\n\r\t)", "\"\\\b\f\n\r\t"},
        {R"(\u0000)", std::string(1, '\0')},
        {"\x7f/\xe2\x82\xac", "\x7f/\xe2\x82\xac"},
        {R"(a\u0041b\uffff)", "aAb\xef\xbf\xbf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The quotes are added here, so a quote within a case has to be escaped.
        auto entry = parse_item("a = \"" + c.text + "\"");
        ASSERT_TRUE(entry) << entry.error().display_text();
        EXPECT_EQ(entry->value, PropertyValue::quoted(c.expected));
    }
}

}  // namespace
}  // namespace zarno::parser
