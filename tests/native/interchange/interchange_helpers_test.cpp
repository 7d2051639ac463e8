// The small pieces around the interchange reader: selectors, status words,
// the plural helpers, locale comparison and the header's recording rules.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interchange/interchange_selectors.hpp"
#include "interchange/status_words.hpp"
#include "interchange/xliff_plural.hpp"
#include "model/locale_tag.hpp"
#include "model/reader_header.hpp"
#include "po/po_mode.hpp"

namespace zarno::interchange {
namespace {

// Turns a result into one comparable string, "ok" or the error's display text, so that an
// unexpected success shows up as a plain mismatch. The overload below does the same for modes.
std::string refusal(const io::InterchangeResult<InterchangeFormat>& result) {
    return result ? "ok" : result.error().display_text();
}
std::string refusal(const io::InterchangeResult<InterchangeMode>& result) {
    return result ? "ok" : result.error().display_text();
}

// Selectors match by exact case, so "TMX" and "Full" are refused although their lower-case forms
// are accepted. The refused value is quoted in the message.
TEST(InterchangeSelectors, ExactWordsAndQuotedRefusals) {
    EXPECT_EQ(parse_interchange_format("tmx").value(), InterchangeFormat::Tmx);
    EXPECT_EQ(parse_interchange_format("xliff").value(), InterchangeFormat::Xliff);
    EXPECT_EQ(parse_interchange_mode("full").value(), InterchangeMode::Full);
    EXPECT_EQ(parse_interchange_mode("text").value(), InterchangeMode::Text);
    EXPECT_EQ(parse_interchange_mode("text_status").value(), InterchangeMode::TextStatus);
    EXPECT_EQ(refusal(parse_interchange_format("TMX")), "format_name must be 'tmx' or 'xliff', got \"TMX\"");
    // The quote, backslash, tab and newline of the input come out as escapes, which keeps the
    // message on one line.
    EXPECT_EQ(refusal(parse_interchange_format("x\"\\\t\n")),
              "format_name must be 'tmx' or 'xliff', got \"x\\\"\\\\\\t\\n\"");
    EXPECT_EQ(refusal(parse_interchange_mode("Full")), "mode must be 'full', 'text', or 'text_status', got \"Full\"");
    EXPECT_EQ(refusal(parse_interchange_mode("")), "mode must be 'full', 'text', or 'text_status', got \"\"");
    // The PO selector goes through the same parse.
    auto po = po::parse_po_mode("full");
    // "full" is a valid interchange mode but no PO mode. The assertion has to stop the test on
    // success, because the next check reads the error.
    ASSERT_FALSE(po);
    EXPECT_EQ(po.error().display_text(),
              "PO mode must be 'auto', 'gettext', 'source', or 'target_as_source', got \"full\"");
    // "msgid_as_id" is accepted as another spelling of target_as_source, though the refusal
    // message does not list it.
    EXPECT_EQ(po::parse_po_mode("msgid_as_id").value(), po::PoMode::TargetAsSource);
}

TEST(InterchangeStatusWords, EachVocabulary) {
    struct Case {
        // A function pointer per row lets one table cover all three vocabularies. Since C++17
        // noexcept is part of the type, so a mapper that loses it no longer fits here.
        std::string_view (*map)(std::string_view) noexcept;
        std::string_view value;
        std::string_view word;
    };
    // The same value can differ by vocabulary: "new" is new in xliff_state_word but unknown in
    // xliff2_state_word, and "initial" is the reverse. Case is ignored, yet the whole value must
    // match: " final" with its leading space and "draft copy" both end as unknown.
    const Case cases[] = {
        {xliff_state_word, "new", "new"},
        {xliff_state_word, "needs-translation", "new"},
        {xliff_state_word, "translated", "translated"},
        {xliff_state_word, "needs-review-translation", "translated"},
        {xliff_state_word, "needs-review-l10n", "reviewed"},
        {xliff_state_word, "needs-review-adaptation", "reviewed"},
        {xliff_state_word, "signed-off", "approved"},
        {xliff_state_word, "FINAL", "approved"},
        {xliff_state_word, "", "unknown"},
        {xliff_state_word, " final", "unknown"},
        {xliff_state_word, "initial", "unknown"},
        {xliff2_state_word, "initial", "new"},
        {xliff2_state_word, "Translated", "translated"},
        {xliff2_state_word, "reviewed", "reviewed"},
        {xliff2_state_word, "final", "approved"},
        {xliff2_state_word, "new", "unknown"},
        {tmx_status_word, "New", "new"},
        {tmx_status_word, "unapproved", "draft"},
        {tmx_status_word, "notapproved", "draft"},
        {tmx_status_word, "not-approved", "draft"},
        {tmx_status_word, "complete", "translated"},
        {tmx_status_word, "review", "reviewed"},
        {tmx_status_word, "signed-off", "approved"},
        {tmx_status_word, "REJECTED", "rejected"},
        {tmx_status_word, "draft copy", "unknown"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.map(c.value), c.word) << c.value;
}

TEST(XliffPluralHelpers, IndexFromIdentifier) {
    struct Case {
        std::string_view unit_id;
        std::optional<std::string_view> written_id;  // the "unit_id" metadata
        std::string_view index;
    };
    // The index is the run of digits in a bracket pair that ends the identifier, kept as written,
    // so "msg[007]" gives "007" and "a[1][3]" gives "3". Anything else falls back to "0": no
    // bracket, empty or unclosed brackets, a sign or space inside, or text after the bracket. A
    // written id wins over the unit id, so "base[3]" written as "base" gives "0".
    const Case cases[] = {
        {"msg[2]", {}, "2"},     {"msg[12]", {}, "12"},   {"msg[007]", {}, "007"}, {"[7]", {}, "7"},
        {"a[1]b[3]", {}, "3"},   {"a[1][3]", {}, "3"},    {"msg", {}, "0"},        {"msg[]", {}, "0"},
        {"msg[x]", {}, "0"},     {"msg[-1]", {}, "0"},    {"msg[ 1]", {}, "0"},    {"msg[2", {}, "0"},
        {"msg[2]x", {}, "0"},    {"[", {}, "0"},          {"x[", {}, "0"},          {"base[3]", "base", "0"},
        {"other", "base[3]", "3"},
    };
    for (const Case& c : cases) {
        UnitMetadata metadata;
        // The entry is added just for rows that have one, since its absence is what makes the
        // helper fall back to the unit id.
        if (c.written_id) metadata.append("unit_id", std::string(*c.written_id));
        EXPECT_EQ(plural_index_from_unit_id(c.unit_id, metadata), c.index) << c.unit_id;
    }
}

// A plural needs both gettext_index and po_msgid_plural, and the keys are case-sensitive:
// "Gettext_Index" does not count.
TEST(XliffPluralHelpers, PluralFromExtensions) {
    EXPECT_FALSE(plural_from_extensions(ExtensionMap{}));
    EXPECT_FALSE(plural_from_extensions(ExtensionMap{{"gettext_index", "1"}}));
    EXPECT_FALSE(plural_from_extensions(ExtensionMap{{"po_msgid_plural", "x"}}));
    EXPECT_FALSE(plural_from_extensions(ExtensionMap{{"Gettext_Index", "1"}, {"po_msgid_plural", "x"}}));
    auto plural =
        plural_from_extensions(ExtensionMap{{"gettext_index", "1"}, {"po_msgid_plural", "%d files"}, {"flags", "c"}});
    ASSERT_TRUE(plural);
    // The plural msgid becomes the variant, and gettext_index alone is carried into the
    // extensions; the unrelated flags entry is left behind. Count and category stay unset.
    EXPECT_EQ(plural->variant, "%d files");
    EXPECT_FALSE(plural->count);
    EXPECT_FALSE(plural->category);
    EXPECT_EQ(plural->extensions.pairs, (std::vector<std::pair<std::string, std::string>>{{"gettext_index", "1"}}));
    // Presence is what matters, not content: an index that is no number and an empty plural msgid
    // still make a plural, with an empty variant.
    auto empty_variant = plural_from_extensions(ExtensionMap{{"gettext_index", "x"}, {"po_msgid_plural", ""}});
    ASSERT_TRUE(empty_variant);
    EXPECT_EQ(empty_variant->variant, "");
}

// Underscore and hyphen are equal and ASCII case is ignored, but the whole tag must match, so "en"
// does not equal "en-US". The last pair is É and é in UTF-8, which stay different.
TEST(LocaleTags, EqualIgnoringSeparatorAndCase) {
    EXPECT_TRUE(locale_tags_equal("en_US", "EN-us"));
    EXPECT_TRUE(locale_tags_equal("", ""));
    EXPECT_FALSE(locale_tags_equal("en", "en-US"));
    EXPECT_FALSE(locale_tags_equal("en-US", "en-UK"));
    EXPECT_FALSE(locale_tags_equal("\xc3\x89", "\xc3\xa9"));  // only ASCII letters fold
}

// An empty value and "*all*" name no single language, so they are skipped and do not use up the
// one recording. "en_us" is then stored in normalized form, and the later "fr" changes nothing.
TEST(ReaderHeaderRecording, SourceLocaleOnceAndNeverAll) {
    ReaderHeader header;
    record_source_locale(header, "");
    record_source_locale(header, "*all*");
    EXPECT_FALSE(header.source_locale);
    EXPECT_FALSE(header.source_language);
    record_source_locale(header, "en_us");
    record_source_locale(header, "fr");
    EXPECT_EQ(header.source_locale, "en-US");
    EXPECT_EQ(header.source_language, "en");
}

TEST(ReaderHeaderRecording, SingleTargetWhileOneIsKnown) {
    ReaderHeader header;
    record_target_locale(header, "");
    EXPECT_TRUE(header.target_locales.empty());
    record_target_locale(header, "pt_br");
    EXPECT_EQ(header.target_locale, "pt-BR");
    EXPECT_EQ(header.target_language, "pt");
    // The first recording was stored as "pt-BR", so this one is a repeat and adds no entry.
    record_target_locale(header, "pt-BR");
    EXPECT_EQ(header.target_locales, std::vector<std::string>{"pt-BR"});
    EXPECT_EQ(header.target_locale, "pt-BR");
    record_target_locale(header, "pt-PT");
    // A second locale clears the single-target fields, as no one locale describes the header any
    // more. Recording "pt-BR" again does not bring them back.
    EXPECT_FALSE(header.target_locale);
    EXPECT_FALSE(header.target_language);
    record_target_locale(header, "pt-BR");
    EXPECT_FALSE(header.target_locale);
    EXPECT_EQ(header.target_locales, (std::vector<std::string>{"pt-BR", "pt-PT"}));
    // The languages run parallel to the locales, one entry each, so "pt" appears twice.
    EXPECT_EQ(header.target_languages, (std::vector<std::string>{"pt", "pt"}));
}

// Each spelling that names translations is listed; spellings of one locale
// are one for the single target locale, which names the first. The index
// and the plain recording agree, and forgetting a spelling leaves the others.
TEST(ReaderHeaderRecording, SpellingsOfOneLocale) {
    // Both rounds start with a fresh header and index, so the plain function and the index must
    // reach the same header from the same calls.
    for (const bool indexed : {false, true}) {
        ReaderHeader header;
        TargetLocaleIndex index;
        auto record = [&](std::string locale) {
            if (indexed) {
                index.record(header, std::move(locale));
            } else {
                record_target_locale(header, std::move(locale));
            }
        };
        record("sr@latin");
        record("sr_latn");
        record("sr@latin");
        // Three recordings leave two entries: "sr_latn" is normalized to "sr-Latn", "sr@latin" is
        // kept as spelled, and its repeat is dropped. Both spell one locale, so the single target
        // locale survives and names the first.
        EXPECT_EQ(header.target_locales, (std::vector<std::string>{"sr@latin", "sr-Latn"}));
        EXPECT_EQ(header.target_languages, (std::vector<std::string>{"sr", "sr"}));
        EXPECT_EQ(header.target_locale, "sr@latin");
        EXPECT_EQ(header.target_language, "sr");
        EXPECT_FALSE(names_several_target_locales(header));
        record("sr-Cyrl");
        EXPECT_FALSE(header.target_locale);
        EXPECT_TRUE(names_several_target_locales(header));
        // Three spellings are listed by now but they make two locales. The second argument caps
        // the count, so a limit of 1 gives 1.
        EXPECT_EQ(count_locales(header.target_locales, 10), 2u);
        EXPECT_EQ(count_locales(header.target_locales, 1), 1u);
        // Forgetting goes through the index, so the plain round ends here.
        if (!indexed) continue;
        // Removing "sr-Cyrl" leaves one locale again, and removing "sr@latin" then leaves one
        // spelling. The single target locale, cleared earlier, is set again and names the spelling
        // that remains.
        index.forget(header, "sr-Cyrl");
        index.forget(header, "sr@latin");
        EXPECT_EQ(header.target_locales, std::vector<std::string>{"sr-Latn"});
        EXPECT_EQ(header.target_locale, "sr-Latn");
    }
}

}  // namespace
}  // namespace zarno::interchange
