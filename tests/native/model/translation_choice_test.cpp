#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "model/translation_choice.hpp"

namespace zarno {
namespace {

struct Case {
    std::optional<std::string> wanted;
    std::vector<std::string> locales;  // of the translations, in order
    std::optional<std::size_t> chosen;
};

TEST(TranslationChoice, OneRuleForEveryPath) {
    const Case cases[] = {
        // Exactly the wanted locale, in any spelling, before anything else.
        {"de", {"fr", "de"}, 1},
        {"de-DE", {"de_de", "fr"}, 0},
        {"de-DE", {"de", "DE-de"}, 1},
        {"pt_BR", {"pt", "pt-BR"}, 1},
        // Else the language alone for a locale of it, and for the language
        // alone the one locale of it, however many times.
        {"de", {"fr", "de-DE"}, 1},
        {"de-DE", {"de"}, 0},
        {"de-DE", {"de-AT", "de", "fr"}, 1},
        {"de", {"de-DE", "de_DE"}, 1},
        // A sibling region or script never answers.
        {"de-DE", {"de-AT"}, std::nullopt},
        {"zh-CN", {"zh-TW"}, std::nullopt},
        {"zh-Hant", {"ZH_tw"}, std::nullopt},
        {"sr-Latn", {"sr_Cyrl"}, std::nullopt},
        {"pt-PT", {"pt-BR", "fr"}, std::nullopt},
        // Two locales of the language answer for the language alone neither.
        {"de", {"de-AT", "de-CH"}, std::nullopt},
        {"de", {"de-AT", "de_at", "de-CH"}, std::nullopt},
        // Another language never; a locale not stated always, unless one
        // stated in the wanted locale is there, wherever it stands.
        {"de", {"fr"}, std::nullopt},
        {"de", {"deu"}, std::nullopt},
        {"de", {"", "fr"}, 0},
        {"de", {"", "de"}, 1},
        {"de", {"de", ""}, 0},
        {"de", {"de", "", "de_DE"}, 0},
        {"de", {"", "de", ""}, 1},
        {"-x", {"-y"}, std::nullopt},
        {"de", {}, std::nullopt},
        // Nothing wanted: the only translation, whatever its locale.
        {std::nullopt, {"fr"}, 0},
        {std::nullopt, {"de", "fr"}, std::nullopt},
        {std::nullopt, {}, std::nullopt},
        // One translation per locale: of several in one, the last stands,
        // and they count as one.
        {"de", {"de", "fr", "de"}, 2},
        {"de-DE", {"de-DE", "de", "de_de"}, 2},
        {"de-DE", {"de", "fr", "DE"}, 2},
        {"de-DE", {"de", "de-AT", "de"}, 2},
        {std::nullopt, {"de", "de"}, 1},
        {std::nullopt, {"de-DE", "de_de"}, 1},
        {std::nullopt, {"de", "fr", "de"}, std::nullopt},
        // Two whose locales are not stated may be of two.
        {std::nullopt, {"", ""}, std::nullopt},
        {"de", {"", ""}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wanted.value_or("(none)") + " among " + std::to_string(c.locales.size()));
        const auto chosen = choose_translation(
            c.locales, [](const std::string& locale) -> std::string_view { return locale; },
            c.wanted ? std::optional<std::string_view>(*c.wanted) : std::nullopt);
        EXPECT_EQ(chosen, c.chosen);
    }
}

struct RolesCase {
    std::vector<std::string> locales;  // of the variants not spelled as the source
    std::string source;
    bool source_spelled;
    std::optional<std::string> target;
    std::optional<std::string> not_source;
    std::optional<std::size_t> chosen_source;
    std::optional<std::size_t> chosen_target;
};

TEST(TranslationChoice, VariantRolesOfAMemoryUnit) {
    const RolesCase cases[] = {
        // A variant spelled as the source is the source: the others are targets.
        {{"de", "en-US"}, "en", true, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {{"de", "en-US"}, "en", true, "de", std::nullopt, std::nullopt, 0},
        // Else the one that answers the source is, and is no target.
        {{"en-US", "de"}, "en", false, std::nullopt, std::nullopt, 0, std::nullopt},
        {{"en-US", "de"}, "en", false, "de", "de", 0, 1},
        {{"en-US", "en_us"}, "en", false, "en-US", "en-US", std::nullopt, 1},
        // Of several variants of the role's locale, the last.
        {{"en-US", "de", "en-US", "de"}, "en", false, "de", "de", 2, 3},
        // No variant of the source's locale is a target, wherever it stands.
        {{"en", "de", "en"}, "en-US", false, "en-AU", "en-AU", 2, std::nullopt},
        // Of two variants of the language, neither; one is when the other is the target asked for.
        {{"en-US", "en-GB"}, "en", false, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {{"en-US", "en-GB"}, "en", false, "en-GB", "en-GB", 0, 1},
        {{"en-US", "en-GB"}, "en", false, std::nullopt, "en_gb", 0, std::nullopt},
        {{"en-US", "en-GB"}, "en", false, "en", "en", std::nullopt, std::nullopt},
        // A sibling of the source language is none of it.
        {{"en-GB", "de"}, "en-US", false, "de", "de", std::nullopt, 1},
        {{"en", "de"}, "en-US", false, "de", "de", 0, 1},
        {{"de"}, "", false, "de", "de", std::nullopt, 0},
    };
    for (const RolesCase& c : cases) {
        SCOPED_TRACE(c.source + " target " + c.target.value_or("(none)") + " among " + std::to_string(c.locales.size()));
        auto optional_view = [](const std::optional<std::string>& text) {
            return text ? std::optional<std::string_view>(*text) : std::nullopt;
        };
        const VariantRoles roles = choose_variant_roles(
            c.locales, [](const std::string& locale) -> std::string_view { return locale; }, c.source,
            c.source_spelled, optional_view(c.target), optional_view(c.not_source));
        EXPECT_EQ(roles.source, c.chosen_source);
        EXPECT_EQ(roles.target, c.chosen_target);
    }
}

TEST(TranslationChoice, LastOfEachLocale) {
    // Few are compared pairwise, many sorted: the same outcome. Two whose
    // locales are not stated both stand.
    for (const std::size_t extra : {std::size_t(0), std::size_t(20)}) {
        std::vector<std::string> items = {"de", "", "fr", "DE", "FR", "", "de_at", "de-AT"};
        std::vector<std::string> expected = {"", "DE", "FR", "", "de-AT"};
        for (std::size_t i = 0; i < extra; ++i) {
            items.insert(items.begin(), "x" + std::to_string(i % 10));
            if (i >= 10) expected.insert(expected.begin(), "x" + std::to_string(i % 10));
        }
        keep_last_of_each_locale(items, [](const std::string& locale) -> std::string_view { return locale; });
        EXPECT_EQ(items, expected) << extra;
    }
}

TEST(TranslationChoice, LastOfEachLocaleInGettextSpellings) {
    // A gettext name and its tag are one locale, pairwise and sorted; a
    // sibling script is another.
    for (const std::size_t extra : {std::size_t(0), std::size_t(20)}) {
        std::vector<std::string> items = {"sr@latin", "de_DE.UTF-8", "sr-Cyrl", "sr-Latn", "de-DE", "en@quot",
                                          "en-x-quot"};
        std::vector<std::string> expected = {"sr-Cyrl", "sr-Latn", "de-DE", "en-x-quot"};
        for (std::size_t i = 0; i < extra; ++i) {
            items.insert(items.begin(), "x" + std::to_string(i));
            expected.insert(expected.begin(), "x" + std::to_string(i));
        }
        keep_last_of_each_locale(items, [](const std::string& locale) -> std::string_view { return locale; });
        EXPECT_EQ(items, expected) << extra;
    }
}

TEST(TranslationChoice, LastOfEachLocaleAmongCandidates) {
    // Items marked "-" are no candidates: they give way to a candidate of
    // their locale wherever it stands, and the last of them stands alone.
    for (const std::size_t extra : {std::size_t(0), std::size_t(20)}) {
        std::vector<std::string> items = {"de", "de-", "fr-", "fr-", "it-", "it", "sr@latin-", "sr-Latn"};
        std::vector<std::string> expected = {"de", "fr-", "it", "sr-Latn"};
        for (std::size_t i = 0; i < extra; ++i) items.push_back("x" + std::to_string(i) + "-");
        for (std::size_t i = 0; i < extra; ++i) expected.push_back("x" + std::to_string(i) + "-");
        const std::vector<std::string> before = items;
        keep_last_of_each_locale(
            items,
            [](const std::string& item) -> std::string_view {
                return std::string_view(item).substr(0, item.size() - (item.ends_with('-') ? 1 : 0));
            },
            [&](std::size_t i) { return !before[i].ends_with('-'); });
        EXPECT_EQ(items, expected) << extra;
    }
}

}  // namespace
}  // namespace zarno
