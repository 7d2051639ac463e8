#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "placeholder/detect_placeholders.hpp"
#include "placeholder/find_placeholders.hpp"

namespace zarno::placeholder {
namespace {

using Names = std::optional<std::vector<std::string>>;
using Limit = std::optional<std::uint64_t>;

auto detect_with(std::string_view text, Names syntaxes, Names flags = {}, bool auto_detect = true,
                 Limit input = {}, Limit occurrences = {}, Limit placeholder = {}, Limit nesting = {}) {
    return detect_placeholders(text, {syntaxes, flags, auto_detect, input, occurrences, placeholder, nesting});
}

TEST(DetectPlaceholders, RecordsFollowTheTupleOrder) {
    const auto found = detect_with("\xc3\xa9 %s {n}", Names{{"c-printf", "python-brace"}});
    ASSERT_TRUE(found.has_value());
    ASSERT_EQ(found->size(), 2u);
    EXPECT_EQ((*found)[0], (DetectedPlaceholder{"c-printf", "value", "string", "@0", 3, 5, std::nullopt,
                                                std::nullopt, "%s"}));
    EXPECT_EQ((*found)[1],
              (DetectedPlaceholder{"python-brace", "value", "any", "n", 6, 9, 7, 8, "{n}"}));

    // The spans answer the same call without owning records.
    const auto spans = detect_placeholder_spans("\xc3\xa9 %s {n}",
                                                {Names{{"c-printf", "python-brace"}}, {}, true, {}, {}, {}, {}});
    ASSERT_TRUE(spans.has_value());
    ASSERT_EQ(spans->size(), 2u);
    EXPECT_FALSE((*spans)[0].has_key);
    EXPECT_EQ((*spans)[0].generated_key, 0u);
    EXPECT_EQ((*spans)[1].key_start, 7u);

    const auto none = detect_with("Hello", {});
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
}

TEST(DetectPlaceholders, ErrorsComeInArgumentOrder) {
    struct Case {
        std::string label;
        std::expected<PlaceholderDetection, DetectError> result;
        std::string message;
    };
    const Case cases[] = {
        {"unknown name", detect_with("x", Names{{"c-printf", "foo"}}), "unknown placeholder syntax \"foo\""},
        {"zero limit", detect_with("x", {}, {}, true, {}, 0), "max_occurrences must be greater than zero"},
        {"name before limit", detect_with("x", Names{{"nope"}}, {}, true, {}, {}, {}, 0),
         "unknown placeholder syntax \"nope\""},
        {"limit before engine errors", detect_with("toolong", Names{{"icu"}}, {}, true, {}, {}, 0),
         "max_placeholder_bytes must be greater than zero"},
        {"engine error", detect_with("%d%d", Names{{"c"}}, {}, true, {}, 1),
         "placeholder occurrence limit 1 exceeded"},
        {"input limit", detect_with("ab", {}, {}, true, 1), "placeholder input is 2 bytes; limit is 1"},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.result.has_value()) << c.label;
        EXPECT_EQ(format_detect_error(c.result.error()), c.message) << c.label;
    }
}

TEST(DetectPlaceholders, EverySyntaxIsDetectedByNameAndFlag) {
    // Enabled by name, each syntax finds its placeholder; the syntaxes that
    // the first engine left unbuilt are among them.
    const std::pair<const char*, const char*> cases[] = {
        {"java-message-format", "{0}"}, {"icu-message-format-1", "{n, number}"},
        {"unicode-message-format-2", "{$n}"}, {"swift-interpolation", "\\(n)"}, {"object-pascal", "%0:s"},
        {"gcc-internal", "%qs"}, {"gfc-internal", "%ld"}, {"boost", "%1%"}, {"scheme", "~a"}, {"lisp", "~a"},
        {"librep", "~a"},
    };
    for (const auto& [name, text] : cases) {
        const auto result = detect_with(text, Names{{name}});
        ASSERT_TRUE(result.has_value()) << name;
        ASSERT_EQ(result->size(), 1u) << name;
        EXPECT_EQ((*result)[0].syntax, name);
    }
    // A "no-" flag still keeps a named syntax from being tried.
    const auto excluded = detect_with("%1% %d", Names{{"boost", "c-printf"}}, Names{{"no-boost-format"}});
    ASSERT_TRUE(excluded.has_value());
    ASSERT_EQ(excluded->size(), 1u);
    EXPECT_EQ((*excluded)[0].text, "%d");
    const auto by_flag = detect_with("~a ~~", {}, Names{{"lisp-format"}});
    ASSERT_TRUE(by_flag.has_value());
    ASSERT_EQ(by_flag->size(), 1u);
    EXPECT_EQ((*by_flag)[0].syntax, "lisp");
}

}  // namespace
}  // namespace zarno::placeholder
