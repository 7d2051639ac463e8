/*
 * Checks the fixed vocabulary of placeholder syntaxes and the character tests that parsing builds
 * on. Most tests walk a table of inputs, and a failing row prints its input or name so that it can
 * be found. Name lookup comes in two forms that must stay apart: parse_syntax_name is lenient and
 * reports an error value, while syntax_for_gettext_flag is strict and gives an empty optional. The
 * character tests work on decoded code points, and the trimming and name checks on UTF-8 text.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <unicode/uchar.h>

#include "placeholder/character_classes.hpp"
#include "placeholder/placeholder_error.hpp"
#include "placeholder/placeholder_syntax.hpp"

namespace zarno::placeholder {
namespace {

using S = PlaceholderSyntax;

// Casts every number below syntax_count to a syntax, so the enumerators have to run from 0 without
// gaps for the loop to reach them all. A canonical name that the parser also took as an alias of
// another syntax would fail here.
TEST(PlaceholderVocabulary, EveryCanonicalNameParsesBackToItsId) {
    for (std::size_t id = 0; id < syntax_count; ++id) {
        const auto syntax = static_cast<S>(id);
        const auto parsed = parse_syntax_name(syntax_name(syntax));
        ASSERT_TRUE(parsed.has_value()) << syntax_name(syntax);
        EXPECT_EQ(*parsed, syntax);
    }
}

// Several syntaxes may share one family, and the ordinal belongs to the family, not to the syntax:
// c_printf and elisp both give printf and 0, smalltalk and ycp both give qt and 4. Renumbering a
// family or moving a syntax to another one shows up here.
TEST(PlaceholderVocabulary, FamiliesAndNames) {
    struct Case {
        S syntax;
        std::string_view name;
        std::string_view family;
        std::uint8_t ordinal;
    };
    const Case cases[] = {
        {S::c_printf, "c-printf", "printf", 0},
        {S::cxx_std_format, "cxx-std-format", "brace", 1},
        {S::icu_message_format_1, "icu-message-format-1", "message", 2},
        {S::unicode_message_format_2, "unicode-message-format-2", "message2", 3},
        {S::smalltalk, "smalltalk", "qt", 4},
        {S::ycp, "ycp", "qt", 4},
        {S::object_pascal, "object-pascal", "object-pascal", 5},
        {S::boost, "boost", "boost", 6},
        {S::librep, "librep", "tilde", 7},
        {S::elisp, "elisp", "printf", 0},
        {S::fluent, "fluent", "fluent", 8},
        {S::handlebars, "handlebars", "mustache", 9},
        {S::ecmascript_template, "ecmascript-template", "ecmascript", 10},
        {S::shell_parameter, "shell-parameter", "shell", 11},
        {S::swift_interpolation, "swift-interpolation", "swift", 12},
        {S::gfc_internal, "gfc-internal", "compiler", 13},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(syntax_name(c.syntax), c.name);
        EXPECT_EQ(family_name(syntax_family(c.syntax)), c.family) << c.name;
        EXPECT_EQ(family_ordinal(syntax_family(c.syntax)), c.ordinal) << c.name;
    }
    EXPECT_EQ(role_name(PlaceholderRole::value), "value");
    EXPECT_EQ(role_name(PlaceholderRole::markup), "markup");
    EXPECT_EQ(value_type_name(PlaceholderValueType::any), "any");
    EXPECT_EQ(value_type_name(PlaceholderValueType::float_), "float");
    EXPECT_EQ(value_type_name(PlaceholderValueType::count), "count");
}

// Outer white space, letter case and underscores do not matter, so " Python_Brace " is read as
// python-brace. The ending -format is no general suffix: c++-format is accepted while c++ is
// refused, and printf is accepted while printf-format is refused. Names that could mean more than
// one syntax, such as python or java, are refused too.
TEST(PlaceholderVocabulary, ParseSyntaxName) {
    struct Case {
        std::string input;
        std::optional<S> expected;  // nullopt: refused
    };
    const Case cases[] = {
        {" Python_Brace ", S::python_brace},
        {"C", S::c_printf},
        {"OBJECTIVE_C", S::objective_c_printf},
        {"printf", S::c_printf},
        {"c++-format", S::cxx_std_format},
        {"sh-format", S::shell_parameter},
        {"sh-printf-format", S::shell_printf},
        {"modula-2-format", S::modula2_printf},
        {"kuit", S::kde_kuit},
        {"\xc2\xa0mf2\xe3\x80\x80", S::unicode_message_format_2},  // Unicode spaces trimmed
        {"python", std::nullopt},
        {"c++", std::nullopt},
        {"qt", std::nullopt},
        {"sh", std::nullopt},
        {"java", std::nullopt},
        {"printf-format", std::nullopt},
        {"c printf", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"C\xe2\x80\x8b", std::nullopt},  // a zero width space is no White_Space
    };
    for (const Case& c : cases) {
        const auto parsed = parse_syntax_name(c.input);
        if (c.expected) {
            ASSERT_TRUE(parsed.has_value()) << c.input;
            EXPECT_EQ(*parsed, *c.expected) << c.input;
        } else {
            ASSERT_FALSE(parsed.has_value()) << c.input;
            // The error holds the input as it was passed in, before trimming and case folding.
            EXPECT_EQ(parsed.error(), PlaceholderError::unknown_syntax(c.input));
        }
    }
}

// The message quotes the raw input, with its blanks, capitals and underscore kept and a tab
// written as a backslash and t.
TEST(PlaceholderVocabulary, RefusedNameIsQuotedAsGiven) {
    const struct {
        std::string input;
        std::string message;
    } cases[] = {
        {"c printf", "unknown placeholder syntax \"c printf\""},
        {"", "unknown placeholder syntax \"\""},
        {"  ", "unknown placeholder syntax \"  \""},
        {"Bad_Name\t", "unknown placeholder syntax \"Bad_Name\\t\""},
    };
    for (const auto& c : cases) {
        // error() is read without a check, so each row must be a name that the parser refuses.
        EXPECT_EQ(format_placeholder_error(parse_syntax_name(c.input).error()), c.message);
    }
}

// Unlike parse_syntax_name this lookup is case-sensitive and does not take canonical names:
// C-format and c-printf find nothing. One -format ending may be present or absent, but not
// doubled. The two lookups also differ on java, which is a flag here but no syntax name there.
TEST(PlaceholderVocabulary, SyntaxForGettextFlag) {
    struct Case {
        std::string_view flag;
        std::optional<S> expected;
    };
    const Case cases[] = {
        {"c", S::c_printf},
        {"c-format", S::c_printf},
        {"modula-2-format", S::modula2_printf},
        {"modula2", S::modula2_printf},
        {"kuit-format", S::kde_kuit},
        {"c++-format", S::cxx_std_format},
        {"java", S::java_message_format},
        {"java-printf-format", S::java_formatter},
        {"sh-format", S::shell_parameter},
        {"sh-printf-format", S::shell_printf},
        {"elisp", S::elisp},
        {"-format", std::nullopt},
        {"C-format", std::nullopt},
        {"c-printf", std::nullopt},
        {"", std::nullopt},
        {"fuzzy", std::nullopt},
        {"icu-format", std::nullopt},   // no gettext flag for ICU
        {"c-format-format", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(syntax_for_gettext_flag(c.flag), c.expected) << c.flag;
    }
}

TEST(PlaceholderCharacterClasses, WhiteSpaceIsUnicodeWhiteSpace) {
    // Goes through all code points, surrogates included, and compares with the ICU library in use,
    // so both sides have to follow the same White_Space set. ASSERT stops at the first difference
    // instead of printing one failure for each code point.
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        ASSERT_EQ(is_white_space(c), static_cast<bool>(u_hasBinaryProperty(c, UCHAR_WHITE_SPACE))) << c;
    }
}

// Apart from the underscore, the accepted rows are Alphabetic or some kind of number. General
// category alone does not decide: U+0301 and U+0345 are both Mn, yet only the second is Alphabetic
// and passes.
TEST(PlaceholderCharacterClasses, IdentifierCharacters) {
    struct Case {
        std::int32_t code_point;
        bool identifier;
    };
    const Case cases[] = {
        {'_', true},     {'a', true},     {'Z', true},     {'7', true},
        {'-', false},    {'.', false},    {'$', false},    {' ', false},
        {0xE9, true},    // é
        {0x0301, false}, // combining acute: Mn, not Alphabetic
        {0x0345, true},  // combining ypogegrammeni: Mn yet Alphabetic
        {0x0903, true},  // devanagari visarga: Mc, Alphabetic
        {0x0663, true},  // arabic-indic three: Nd
        {0x2167, true},  // roman numeral eight: Nl
        {0x00BD, true},  // one half: No
        {0x2460, true},  // circled one: No
        {0x4E00, true},  // CJK ideograph
        {0x00A0, false}, {0x200B, false}, {-1, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_identifier_character(c.code_point), c.identifier) << std::hex << c.code_point;
    }
    // Argument names allow more than identifier characters, here brackets, colon, dot, slash,
    // quotes and hyphen, but no space, no empty name and no ill-formed UTF-8.
    EXPECT_TRUE(is_argument_name("a[b:c].d/\"e'-f"));
    EXPECT_TRUE(is_argument_name("caf\xc3\xa9"));
    EXPECT_FALSE(is_argument_name(""));
    EXPECT_FALSE(is_argument_name("a b"));
    EXPECT_FALSE(is_argument_name("a\xff"));  // ill-formed byte
}

TEST(PlaceholderCharacterClasses, TrimRangeDecodesBothEnds) {
    const std::string text = "\xe3\x80\x80 a b\xc2\xa0\t";
    // The result is a half-open range of byte offsets. The ideographic space takes bytes 0 to 2
    // and the blank byte 3, so from is 4; the no-break space starts at byte 7, so to is 7. The
    // blank inside "a b" stays.
    const auto [from, to] = trim_range(text, 0, text.size());
    EXPECT_EQ(text.substr(from, to - from), "a b");
    // An ill-formed tail is no white space and stays.
    const std::string broken = " x\xc2";
    const auto [bfrom, bto] = trim_range(broken, 0, broken.size());
    EXPECT_EQ(broken.substr(bfrom, bto - bfrom), "x\xc2");
}

}  // namespace
}  // namespace zarno::placeholder
