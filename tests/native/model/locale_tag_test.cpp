#include <gtest/gtest.h>

#include <string>

#include "model/locale_tag.hpp"

namespace zarno {
namespace {

using namespace std::string_literals;

struct Case {
    std::string input;
    std::string normalized;
    std::string language;
};

TEST(LocaleTag, NormalizeAndPrimaryLanguage) {
    const Case cases[] = {
        {"en_us", "en-US", "en"},
        {"EN-us", "en-US", "en"},
        {"zh_hant_tw", "zh-Hant-TW", "zh"},
        {"sr-LATN-rs", "sr-Latn-RS", "sr"},
        {"es-419", "es-419", "es"},
        {"de-DE-1996", "de-DE-1996", "de"},
        {"en-us-x-twain", "en-US-x-twain", "en"},
        {"en_US.UTF-8", "en-US.UTF-8", "en"},
        {"en--us", "en--US", "en"},
        {"en-", "en-", "en"},
        {"-us", "-US", ""},
        {"", "", ""},
        {"FR", "fr", "fr"},
        {"\xc3\x89N_ca", "\xc3\x89n-CA", "\xc3\x89n"},
        // Beyond the usual spellings: only ASCII letters of the right lengths change.
        {"_", "-", ""},
        {"__x", "--x", ""},
        {"en-u1", "en-u1", "en"},
        {"en-\xc3\xa9s", "en-\xc3\xa9s", "en"},  // two bytes, but not letters
        {"x-ABCDE-abc", "x-ABCDE-abc", "x"},
        {"az-cyrl_az", "az-Cyrl-AZ", "az"},
        {"EN@EURO", "en@euro", "en@euro"},
        {"en-A\0"s, "en-A\0"s, "en"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalize_locale_tag(c.input), c.normalized) << c.input;
        EXPECT_EQ(normalize_locale_tag_owned(c.input), c.normalized) << c.input;
        EXPECT_EQ(primary_language(c.input), c.language) << c.input;
    }
}

}  // namespace
}  // namespace zarno
