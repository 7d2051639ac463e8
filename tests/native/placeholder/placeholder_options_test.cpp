/*
 * Checks how placeholder options are put together from syntax ids, gettext-style format flags and
 * optional limits. The first test drives build_placeholder_options through a table of flag
 * spellings and compares the enabled list, the excluded list and the resulting auto-detection
 * setting. The other two go through extract_placeholder_options, which takes syntax names and
 * limits as a caller supplies them and can refuse them, so they check which fault is reported
 * first and what a successful call yields.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "placeholder/placeholder_options.hpp"

namespace zarno::placeholder {
namespace {

using S = PlaceholderSyntax;

// Copies into a vector so that EXPECT_EQ compares the order of the syntaxes as well as their
// presence.
std::vector<S> list(const SyntaxList& syntaxes) { return {syntaxes.begin(), syntaxes.end()}; }

TEST(PlaceholderOptions, BuildFromIdsAndFlags) {
    struct Case {
        std::string label;
        std::vector<S> ids;
        // One string may hold several flags, cut at commas, blanks, tabs and line breaks but not
        // at semicolons. Flags work from left to right: "no-c-format c-format" leaves c_printf
        // both excluded and enabled, whereas the reverse order leaves it excluded alone.
        std::vector<std::string> flags;
        bool auto_detect;
        std::vector<S> enabled;
        std::vector<S> excluded;
        // Auto-detection survives only if it was asked for and no syntax ends up enabled. With
        // python_brace given as an id and then removed by its no- flag, the enabled list is empty
        // again and detection stays on.
        bool auto_after;
    };
    const Case cases[] = {
        {"comma separates", {}, {"c-format, python-format"}, true, {S::c_printf, S::python_percent}, {}, false},
        {"possible- prefix", {}, {"possible-python-brace-format"}, true, {S::python_brace}, {}, false},
        {"pass- prefix", {}, {"pass-c-format"}, true, {S::c_printf}, {}, false},
        {"lower-cased first", {}, {"POSSIBLE-C-FORMAT"}, true, {S::c_printf}, {}, false},
        {"ids deduplicated", {S::c_printf, S::kde, S::c_printf}, {}, true, {S::c_printf, S::kde}, {}, false},
        {"no- removes an id", {S::python_brace}, {"no-python-brace-format"}, true, {}, {S::python_brace}, true},
        {"no- then positive in one piece list", {}, {"no-c-format c-format"}, false, {S::c_printf},
         {S::c_printf}, false},
        {"positive then no-", {}, {"c-format", "no-c-format"}, true, {}, {S::c_printf}, true},
        {"semicolon is no separator", {}, {"python-format;c-format"}, true, {}, {}, true},
        {"unicode spaces trimmed, comma and tab cut", {},
         {"\xc2\xa0" "c-format\xe3\x80\x80,\tkde"}, true, {S::c_printf, S::kde}, {}, false},
        {"names are not flags", {}, {"fuzzy", "no-c-printf"}, true, {}, {}, true},
        {"empty flag text", {}, {""}, true, {}, {}, true},
        {"no- only at the start", {}, {"no-possible-c-format"}, true, {}, {}, true},
        {"bare no-", {}, {"no-"}, false, {}, {}, false},
        {"excluded twice kept once", {}, {"no-c-format", "no-c", "no-qt-format"}, true, {},
         {S::c_printf, S::qt_arg}, true},
        {"sh is shell-parameter", {}, {"sh-format,sh-printf-format"}, true,
         {S::shell_parameter, S::shell_printf}, {}, false},
        {"line breaks cut", {}, {"c-format\r\nqt-format\n"}, true, {S::c_printf, S::qt_arg}, {}, false},
    };
    for (const Case& c : cases) {
        const PlaceholderOptions options = build_placeholder_options(c.ids, c.flags, c.auto_detect);
        EXPECT_EQ(list(options.enabled), c.enabled) << c.label;
        EXPECT_EQ(list(options.excluded), c.excluded) << c.label;
        EXPECT_EQ(options.auto_detect, c.auto_after) << c.label;
        // The builder takes no limits, so each row must show the defaults whatever its ids and
        // flags are.
        EXPECT_EQ(options.max_input_bytes, 67'108'864u);
        EXPECT_EQ(options.max_occurrences, 4'096u);
        EXPECT_EQ(options.max_placeholder_bytes, 65'536u);
        EXPECT_EQ(options.max_nesting, 64u);
    }
}

using Names = std::optional<std::vector<std::string>>;
using Limit = std::optional<std::uint64_t>;

TEST(PlaceholderOptions, ExtractChecksNamesThenLimitsInOrder) {
    struct Case {
        std::string label;
        Names syntaxes;
        // An empty optional means the limit was not given and is accepted; an explicit 0 is
        // refused. With input 5, occurrences unset and the last two 0, the message names
        // max_placeholder_bytes, the first zero in argument order.
        Limit input, occurrences, placeholder, nesting;
        std::string message;
    };
    const Case cases[] = {
        {"first refused name", Names{{"c-printf", "nope", "kde", "bad"}}, {}, {}, {}, {},
         "unknown placeholder syntax \"nope\""},
        {"names before limits", Names{{"x_y"}}, {}, {}, {}, 0, "unknown placeholder syntax \"x_y\""},
        {"zero occurrences", {}, {}, 0, {}, {}, "max_occurrences must be greater than zero"},
        {"first zero in argument order", {}, 0, 0, 0, 0, "max_input_bytes must be greater than zero"},
        {"placeholder bytes", {}, 5, {}, 0, 0, "max_placeholder_bytes must be greater than zero"},
        {"nesting", {}, {}, {}, {}, 0, "max_nesting must be greater than zero"},
    };
    for (const Case& c : cases) {
        const auto options =
            extract_placeholder_options({c.syntaxes, {}, true, c.input, c.occurrences, c.placeholder, c.nesting});
        // Must stop the test here, because the next line reads error(), which a successful result
        // does not have.
        ASSERT_FALSE(options.has_value()) << c.label;
        EXPECT_EQ(format_options_error(options.error()), c.message) << c.label;
    }
}

TEST(PlaceholderOptions, ExtractTakesLimitsAndNames) {
    // The first three names all mean c_printf and collapse into one entry. Qt_Arg is accepted as a
    // name but then taken out by the no-qt-format flag, which leaves it in the excluded list.
    const auto options = extract_placeholder_options({Names{{"c-printf", "C_PRINTF", "printf", "Qt_Arg"}},
                                                      Names{{"no-qt-format"}}, true, 1, Limit{}, UINT64_MAX, 3});
    ASSERT_TRUE(options.has_value());
    EXPECT_EQ(list(options->enabled), (std::vector<S>{S::c_printf}));
    EXPECT_EQ(list(options->excluded), (std::vector<S>{S::qt_arg}));
    // Detection was requested with true, but an enabled syntax switches it off.
    EXPECT_FALSE(options->auto_detect);
    EXPECT_EQ(options->max_input_bytes, 1u);
    // The occurrence limit was left unset in the call, so the default fills it while the three
    // given limits are kept.
    EXPECT_EQ(options->max_occurrences, 4'096u);
    EXPECT_EQ(options->max_placeholder_bytes, UINT64_MAX);
    EXPECT_EQ(options->max_nesting, 3u);

    // A list that is present but holds no names acts like no list: nothing is enabled and
    // auto-detection stays on.
    const auto empty = extract_placeholder_options({Names{std::vector<std::string>{}}, {}, true, {}, {}, {}, {}});
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->auto_detect);
    EXPECT_TRUE(empty->enabled.empty());
}

}  // namespace
}  // namespace zarno::placeholder
