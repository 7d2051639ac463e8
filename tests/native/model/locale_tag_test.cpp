/*
 * Runs the locale tag functions over tables of inputs and compares the results with expected
 * strings and flags. Normalization changes case and separators but keeps a gettext codeset or
 * modifier, while the language tag form turns such a name into a tag where it can. The later
 * tables check which texts count as well-formed tags, and that comparison and key agree on whether
 * two spellings are one locale. The tests share no state, and the table loops print the input of a
 * failing row.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "model/locale_tag.hpp"

namespace zarno {
namespace {

using namespace std::string_literals;

// The fields are std::string so that a row can hold a NUL byte: the last row, made with the s
// suffix, keeps five bytes, where a plain literal would end at the NUL.
struct Case {
    std::string input;
    std::string normalized;
    std::string language;
};

// Case depends on a part's place and length: in sr-LATN-rs the language goes to lower case, the
// four-letter part becomes Latn and the two-letter part RS.
TEST(LocaleTag, NormalizeAndPrimaryLanguage) {
    const Case cases[] = {
        {"en_us", "en-US", "en"},
        {"EN-us", "en-US", "en"},
        {"zh_hant_tw", "zh-Hant-TW", "zh"},
        {"sr-LATN-rs", "sr-Latn-RS", "sr"},
        {"es-419", "es-419", "es"},
        {"de-DE-1996", "de-DE-1996", "de"},
        {"en-us-x-twain", "en-US-x-twain", "en"},
        {"en_us.utf-8", "en-US.utf-8", "en"},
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
        // After a singleton: an extension's or private use subtags, as written.
        {"en_us-x-quot", "en-US-x-quot", "en"},
        {"de-u-co-PHONEBK-x-ab", "de-u-co-PHONEBK-x-ab", "de"},
        {"x-Latn-de", "x-Latn-de", "x"},
        {"az-cyrl_az", "az-Cyrl-AZ", "az"},
        // A gettext codeset or modifier ends the tag part and stays as written.
        {"EN@EURO", "en@EURO", "en"},
        {"sr_rs@latin", "sr-RS@latin", "sr"},
        {"de.UTF-8@euro", "de.UTF-8@euro", "de"},
        {"@latin", "@latin", ""},
        {"en-A\0"s, "en-A\0"s, "en"},
    };
    for (const auto& c : cases) {
        // Both normalizing functions must give the same text, so a change to one has to be made in
        // the other.
        EXPECT_EQ(normalize_locale_tag(c.input), c.normalized) << c.input;
        EXPECT_EQ(normalize_locale_tag_owned(c.input), c.normalized) << c.input;
        EXPECT_EQ(primary_language(c.input), c.language) << c.input;
    }
}

// gettext locale names and tags as the language tags they stand for.
TEST(LocaleTag, LanguageTagForm) {
    struct Row {
        std::string locale;
        std::string form;
        bool tag;  // the form is well-formed
    };
    // A modifier moves to where a tag wants it: in sr_RS@latin it becomes the script and goes
    // before the region, in ca_ES@valencia it stays behind the region as a variant.
    const Row rows[] = {
        {"sr@latin", "sr-Latn", true},
        {"sr_RS@latin", "sr-Latn-RS", true},
        {"be@LATIN", "be-Latn", true},
        {"uz@cyrillic", "uz-Cyrl", true},
        {"hi@devanagari", "hi-Deva", true},
        {"en@shaw", "en-Shaw", true},
        {"ca@valencia", "ca-valencia", true},
        {"ca_ES@valencia", "ca-ES-valencia", true},
        {"de_DE@euro", "de-DE", true},
        {"de_DE.UTF-8", "de-DE", true},
        {"de_DE.ISO-8859-15@euro", "de-DE", true},
        {"en@quot", "en-x-quot", true},
        {"en@boldquot", "en-x-boldquot", true},
        {"tt@iqtelif", "tt-x-iqtelif", true},
        {"sr@ije", "sr-x-ije", true},
        {"pt_BR", "pt-BR", true},
        {"de_de", "de-de", true},  // parts as written: tags ignore case
        {"zh_Hant_TW", "zh-Hant-TW", true},
        // Forms that are no tag.
        {"en@toolongmodifier", "en@toolongmodifier", false},
        {"en@a b", "en@a b", false},
        {"sr@", "sr@", false},
        {"", "", false},
        {"x0", "x0", false},
        {"en-", "en-", false},
        {"en__US", "en--US", false},
        {"1de", "1de", false},
        {"toolonglanguage", "toolonglanguage", false},
    };
    for (const Row& row : rows) {
        // The form is text even for a row that is no tag, so en__US still gives en--US;
        // language_tag tells the two apart by an empty optional.
        EXPECT_EQ(language_tag_form(row.locale), row.form) << row.locale;
        EXPECT_EQ(language_tag(row.locale).has_value(), row.tag) << row.locale;
    }
}

TEST(LocaleTag, WellFormedTags) {
    // Russian passes by its shape, since a language part may have up to eight letters; no list of
    // known languages is consulted for it.
    for (const char* tag : {"de", "DE", "gsw", "zh-yue-HK", "sr-Latn-RS", "es-419", "de-CH-1901", "sl-rozaj-biske",
                            "de-DE-u-co-phonebk", "en-US-x-twain", "x-whatever", "qaa-Qaaa-QM-x-southern",
                            "i-klingon", "EN-gb-OED", "zh-min-nan", "Russian", "en-a-bbb-x-a-ccc"}) {
        EXPECT_TRUE(is_language_tag(tag)) << tag;
    }
    // Refused are empty or overlong parts, a singleton with nothing after it, a second script or
    // region, and gettext spellings that have not been converted yet.
    for (const char* tag : {"", "-", "de-", "-de", "d", "de--DE", "de-DE-", "x", "x-", "x-toolongsubtag", "de-x",
                            "de-a", "de-a-x-b", "en-Latn-Latn", "de-419-DE", "en-US-u", "123", "de_DE", "sr@latin",
                            "de-DE.UTF-8", "de-Ã©tÃ©", "a1-US"}) {
        EXPECT_FALSE(is_language_tag(tag)) << tag;
    }
}

// One locale in its spellings: a gettext name is the tag it stands for.
TEST(LocaleTag, SpellingsOfOneLocale) {
    const std::pair<const char*, const char*> same[] = {
        {"sr@latin", "sr-Latn"}, {"sr_RS@latin", "sr-latn-rs"}, {"de_DE.UTF-8", "de-DE"}, {"de@euro", "de"},
        {"en@quot", "en-x-quot"}, {"ca@valencia", "ca-valencia"}, {"pt_br", "PT-BR"}, {"", ""},
    };
    // Equality must hold in both orders, and the keys must agree with it, or lookups by key would
    // part locales that compare equal.
    for (const auto& [a, b] : same) {
        EXPECT_TRUE(locale_tags_equal(a, b)) << a << " " << b;
        EXPECT_TRUE(locale_tags_equal(b, a)) << b << " " << a;
        EXPECT_EQ(locale_key(a), locale_key(b)) << a << " " << b;
    }
    // A modifier counts even where it names no script: sr@ije is not plain sr. An empty locale
    // equals itself in the table above, but no stated one.
    const std::pair<const char*, const char*> apart[] = {
        {"sr@latin", "sr-Cyrl"}, {"sr@latin", "sr"}, {"sr@latin", "sr-RS"}, {"sr@ije", "sr"},
        {"en@quot", "en@boldquot"}, {"de", "de-DE"}, {"sr@latin", "sr@cyrillic"}, {"de", ""},
    };
    for (const auto& [a, b] : apart) {
        EXPECT_FALSE(locale_tags_equal(a, b)) << a << " " << b;
        EXPECT_NE(locale_key(a), locale_key(b)) << a << " " << b;
    }
    EXPECT_TRUE(same_primary_language("sr@latin", "sr-Cyrl"));
    EXPECT_TRUE(same_primary_language("de.UTF-8", "DE_at"));
    // Without a language part there is nothing to share, so even identical inputs do not match.
    EXPECT_FALSE(same_primary_language("@latin", "@latin"));
    for (const char* alone : {"de", "de.UTF-8", "de@euro", "de.UTF-8@euro"}) EXPECT_TRUE(is_primary_language_only(alone)) << alone;
    // A trailing separator is enough to fail: de_ has an empty second part, so it is more than the
    // language.
    for (const char* not_alone : {"sr@latin", "en@quot", "de_DE.UTF-8", "de_", "ca@valencia"}) {
        EXPECT_FALSE(is_primary_language_only(not_alone)) << not_alone;
    }
}

}  // namespace
}  // namespace zarno
