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
        // Else the one locale of the wanted language, however many times.
        {"de", {"fr", "de-DE"}, 1},
        {"de-DE", {"de"}, 0},
        {"de-DE", {"de-AT"}, 0},
        {"de", {"de-DE", "de_DE"}, 0},
        {"zh-Hant", {"ZH_tw"}, 0},
        // Two locales of the language answer for neither.
        {"de", {"de-AT", "de-CH"}, std::nullopt},
        {"de-DE", {"de-AT", "de", "fr"}, std::nullopt},
        // Another language never; a locale not stated always.
        {"de", {"fr"}, std::nullopt},
        {"de", {"deu"}, std::nullopt},
        {"de", {"", "de"}, 0},
        {"-x", {"-y"}, std::nullopt},
        {"de", {}, std::nullopt},
        // Nothing wanted: the only translation, whatever its locale.
        {std::nullopt, {"fr"}, 0},
        {std::nullopt, {"de", "fr"}, std::nullopt},
        {std::nullopt, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wanted.value_or("(none)") + " among " + std::to_string(c.locales.size()));
        const auto chosen = choose_translation(
            c.locales, [](const std::string& locale) -> std::string_view { return locale; },
            c.wanted ? std::optional<std::string_view>(*c.wanted) : std::nullopt);
        EXPECT_EQ(chosen, c.chosen);
    }
}

}  // namespace
}  // namespace zarno
