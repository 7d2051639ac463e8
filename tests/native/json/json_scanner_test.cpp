/*
 * Checks the JSON scanner, which walks a document and yields, in document order, the strings
 * reached through objects alone, each with the path of names leading to it; numbers, literals and
 * whole arrays are read past but still checked. Small inputs go through a table: the text becomes
 * an anonymous file, is scanned to its end or first error, and the entries and error text are
 * compared together. Larger inputs for duplicates, nesting and size limits are built in code, and
 * the expected byte is computed from the lengths of their pieces. The last tests drive the scanner
 * by hand for what the collected result leaves out.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "json/json_scanner.hpp"
#include "json_fixture.hpp"

namespace zarno::json {
namespace {

using namespace std::string_literals;
using testing::Entries;
using testing::scan_bytes;

// The UTF-8 byte-order mark as a std::string, so that rows can put it before a literal with +.
const std::string kBom = "\xEF\xBB\xBF";

// One row of a table. A row with both entries and an error states that the strings before the
// fault were delivered before the scan failed.
struct Case {
    std::string input;
    Entries entries;    // yielded before the end or the error
    std::string error;  // "no error" when the scan ends normally
};

// Scans with root discovery off and compares with EXPECT, so a failing row does not stop the later
// ones; the trace names the input it came from.
void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        auto scan = scan_bytes(c.input);
        EXPECT_EQ(scan.entries, c.entries);
        EXPECT_EQ(scan.error_text(), c.error);
    }
}

TEST(JsonScanner, EntriesInDocumentOrderWithEverythingElseSkipped) {
    run_cases({
        {"{}", {}, "no error"},
        {" \r\n\t{ }\n\n", {}, "no error"},
        {R"({"a": "x", "b": {"c": "y", "d": 1, "e": ["z"]}})", {{{"a"}, "x"}, {{"b", "c"}, "y"}}, "no error"},
        {R"({"g": {}, "n": null, "t": true, "f": false, "x": -1.5e3, "l": [[], {}, [{"s": "u"}]], "k": "v"})",
         {{{"k"}, "v"}},
         "no error"},
        {R"({"e": "\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00", "\u0061": "\u0000"})",
         {{{"e"}, "\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80"}, {{"a"}, "\0"s}},
         "no error"},
        {"{\"\xC3\xA9\": \"\xE2\x82\xAC\"}", {{{"\xC3\xA9"}, "\xE2\x82\xAC"}}, "no error"},
        // Numbers a double cannot hold are still numbers.
        {R"({"a": 1e400, "b": -1E+400, "c": )" + std::string(309, '9') + "}", {}, "no error"},
    });
}

// Trailing data is placed by the count of bytes before it: in `{} x` three bytes precede the x, so
// the error says byte 3. With a byte-order mark in front the answer is still 3. One mark is
// skipped, at the very start; a second one, or one after a blank, counts as a wrong root.
TEST(JsonScanner, RootAndTrailingData) {
    run_cases({
        {"", {}, "TypeError: Expected JSON object at translation root"},
        {"  \n ", {}, "TypeError: Expected JSON object at translation root"},
        {"[]", {}, "TypeError: Expected JSON object at translation root"},
        {"\"a\"", {}, "TypeError: Expected JSON object at translation root"},
        {"{} x", {}, "ValueError: Trailing JSON data at JSON byte 3"},
        {R"({"a": "x"}{})", {{{"a"}, "x"}}, "ValueError: Trailing JSON data at JSON byte 10"},
        // A leading byte-order mark is skipped and not counted.
        {kBom + "{}", {}, "no error"},
        {kBom + "{} x", {}, "ValueError: Trailing JSON data at JSON byte 3"},
        {kBom + kBom + "{}", {}, "TypeError: Expected JSON object at translation root"},
        {" " + kBom + "{}", {}, "TypeError: Expected JSON object at translation root"},
    });
}

TEST(JsonScanner, DuplicateMembersComparedDecoded) {
    run_cases({
        {R"({"a": "x", "a": "y"})", {{{"a"}, "x"}}, R"(ValueError: Duplicate JSON member "a" at JSON byte 14)"},
        {R"({"a": "x", "\u0061": "y"})", {{{"a"}, "x"}}, R"(ValueError: Duplicate JSON member "a" at JSON byte 19)"},
        {R"({"a": {}, "a": 1})", {}, R"(ValueError: Duplicate JSON member "a" at JSON byte 13)"},
        // The name is shown in its quoted form.
        {R"({"q\"\n\t": 1, "q\"\n\t": 2})", {}, R"(ValueError: Duplicate JSON member "q\"\n\t" at JSON byte 24)"},
        {R"({"\u0007": 1, "\u0007": 2})", {}, R"(ValueError: Duplicate JSON member "\u{7}" at JSON byte 22)"},
        // Each object has its own names, skipped ones inside arrays too.
        {R"({"k": "x", "g": {"k": "y"}, "l": [{"k": 1}, {"k": 2}]})", {{{"k"}, "x"}, {{"g", "k"}, "y"}}, "no error"},
        {R"({"l": [{"k": 1, "k": 2}]})", {}, R"(ValueError: Duplicate JSON member "k" at JSON byte 19)"},
        {R"({"l": {"m": [{"k": {"z": 1, "z": 2}}]}})", {}, R"(ValueError: Duplicate JSON member "z" at JSON byte 31)"},
    });
}

// Here the byte that was met instead of the expected one is counted too: `{"a": "x",` is 10 bytes,
// so the brace after it is byte 11. In the last row the value after the comma is missing; the
// bracket is not taken, and the message is the library's for an empty text, at byte 9.
TEST(JsonScanner, PunctuationErrors) {
    run_cases({
        {R"({"a": "x",})", {{{"a"}, "x"}}, R"(ValueError: Expected '"' at JSON byte 11)"},
        {R"({"a": "x" "b": "y"})", {{{"a"}, "x"}}, "ValueError: Expected ',' at JSON byte 11"},
        {R"({"a" "x"})", {}, "ValueError: Expected ':' at JSON byte 6"},
        {R"({1: "x"})", {}, R"(ValueError: Expected '"' at JSON byte 2)"},
        {R"({,})", {}, R"(ValueError: Expected '"' at JSON byte 2)"},
        {R"({"a": [1 2]})", {}, "ValueError: Expected a JSON separator at JSON byte 10"},
        {R"({"a": {"b": 1 "c": 2}})", {}, "ValueError: Expected ',' at JSON byte 15"},
        {R"({"a": [{"b": 1 "c": 2}]})", {}, "ValueError: Expected a JSON separator at JSON byte 16"},
        {R"({"a": [1}]})", {}, "ValueError: Expected a JSON separator at JSON byte 9"},
        {R"({"a": {"b": 1,}})", {}, R"(ValueError: Expected '"' at JSON byte 15)"},
        {R"({"a": {"b" 1}})", {}, "ValueError: Expected ':' at JSON byte 12"},
        {R"({"a": [1,]})",
         {},
         "ValueError: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal "
         "at line 1 column 1 at JSON byte 9"},
    });
}

// The byte given is the length of the input in every row. The wording depends on what was due:
// "end of JSON" where a value should start, after a colon, an opening bracket or a comma in an
// array, and "end of input" elsewhere.
TEST(JsonScanner, EndOfInputAtEachKindOfPlace) {
    run_cases({
        {"{", {}, "ValueError: Unexpected end of input at JSON byte 1"},
        {R"({"a)", {}, "ValueError: Unexpected end of input at JSON byte 3"},
        {R"({"a\)", {}, "ValueError: Unexpected end of input at JSON byte 4"},
        {R"({"a")", {}, "ValueError: Unexpected end of input at JSON byte 4"},
        {R"({"a":)", {}, "ValueError: Unexpected end of JSON at JSON byte 5"},
        {R"({"a": "x)", {}, "ValueError: Unexpected end of input at JSON byte 8"},
        {R"({"a": "x")", {{{"a"}, "x"}}, "ValueError: Unexpected end of input at JSON byte 9"},
        {R"({"a": "x",)", {{{"a"}, "x"}}, "ValueError: Unexpected end of input at JSON byte 10"},
        {R"({"a": 12)", {}, "ValueError: Unexpected end of input at JSON byte 8"},
        {R"({"a": {)", {}, "ValueError: Unexpected end of input at JSON byte 7"},
        {R"({"a": {"b": "c")", {{{"a", "b"}, "c"}}, "ValueError: Unexpected end of input at JSON byte 15"},
        {R"({"a": [)", {}, "ValueError: Unexpected end of JSON at JSON byte 7"},
        {R"({"a": [1)", {}, "ValueError: Unexpected end of input at JSON byte 8"},
        {R"({"a": [1,)", {}, "ValueError: Unexpected end of JSON at JSON byte 9"},
        {R"({"a": [{"b")", {}, "ValueError: Unexpected end of input at JSON byte 11"},
        {R"({"a": [{"b":)", {}, "ValueError: Unexpected end of JSON at JSON byte 12"},
    });
}

// Two positions appear in these messages. Line and column count within the single string or scalar
// handed to the library, while the byte counts in the document, at the end of that token. For "\x"
// the fault is in column 3 of the token, and the token ends at 6 + 4 = byte 10. A scalar runs on
// to the next delimiter, quotes included, so -1e400"x" is judged as one text.
TEST(JsonScanner, StringsAndScalarsRefusedByTheLibrary) {
    run_cases({
        {R"({"a": "\ud800"})",
         {},
         "ValueError: syntax error while parsing value - invalid string: surrogate U+D800..U+DBFF must be followed "
         "by U+DC00..U+DFFF at line 1 column 8 at JSON byte 14"},
        {R"({"a": "\udc00"})",
         {},
         "ValueError: syntax error while parsing value - invalid string: surrogate U+DC00..U+DFFF must follow "
         "U+D800..U+DBFF at line 1 column 7 at JSON byte 14"},
        {R"({"a": "\x"})",
         {},
         "ValueError: syntax error while parsing value - invalid string: forbidden character after backslash "
         "at line 1 column 3 at JSON byte 10"},
        {"{\"a\": \"\x01\"}",
         {},
         "ValueError: syntax error while parsing value - invalid string: control character U+0001 (SOH) must be "
         "escaped to \\u0001 at line 1 column 2 at JSON byte 9"},
        // The library's echo of what it read is left out: it need not be UTF-8.
        {"{\"a\": \"ab\xFF\"}",
         {},
         "ValueError: syntax error while parsing value - invalid string: ill-formed UTF-8 byte at line 1 "
         "column 4 at JSON byte 11"},
        {"{\"\xC3\": 1}",
         {},
         "ValueError: syntax error while parsing value - invalid string: ill-formed UTF-8 byte at line 1 "
         "column 3 at JSON byte 4"},
        {R"({"a": tru})",
         {},
         "ValueError: syntax error while parsing value - invalid literal at line 1 column 4 at JSON byte 9"},
        {R"({"a": 01})",
         {},
         "ValueError: syntax error while parsing value - unexpected number literal; expected end of input at line "
         "1 column 2 at JSON byte 8"},
        {R"({"a": 1x})",
         {},
         "ValueError: syntax error while parsing value - invalid literal; expected end of input at line 1 column 2 "
         "at JSON byte 8"},
        {R"({"a": -})",
         {},
         "ValueError: syntax error while parsing value - invalid number; expected digit after '-' at line 1 "
         "column 2 at JSON byte 7"},
        // An overflowing number followed by more is judged by what follows.
        {R"({"a": 1e400x})",
         {},
         "ValueError: syntax error while parsing value - invalid literal; expected end of input at line 1 column 6 "
         "at JSON byte 12"},
        {R"({"a": [-1e400"x"]})",
         {},
         "ValueError: syntax error while parsing value - unexpected string literal; expected end of input at line "
         "1 column 9 at JSON byte 16"},
        // The library would skip a byte-order mark at the start of a scalar.
        {"{\"a\": " + kBom + "true}",
         {},
         "ValueError: syntax error while parsing value - invalid literal at line 1 column 1 at JSON byte 13"},
    });
}

// Names are compared one by one while few and short, then through a
// registry that continues on disk: a repeat is found in every regime.
TEST(JsonScanner, DuplicatesFoundInObjectsOfAnySize) {
    // Builds an object of distinct names and then repeats name number `repeat`, which must be
    // below `members`. Also returns the byte of the repeated name's closing quote: for 15 members
    // of at least 1 byte, 96 bytes come before it, and "3" in quotes ends at byte 99.
    auto object = [](std::size_t members, std::size_t name_bytes, std::size_t repeat) {
        std::string text = "{";
        for (std::size_t i = 0; i < members; ++i) {
            std::string name = std::to_string(i);
            // Pads but does not shorten: cutting "15" to one byte would make it "1" and plant a
            // duplicate that the test did not ask for.
            name.resize(std::max(name_bytes, name.size()), '_');
            text += "\"" + name + "\":0,";
        }
        std::string again = std::to_string(repeat);
        again.resize(std::max(name_bytes, again.size()), '_');
        const std::size_t at = text.size() + again.size() + 2;
        text += "\"" + again + "\":0}";
        return std::pair{text, at};
    };
    struct Regime {
        std::size_t members, name_bytes, repeat;
    };
    // The rows vary how many names there are, how long they are and how far back the repeat lies:
    // of 16'400 names, 16'399 is the newest and 7 an early one.
    for (const Regime r : {Regime{15, 1, 3}, Regime{16, 1, 15}, Regime{40, 1, 0}, Regime{3, 2000, 1},
                           Regime{5, 1000, 4}, Regime{16'400, 1, 16'399}, Regime{16'400, 1, 7},
                           Regime{3, 1'000'000, 0}}) {
        SCOPED_TRACE(std::to_string(r.members) + " members of " + std::to_string(r.name_bytes) + " bytes");
        auto [text, at] = object(r.members, r.name_bytes, r.repeat);
        std::string name = std::to_string(r.repeat);
        name.resize(std::max(r.name_bytes, name.size()), '_');
        EXPECT_EQ(scan_bytes(text).error_text(),
                  "ValueError: Duplicate JSON member \"" + name + "\" at JSON byte " + std::to_string(at));
        // Renames the last member, whose name is followed by the four bytes `":0}`. The same
        // object without a repeat must pass, which shows that distinct names are not taken for
        // duplicates.
        text.replace(text.size() - 4 - name.size(), name.size(), "new");
        EXPECT_EQ(scan_bytes(text).error_text(), "no error");
    }
}

// Objects past the arena set's bounds keep their names in one registry for
// the scan, each under its own number: open inside one another, one after
// another or skipped in an array, none sees the names of another, and a
// repeat is found in any of them, also after an inner one closed.
TEST(JsonScanner, ObjectsPastTheirBoundsKeepTheirNamesApart) {
    // Ends in a comma, so a further member has to follow wherever it is used.
    std::string members;  // "0":0, ... "16399":0,
    for (int i = 0; i < 16'400; ++i) members += "\"" + std::to_string(i) + "\":0,";
    const std::string inner = "{" + members + "\"s\":\"x\"}";
    // The same 16'400 names occur in four objects: the root, "o" while the root is still open, and
    // two objects in turn inside the skipped array.
    const std::string text = "{" + members + "\"o\":" + inner + ",\"l\":[" + inner + "," + inner + "],\"s\":\"y\"}";
    auto scan = scan_bytes(text);
    EXPECT_EQ(scan.error_text(), "no error");
    // The "s" strings of the two array objects are missing because arrays yield nothing.
    EXPECT_EQ(scan.entries, (Entries{{{"o", "s"}, "x"}, {{"s"}, "y"}}));

    // A repeat put just before the root's last brace, after "o" and the array have closed: the
    // root's own names must still be known by then. The expected byte is the closing quote of the
    // repeated name, so the ":1" is not counted.
    const std::string repeat = ",\"16399\"";
    std::string in_root = text;
    in_root.insert(in_root.size() - 1, repeat + ":1");
    EXPECT_EQ(scan_bytes(in_root).error_text(), "ValueError: Duplicate JSON member \"16399\" at JSON byte " +
                                                    std::to_string(text.size() - 1 + repeat.size()));

    std::string in_skipped = text;
    // The closing bracket in the pattern picks the second object of the array. Its `"s":"x"`, 7
    // bytes, gives way to a repeat of "7", whose closing quote is the third byte from there.
    const std::size_t second = in_skipped.rfind("\"s\":\"x\"}]");
    in_skipped.replace(second, 7, "\"7\":1");
    EXPECT_EQ(scan_bytes(in_skipped).error_text(),
              "ValueError: Duplicate JSON member \"7\" at JSON byte " + std::to_string(second + 3));
}

// A root object with `inner` objects nested inside it, then `bottom` in the
// innermost one.
std::string nested(std::size_t inner, const std::string& bottom) {
    std::string text = "{";
    for (std::size_t i = 0; i < inner; ++i) text += "\"o\":{";
    text += bottom;
    // One brace more than `inner`, for the root.
    text += std::string(inner + 1, '}');
    return text;
}

TEST(JsonScanner, NestingLimitOf256OpenObjects) {
    // Base for the expected path: 255 names "o", to which the bottom string's own name "s" is
    // added, making 256 names for 256 open objects.
    const Entries deep = {{std::vector<std::string>(255, "o"), "x"}};
    auto with_bottom = deep;
    with_bottom.front().first.push_back("s");

    // 256 open objects: a string member at the bottom is yielded.
    auto scan = scan_bytes(nested(255, R"("s":"x")"));
    EXPECT_EQ(scan.entries, with_bottom);
    EXPECT_EQ(scan.error_text(), "no error");

    // A 257th object is refused where its brace would be taken.
    const std::size_t before_bottom = 1 + 255 * 5;  // the root brace and 255 `"o":{`
    scan = scan_bytes(nested(256, R"("s":"x")"));
    // The refused brace is not counted: the bytes before the bottom are 1 + 255 * 5 = 1276, and
    // the last `"o":` adds 4, giving byte 1280.
    EXPECT_EQ(scan.error_text(),
              "ValueError: JSON nesting exceeds the 256-level safety limit at JSON byte " +
                  std::to_string(before_bottom + 4));

    // Any other value beside the bottom string fails just after its colon.
    for (const std::string value : {"1", "[]", "{}", "null"}) {
        SCOPED_TRACE(value);
        scan = scan_bytes(nested(255, R"("s":"x","n":)" + value));
        EXPECT_EQ(scan.entries, with_bottom);
        // `"s":"x",` is 8 bytes and `"n":` 4, hence 12. The number and null open no level of their
        // own and are still refused, so at this depth the limit applies to any member that is not
        // a string.
        EXPECT_EQ(scan.error_text(), "ValueError: JSON nesting exceeds the 256-level safety limit at JSON byte " +
                                         std::to_string(before_bottom + 12));
    }
}

TEST(JsonScanner, SkippedValuesNestAtMost256Deep) {
    // A member of the root is enclosed by 1 object; each array adds a level.
    auto arrays = [](std::size_t depth) {
        return "{\"a\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
    };
    // The root object and 255 arrays make exactly 256 levels. With one array more, `{"a":` and 255
    // brackets have been taken when the next is refused, which is byte 260.
    EXPECT_EQ(scan_bytes(arrays(255)).error_text(), "no error");
    EXPECT_EQ(scan_bytes(arrays(256)).error_text(),
              "ValueError: JSON nesting exceeds the 256-level safety limit at JSON byte " + std::to_string(5 + 255));
    // Deep enough to overflow any recursion frame budget, and refused cleanly.
    EXPECT_EQ(scan_bytes("{\"a\":" + std::string(1'000'000, '[')).error_text(),
              "ValueError: JSON nesting exceeds the 256-level safety limit at JSON byte " + std::to_string(5 + 255));
}

TEST(JsonScanner, StringAndScalarLimits) {
    const std::size_t limit = kMaxTokenBytes;
    const std::string head = R"({"a": )";  // 6 bytes
    // A raw form of exactly 64 MiB, both quotes included, is read.
    std::string text = head + "\"" + std::string(limit - 2, 'x') + "\"}";
    auto scan = scan_bytes(text);
    ASSERT_EQ(scan.error_text(), "no error");
    ASSERT_EQ(scan.entries.size(), 1u);
    // The limit is on the raw form; the decoded value lacks the two quotes.
    EXPECT_EQ(scan.entries[0].second.size(), limit - 2);
    // One byte more fails on that byte.
    text = head + "\"" + std::string(limit - 1, 'x') + "\"}";
    EXPECT_EQ(scan_bytes(text).error_text(),
              "ValueError: JSON string exceeds 64 MiB at JSON byte " + std::to_string(6 + limit + 1));
    // A name is a string too.
    text = "{\"" + std::string(limit, 'n') + "\": 1}";
    // Quoted, this name is two bytes over the limit, so the scan stops at the last n, before it
    // reaches the closing quote.
    EXPECT_EQ(scan_bytes(text).error_text(),
              "ValueError: JSON string exceeds 64 MiB at JSON byte " + std::to_string(1 + limit + 1));

    // A scalar has no quotes, so `limit` digits fill the limit exactly. The number is far beyond a
    // double and is accepted all the same.
    text = head + std::string(limit, '1') + "}";
    EXPECT_EQ(scan_bytes(text).error_text(), "no error");
    text = head + std::string(limit + 1, '1') + "}";
    EXPECT_EQ(scan_bytes(text).error_text(),
              "ValueError: JSON scalar exceeds 64 MiB at JSON byte " + std::to_string(6 + limit + 1));
}

TEST(JsonScanner, LocaleDiscovery) {
    // Roots are the root object's members whose value is an object, empty or not. The string "t",
    // the array "l" and the objects deeper down are not listed.
    auto scan = scan_bytes(R"({"fr": {}, "de": {"x": "y"}, "t": "s", "l": [{"a": {}}], "g": {"h": {}}})", true);
    EXPECT_EQ(scan.error_text(), "no error");
    EXPECT_EQ(scan.roots, (std::vector<std::string>{"fr", "de", "g"}));

    const std::string name32(32, 'n');
    const std::string name33(33, 'n');
    scan = scan_bytes("{\"" + name33 + "\": {}, \"" + name32 + "\": {}}", true);
    // A name of 32 letters is listed. One of 33 is passed over without ending the scan, since the
    // root after it is still found.
    EXPECT_EQ(scan.roots, (std::vector<std::string>{name32}));

    // Off unless asked for.
    EXPECT_TRUE(scan_bytes(R"({"fr": {}})").roots.empty());

    std::string many = "{";
    for (int i = 0; i < 4096; ++i) many += "\"r" + std::to_string(i) + "\":{},";
    // The 4097th root fails once its name and colon are read; the brace that shows it to be an
    // object is not counted.
    const std::size_t before_last = many.size() + std::string(R"("r4096":)").size();
    many += R"("r4096":{}})";
    scan = scan_bytes(many, true);
    // The roots found before the failure stay available.
    EXPECT_EQ(scan.roots.size(), 4096u);
    EXPECT_EQ(scan.error_text(),
              "ValueError: JSON locale discovery exceeds 4096 object roots; specify monolingual target files to "
              "bypass discovery at JSON byte " +
                  std::to_string(before_last));
    // Long names are not listed, so they do not count.
    std::string long_names = "{";
    for (int i = 0; i < 5000; ++i) long_names += "\"" + name33 + std::to_string(i) + "\":{},";
    // Turns the last comma into the closing brace.
    long_names.back() = '}';
    EXPECT_EQ(scan_bytes(long_names, true).error_text(), "no error");
}

// Each entry tells how many first names of its path are those of the entry
// before it, in objects that stayed open: objects closed and entered again
// under the same names, skipped values and groups without strings between
// them count as changes.
TEST(JsonScanner, EntriesTellTheNamesKeptFromTheEntryBefore) {
    const std::string document = R"({
        "t": "x",
        "a": {"b": "x", "c": {"d": "x", "e": "x"}, "f": "x", "g": {}, "n": 1, "h": "x",
              "x": {"k": {"s": "x"}}, "y": {"k": {"s": "x"}, "l": [{"m": "x"}], "z": "x"}},
        "o": {"p": {}, "q": {"r": "x"}},
        "u": "x"
    })";
    // After a.c.e comes a.f with 1: "c" has closed and only "a" stayed open. Between a.x.k.s and
    // a.y.k.s the names "k" and "s" are equal but lie in other objects, so again just "a" is kept.
    // a.y.z keeps 2, although a skipped array stands before it.
    const std::vector<std::pair<std::vector<std::string>, std::size_t>> expected = {
        {{"t"}, 0},
        {{"a", "b"}, 0},
        {{"a", "c", "d"}, 1},
        {{"a", "c", "e"}, 2},
        {{"a", "f"}, 1},
        {{"a", "h"}, 1},
        {{"a", "x", "k", "s"}, 1},
        {{"a", "y", "k", "s"}, 1},
        {{"a", "y", "z"}, 2},
        {{"o", "q", "r"}, 0},
        {{"u"}, 0},
    };
    auto scanner = open_json_scanner_file(testing::file_holding(document));
    ASSERT_TRUE(scanner);
    JsonEntry entry;
    std::vector<std::pair<std::vector<std::string>, std::size_t>> seen;
    // An error ends the loop as the end does and shows as a list that is too short. The path is
    // copied out because the same entry is filled again by the next call.
    while (next_json_entry(**scanner, entry).value_or(false))
        seen.emplace_back(std::vector<std::string>(entry.path.begin(), entry.path.end()), entry.kept_names);
    EXPECT_EQ(seen, expected);
}

TEST(JsonScanner, EndIsFinalAndOpeningErrors) {
    auto scanner = open_json_scanner_file(testing::file_holding(R"({"a": "x"})"));
    ASSERT_TRUE(scanner);
    JsonEntry entry;
    EXPECT_EQ(next_json_entry(**scanner, entry), true);
    // Asking again after the end gives false each time, not an error.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(next_json_entry(**scanner, entry), false);

    // Failures to open are reported by the opening call itself, before any entry is asked for.
    auto missing = open_json_scanner("/nonexistent/zarno/file.json");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().error_class, JsonErrorClass::Io);
    EXPECT_EQ(missing.error().io.kind, io::ErrorKind::NotFound);

    // The s suffix keeps the bytes after the NUL, which a plain literal would lose.
    auto nul = open_json_scanner("a\0b"s);
    ASSERT_FALSE(nul);
    EXPECT_EQ(nul.error().text(), "file name contained an unexpected NUL byte");

    auto directory = open_json_scanner("/");
    ASSERT_FALSE(directory);
    EXPECT_EQ(directory.error().io.kind, io::ErrorKind::IsADirectory);
}

}  // namespace
}  // namespace zarno::json
