#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "text/quoted_form.hpp"

namespace zarno {
namespace {

using namespace std::string_literals;

struct Case {
    std::string input;
    std::string expected;  // with the surrounding quotes
};

TEST(QuotedForm, EscapesAndPassThrough) {
    const Case cases[] = {
        {"", "\"\""},
        {"plain key.name-1 ok", "\"plain key.name-1 ok\""},
        {"it's", "\"it's\""},                           // single quote stays
        {"say \"hi\"", R"("say \"hi\"")"},
        {"a\\b", R"("a\\b")"},
        {"\t\r\n", R"("\t\r\n")"},
        {"a\0b"s, R"("a\0b")"},
        {"\x01\x1b\x1f", R"("\u{1}\u{1b}\u{1f}")"},
        {"\x7f", R"("\u{7f}")"},                         // DEL
        {"\xc2\x85", R"("\u{85}")"},                     // C1 control NEL
        {"a\xc2\xa0" "b", R"("a\u{a0}b")"},              // no-break space
        {"\xe3\x80\x80", R"("\u{3000}")"},               // ideographic space
        {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u{2028}\u{2029}")"},
        {"\xe2\x80\x8b", R"("\u{200b}")"},               // zero width space, Cf
        {"\xef\xbb\xbf", R"("\u{feff}")"},               // BOM, Cf
        {"\xc2\xad", R"("\u{ad}")"},                     // soft hyphen, Cf
        {"\xee\x80\x80", R"("\u{e000}")"},               // private use
        {"\xf3\xb0\x80\x80", R"("\u{f0000}")"},          // supplementary private use
        {"\xcd\xb8", R"("\u{378}")"},                    // unassigned
        {"\xef\xbf\xbf", R"("\u{ffff}")"},               // noncharacter
        {"\xf4\x8f\xbf\xbf", R"("\u{10ffff}")"},         // highest code point
        {"e\xcc\x81", R"("e\u{301}")"},                  // combining acute, Mn
        {"\xe0\xa6\x95\xe0\xa6\xbe", "\"\xe0\xa6\x95\\u{9be}\""},  // U+09BE: Mc, yet extends
        {"\xef\xbe\x9e", R"("\u{ff9e}")"},               // halfwidth voiced mark: Lm yet extends
        {"\xe0\xa4\x95\xe0\xa4\x83", "\"\xe0\xa4\x95\xe0\xa4\x83\""},  // U+0903 is Mc, not extending
        {"\xe2\x80\x8d", R"("\u{200d}")"},               // ZWJ
        {"\xf0\x9f\x8f\xbb", "\"\xf0\x9f\x8f\xbb\""},    // skin tone modifier: Sk, not extending
        {"caf\xc3\xa9 \xd0\x96 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80",
         "\"caf\xc3\xa9 \xd0\x96 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quoted_form(c.input), c.expected) << c.input;
    }
}

TEST(QuotedForm, IllFormedInputBecomesReplacementCharacter) {
    EXPECT_EQ(quoted_form("a\xff" "b"), "\"a\xef\xbf\xbd" "b\"");
    EXPECT_EQ(quoted_form("\xed\xa0\x80"), "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\"");  // encoded surrogate
    EXPECT_EQ(quoted_form("\xe2\x82"), "\"\xef\xbf\xbd\"");                            // truncated
}

TEST(QuotedForm, AppendKeepsWhatIsThere) {
    std::string out = "unknown key ";
    append_quoted_form(out, "x\ty");
    EXPECT_EQ(out, R"(unknown key "x\ty")");
}

TEST(QuotedForm, ShortFormCutsLongTextsBetweenCharacters) {
    const std::string ellipsis = "\xE2\x80\xA6";
    const std::string a128(128, 'a');
    std::string e_acute;  // 129 two-byte characters
    for (int i = 0; i < 129; ++i) e_acute += "\xC3\xA9";
    const Case cases[] = {
        {"", "\"\""},
        {a128, "\"" + a128 + "\""},                                     // at the bound: whole
        {a128 + "b", "\"" + a128 + ellipsis + "\""},                   // one past: cut
        {e_acute, "\"" + e_acute.substr(0, 256) + ellipsis + "\""},    // never inside a character
        {std::string(127, 'a') + "\x01\x02", "\"" + std::string(127, 'a') + "\\u{1}" + ellipsis + "\""},
    };
    for (const Case& c : cases) {
        std::string out = "unit ";
        append_short_quoted_form(out, c.input);
        EXPECT_EQ(out, "unit " + c.expected) << c.input.size();
    }
}

}  // namespace
}  // namespace zarno
