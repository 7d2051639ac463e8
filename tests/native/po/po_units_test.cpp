/*
 * Reads PO text through to finished units and checks their identifiers, texts, statuses, comments,
 * extensions and order. Most tests go through units_of, which opens a text and reads it to the end
 * in batches; the batch tests call read_po_units themselves. The input object carries the position
 * between calls, so repeated calls on one input go on where the last stopped, even inside a plural
 * entry. Later tests cover the limits: entries that would grow too large, batches that end by
 * memory, and failures that must not deliver part of an entry.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "po/po_fixture.hpp"
#include "po/po_units.hpp"
#include "registry/registry_fixture.hpp"

namespace zarno::po {
namespace {

using testing::open_ok;
using testing::OpenOptions;
using testing::read_all_units;
using testing::unit_ids;
using testing::Units;

// The fields go into the quoted literal unescaped, so callers write line ends as a backslash and
// an n, which the PO reader then decodes.
std::string header_with(const std::string& fields) { return "msgid \"\"\nmsgstr \"" + fields + "\"\n\n"; }

// A text that doesn't open gives an empty Units, so tests check the number of units before they
// index into them.
Units units_of(const std::string& text, OpenOptions options = {}, std::size_t batch = 256) {
    auto input = open_ok(text, std::move(options));
    if (!input) return {};
    return read_all_units(*input, batch);
}

// Comparing the whole list of pairs checks order and surplus entries as well, which a lookup by
// key would miss.
std::vector<std::pair<std::string, std::string>> pairs(const ExtensionList& list) { return list.pairs; }

TEST(PoUnits, SingleEntryUnitInModeGettext) {
    // The header gives no unit and takes no number: the message after it has po_entry_index 0. An
    // empty msgstr means no target at all, not an empty target.
    Units read = units_of(header_with("Language: de\\n") + "msgid \"a\"\nmsgstr \"\"\n");
    ASSERT_FALSE(read.error);
    ASSERT_EQ(read.units.size(), 1u);
    const KeyedUnit& unit = read.units[0];
    EXPECT_EQ(unit.unit_id, "a");
    EXPECT_EQ(unit.unit.source, "a");
    EXPECT_EQ(unit.unit.target, std::nullopt);
    EXPECT_EQ(unit.unit.status, UnitStatus::New);
    EXPECT_EQ(unit.unit.plural, std::nullopt);
    EXPECT_TRUE(unit.unit.targets.empty());
    EXPECT_TRUE(is_default_meta(unit.unit.meta));
    EXPECT_EQ(pairs(unit.unit.extensions),
              (std::vector<std::pair<std::string, std::string>>{{"po_msgid", "a"}, {"po_entry_index", "0"}}));
}

TEST(PoUnits, EveryExtensionInOrderAndCommentsByKind) {
    // The hex digits 6869 spell "hi", which becomes the identifier. The second token is not used,
    // and neither token remains among the comments, which leaves two translator and two extracted
    // ones.
    const std::string text =
        "# tr 1\n#\n#. ex 1\n#. zarno-unit-id-v1:6869\n#. ex 2\n#. zarno-unit-id-v1:6a6a\n"
        "#: src/a.c:12 README\n#, fuzzy, c-format, fuzzy, no-wrap, c-format\n#| msgid \"old\"\n#| \"more\"\n"
        "msgctxt \"ctx\"\nmsgid \"a\"\nmsgid_plural \"as\"\nmsgstr[0] \"x\"\n";
    Units read = units_of(text);
    ASSERT_FALSE(read.error);
    ASSERT_EQ(read.units.size(), 1u);
    const UnitData& unit = read.units[0].unit;
    EXPECT_EQ(read.units[0].unit_id, "hi");
    EXPECT_EQ(unit.status, UnitStatus::Draft);
    // The flag "fuzzy" shows up as the Draft status and is taken out of "flags", while the
    // repeated c-format is kept twice. Previous lines lose their "#|" marker and are joined with a
    // line feed.
    EXPECT_EQ(pairs(unit.extensions), (std::vector<std::pair<std::string, std::string>>{
                                          {"po_msgid", "a"},
                                          {"po_entry_index", "0"},
                                          {"po_msgctxt", "ctx"},
                                          {"po_msgid_plural", "as"},
                                          {"flags", "c-format, no-wrap, c-format"},
                                          {"references", "src/a.c:12, README"},
                                          {"po_previous", "msgid \"old\"\n\"more\""},
                                          {"zarno_unit_id", "hi"},
                                          {"gettext_index", "0"},
                                      }));
    ASSERT_EQ(unit.comments.size(), 4u);
    const std::pair<const char*, std::optional<std::string>> expected[] = {
        {"tr 1", std::nullopt}, {"", std::nullopt}, {"ex 1", "ctx"}, {"ex 2", "ctx"}};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // The comment text is in context. The msgctxt goes with extracted comments as context_key,
        // and translator comments have none.
        EXPECT_EQ(unit.comments[i].context, expected[i].first);
        EXPECT_EQ(unit.comments[i].context_key, expected[i].second);
        EXPECT_EQ(unit.comments[i].timestamp, std::nullopt);
        EXPECT_EQ(unit.comments[i].origin, std::nullopt);
        EXPECT_EQ(*unit.comments[i].extensions.find("po_comment_kind"), i < 2 ? "translator" : "extracted");
        EXPECT_EQ(unit.comments[i].extensions.size(), 1u);
    }
}

TEST(PoUnits, IdentifiersAreUniqueAndFallBackToEntryNumbers) {
    const std::string text =
        "msgid \"x\"\n\nmsgid \"x#3\"\n\nmsgid \"x\"\n\nmsgid \"x\"\n\n"
        "msgctxt \"\"\nmsgid \"a\"\n\nmsgid \"\\x01\"\n\nmsgid \"t\\tl\\n p\"\n\n"
        "#~ msgid \"obsolete\"\n\nmsgctxt \"k\"\nmsgid \"\"\nmsgstr \"K\"\n\nmsgid \"po-9\"\n\nmsgctxt \"c\"\nmsgid \"y\"\n";
    Units read = units_of(text);
    ASSERT_FALSE(read.error) << *read.error;
    // A repeated msgid gets the next free number: the fourth "x" skips "x#3", which a message
    // already took, and becomes "x#4". A msgctxt, even an empty one, or a control character such
    // as 01 gives "po-" and the entry number, but tab and line feed are accepted. The obsolete
    // entry uses up no number. The tenth entry wants "po-9", finds it taken by a msgid and becomes
    // "po-9#2".
    EXPECT_EQ(unit_ids(read.units), (std::vector<std::string>{"x", "x#3", "x#2", "x#4", "po-4", "po-5", "t\tl\n p", "po-7",
                                                              "po-9", "po-9#2"}));
    for (std::size_t i = 0; i < read.units.size(); ++i) {
        EXPECT_EQ(*read.units[i].unit.extensions.find("po_entry_index"), std::to_string(i));
    }
    // An empty msgctxt is still recorded, so it can be told from a missing one, for which the
    // lookup gives null.
    EXPECT_EQ(*read.units[4].unit.extensions.find("po_msgctxt"), "");
    // A msgctxt with an empty msgid is a message, not a header.
    const UnitData& context_only = read.units[7].unit;
    EXPECT_EQ((std::tuple{context_only.source, context_only.target, *context_only.extensions.find("po_msgid"),
                          *context_only.extensions.find("po_msgctxt")}),
              (std::tuple{std::string(), std::optional<std::string>("K"), std::string(), std::string("k")}));
}

TEST(PoUnits, TokenCommentsThatAreRefusedStayComments) {
    // Refused in turn: no digits, an odd number of digits, characters that aren't hex, a byte
    // UTF-8 never uses, a cut-off UTF-8 sequence, a trailing space, and a prefix in the wrong
    // case.
    for (const char* token : {"zarno-unit-id-v1:", "zarno-unit-id-v1:686", "zarno-unit-id-v1:68zz",
                              "zarno-unit-id-v1:ff", "zarno-unit-id-v1:c3", "zarno-unit-id-v1:6869 ",
                              "Zarno-unit-id-v1:6869"}) {
        SCOPED_TRACE(token);
        EXPECT_EQ(decode_unit_id_token(token), std::nullopt);
        Units read = units_of(std::string("#. ") + token + "\nmsgid \"a\"\n");
        ASSERT_EQ(read.units.size(), 1u);
        EXPECT_EQ(read.units[0].unit_id, "a");
        ASSERT_EQ(read.units[0].unit.comments.size(), 1u);
        EXPECT_EQ(read.units[0].unit.extensions.find("zarno_unit_id"), nullptr);
    }
    EXPECT_EQ(decode_unit_id_token("zarno-unit-id-v1:C3A9"), "\xC3\xA9");
    // Identifiers that XML refuses come back too: the writers write their tokens.
    const std::string refused("a\x00\x01\x04", 4);
    EXPECT_EQ(decode_unit_id_token(encode_unit_id_token(refused)), refused);
    Units read = units_of("#. " + encode_unit_id_token(refused) + "\nmsgid \"a\"\n");
    ASSERT_EQ(read.units.size(), 1u);
    EXPECT_EQ(read.units[0].unit_id, refused);
}

struct PluralCase {
    const char* name;
    std::string header_fields;
    OpenOptions options;
    // One element for each of the four msgstr forms, by index; an empty one means that the form
    // gets no category.
    std::vector<std::optional<PluralCategoryCode>> categories;
};

TEST(PoUnits, PluralCategoriesFollowTheLanguageAndNplurals) {
    using C = PluralCategoryCode;
    // Each case reads the same four forms, whatever nplurals says, so forms past the end of a
    // language's categories are tested as well.
    const std::string entry = "msgid \"x\"\nmsgid_plural \"xs\"\nmsgstr[0] \"a\"\nmsgstr[1] \"b\"\nmsgstr[2] \"c\"\nmsgstr[3] \"d\"\n";
    // Portuguese has three categories here; when nplurals says 2 instead, only form 0 keeps its
    // category, as the later ones can't be matched. A given target locale wins over the Language
    // field, even when empty. Source mode takes the source locale and doesn't fall back to the
    // header, while TargetAsSource does use the header's language.
    const PluralCase cases[] = {
        {"pt_no_nplurals", "", OpenOptions{.target_locale = "pt_BR"}, {C::One, C::Many, C::Other, std::nullopt}},
        {"pt_nplurals_disagree", "Plural-Forms: nplurals=2;\\n", OpenOptions{.target_locale = "pt_BR"},
         {C::One, std::nullopt, std::nullopt, std::nullopt}},
        {"he_four", "Plural-Forms: nplurals=4; plural=0;\\n", OpenOptions{.target_locale = "he"},
         {C::One, C::Two, C::Other, C::Other}},
        {"ru_no_other", "Language: RU-ru\\n", {}, {C::One, C::Few, C::Many, std::nullopt}},
        {"ar_six", "Language: ar\\n", {}, {C::Zero, C::One, C::Two, C::Few}},
        {"unknown_language", "Language: xx\\n", {}, {std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
        {"three_letter_language", "Language: deu\\n", {}, {std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
        {"empty_target_locale", "Language: de\\n", OpenOptions{.target_locale = ""},
         {std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
        {"source_mode_source_locale", "Language: de\\n", OpenOptions{.mode = PoMode::Source, .source_locale = "ja"},
         {C::Other, std::nullopt, std::nullopt, std::nullopt}},
        {"source_mode_no_locale", "Language: de\\n", OpenOptions{.mode = PoMode::Source},
         {std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
        {"target_as_source_language", "Language: lv\\n", OpenOptions{.mode = PoMode::TargetAsSource},
         {C::Zero, C::One, C::Other, std::nullopt}},
    };
    for (const PluralCase& c : cases) {
        SCOPED_TRACE(c.name);
        Units read = units_of(header_with(c.header_fields) + entry, c.options);
        ASSERT_FALSE(read.error);
        ASSERT_EQ(read.units.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            const UnitData& unit = read.units[i].unit;
            ASSERT_TRUE(unit.plural);
            EXPECT_EQ(unit.plural->category, c.categories[i]) << i;
            // The variant is the msgid_plural for form 0 too, although that unit's source is the
            // msgid.
            EXPECT_EQ(unit.plural->variant, "xs");
            EXPECT_EQ(unit.plural->count, std::nullopt);
            EXPECT_EQ(pairs(unit.plural->extensions),
                      (std::vector<std::pair<std::string, std::string>>{{"gettext_index", std::to_string(i)}}));
        }
    }
}

TEST(PoUnits, PluralUnitsByMode) {
    // The forms are out of order, form 0 is missing and form 1 is empty. Units still come in
    // ascending index order, and form 0 gets one regardless.
    const std::string text = "# note\n#, fuzzy\nmsgid \"x\"\nmsgid_plural \"xs\"\nmsgstr[2] \"two\"\nmsgstr[1] \"\"\n";
    struct Expected {
        PoMode mode;
        std::vector<std::string> sources;
        std::vector<std::optional<std::string>> targets;
        std::vector<UnitStatus> statuses;
    };
    // In Gettext mode the fuzzy flag makes every unit of the entry a draft, with or without a
    // target. The other two modes give no targets and ignore the flag. TargetAsSource takes form 2
    // as the source "two", but the empty form 1 falls back to "xs" and the missing form 0 to "x".
    const Expected cases[] = {
        {PoMode::Gettext, {"x", "xs", "xs"}, {std::nullopt, std::nullopt, "two"}, {UnitStatus::Draft, UnitStatus::Draft, UnitStatus::Draft}},
        {PoMode::Source, {"x", "xs", "xs"}, {std::nullopt, std::nullopt, std::nullopt}, {UnitStatus::New, UnitStatus::New, UnitStatus::New}},
        {PoMode::TargetAsSource, {"x", "xs", "two"}, {std::nullopt, std::nullopt, std::nullopt}, {UnitStatus::New, UnitStatus::New, UnitStatus::New}},
    };
    for (const Expected& c : cases) {
        SCOPED_TRACE(po_mode_name(c.mode));
        Units read = units_of(text, OpenOptions{.mode = c.mode});
        ASSERT_FALSE(read.error);
        EXPECT_EQ(unit_ids(read.units), (std::vector<std::string>{"x", "x[1]", "x[2]"}));
        for (std::size_t i = 0; i < read.units.size(); ++i) {
            const UnitData& unit = read.units[i].unit;
            EXPECT_EQ(unit.source, c.sources[i]);
            EXPECT_EQ(unit.target, c.targets[i]);
            EXPECT_EQ(unit.status, c.statuses[i]);
            // The entry's comment goes to its first unit alone and is not repeated for each form.
            EXPECT_EQ(unit.comments.size(), i == 0 ? 1u : 0u);
            EXPECT_EQ(unit.extensions.pairs.back(), (std::pair<std::string, std::string>{"gettext_index", std::to_string(i)}));
        }
    }
    // Not fuzzy: a missing form 0 is new, a present one translated.
    Units plain = units_of("msgid \"x\"\nmsgid_plural \"xs\"\nmsgstr[2] \"two\"\n");
    // Index 1 is absent and gives no unit; index 0 is the exception that is added when missing.
    ASSERT_EQ(plain.units.size(), 2u);
    EXPECT_EQ(unit_ids(plain.units), (std::vector<std::string>{"x", "x[2]"}));
    EXPECT_EQ(plain.units[0].unit.status, UnitStatus::New);
    EXPECT_EQ(plain.units[1].unit.status, UnitStatus::Translated);
}

TEST(PoUnits, SingleUnitsByModeAndStatus) {
    struct Case {
        const char* text;
        PoMode mode;
        const char* source;
        std::optional<std::string> target;
        UnitStatus status;
        const char* flags;  // the "flags" extension, or null
        const char* msgid = "Hello";  // "po_msgid", whatever the mode
    };
    // Modes that give no target also report New, fuzzy or not. "Fuzzy" with a capital is an
    // ordinary flag, so that row stays Translated. TargetAsSource reads "Hallo" as the source
    // while po_msgid remains "Hello", and falls back to the msgid when msgstr is empty. In the
    // last row an empty msgid_plural counts as none, so the entry is a single unit that uses its
    // plain msgstr.
    const Case cases[] = {
        {"msgid \"Hello\"\nmsgstr \"Hallo\"\n", PoMode::Gettext, "Hello", "Hallo", UnitStatus::Translated, nullptr},
        {"#, fuzzy, c-format\nmsgid \"Hello\"\nmsgstr \"Hallo\"\n", PoMode::Gettext, "Hello", "Hallo", UnitStatus::Draft, "c-format"},
        {"#, fuzzy\nmsgid \"Hello\"\n", PoMode::Gettext, "Hello", std::nullopt, UnitStatus::Draft, nullptr},
        {"#, Fuzzy\nmsgid \"Hello\"\nmsgstr \"Hallo\"\n", PoMode::Gettext, "Hello", "Hallo", UnitStatus::Translated, "Fuzzy"},
        {"#, fuzzy\nmsgid \"Hello\"\nmsgstr \"Hallo\"\n", PoMode::Source, "Hello", std::nullopt, UnitStatus::New, nullptr},
        {"msgid \"Hello\"\nmsgstr \"Hallo\"\n", PoMode::TargetAsSource, "Hallo", std::nullopt, UnitStatus::New, nullptr},
        {"msgid \"Hello\"\nmsgstr \"\"\n", PoMode::TargetAsSource, "Hello", std::nullopt, UnitStatus::New, nullptr},
        {"msgid \"x\"\nmsgid_plural \"\"\nmsgstr \"y\"\n", PoMode::Gettext, "x", "y", UnitStatus::Translated, nullptr, "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Units read = units_of(c.text, OpenOptions{.mode = c.mode});
        ASSERT_EQ(read.units.size(), 1u);
        const UnitData& unit = read.units[0].unit;
        EXPECT_EQ(unit.source, c.source);
        EXPECT_EQ(unit.target, c.target);
        EXPECT_EQ(unit.status, c.status);
        EXPECT_EQ(unit.plural, std::nullopt);
        const std::string* flags = unit.extensions.find("flags");
        // When "fuzzy" was the sole flag, the extension is missing altogether, not empty, so
        // presence is compared before the text.
        EXPECT_EQ(flags != nullptr, c.flags != nullptr);
        if (flags && c.flags) {
            EXPECT_EQ(*flags, c.flags);
        }
        EXPECT_EQ(*unit.extensions.find("po_msgid"), c.msgid);
    }
}

TEST(PoUnits, PluralEntryWithoutFormsGivesIndexZeroOnly) {
    Units read = units_of("msgid \"x\"\nmsgid_plural \"xs\"\n");
    ASSERT_EQ(read.units.size(), 1u);
    ASSERT_TRUE(read.units[0].unit.plural);
    EXPECT_EQ(*read.units[0].unit.extensions.find("gettext_index"), "0");
}

TEST(PoUnits, PluralEntryRunsAcrossBatchesInOrder) {
    auto input = open_ok(
        "msgid \"x\"\nmsgid_plural \"xs\"\nmsgstr[0] \"a\"\nmsgstr[1] \"b\"\nmsgstr[2] \"c\"\n\nmsgid \"later\"\n");
    std::vector<std::string> ids;
    // With one unit to a batch, the first three calls stop inside or just after the plural entry
    // and the next must resume there. The end is reported together with the last unit, not by a
    // further empty batch.
    for (int call = 0; call < 4; ++call) {
        PoUnitBatch batch = read_po_units(*input, 1);
        ASSERT_FALSE(batch.error);
        ASSERT_EQ(batch.units.size(), 1u);
        ids.push_back(batch.units[0].unit_id);
        EXPECT_EQ(batch.exhausted, call == 3);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"x", "x[1]", "x[2]", "later"}));
    EXPECT_TRUE(read_po_units(*input, 1).exhausted);
    // At the end even a request for no units reports exhaustion.
    EXPECT_TRUE(read_po_units(*input, 0).exhausted);
}

TEST(PoUnits, PluralIdentifiersAreUniqueToo) {
    Units read = units_of("msgid \"x[1]\"\n\nmsgid \"x\"\nmsgid_plural \"xs\"\nmsgstr[1] \"b\"\n\n"
                          "msgid \"x\"\nmsgid_plural \"xs\"\nmsgstr[1] \"b\"\n");
    // Form 1 of the second entry wants "x[1]", which the first entry holds, and becomes "x[1]#2".
    // The third entry first settles its own identifier as "x#2", and its form builds on that,
    // giving "x#2[1]".
    EXPECT_EQ(unit_ids(read.units), (std::vector<std::string>{"x[1]", "x", "x[1]#2", "x#2", "x#2[1]"}));
}

TEST(PoUnits, ErrorKeepsEarlierUnitsOfTheBatch) {
    auto input = open_ok("msgid \"a\"\n\nmsgid \"b\"\n\nmsgid \"c\" x\n");
    PoUnitBatch batch = read_po_units(*input, 10);
    EXPECT_EQ(unit_ids(batch.units), (std::vector<std::string>{"a", "b"}));
    ASSERT_TRUE(batch.error);
    // The broken literal is on the fifth line, blank lines included, and is quoted with its quotes
    // escaped. The two entries before it are delivered in the same batch as the error.
    EXPECT_EQ(batch.error->display_text(), "t.po:5: invalid PO string literal: \"\\\"c\\\" x\"");
}

TEST(PoUnits, EntryExpandingPastTheUnitLimitFailsBeforeBuildingAnything) {
    // Many plural forms of a long msgid: each unit would copy it.
    std::string forms = "\n\n# c\nmsgid \"" + std::string(100'000, 'm') + "\"\nmsgid_plural \"p\"\n";
    // 3000 forms with a 100,000-byte msgid each come to 300,000,000 bytes, above the limit of
    // 268,435,456.
    for (int i = 0; i < 3000; ++i) forms += "msgstr[" + std::to_string(i) + "] \"\"\n";
    Units read = units_of("msgid \"ok\"\n" + forms);
    EXPECT_EQ(unit_ids(read.units), std::vector<std::string>{"ok"});
    EXPECT_EQ(read.error, "t.po:4: PO entry expands to more than 268435456 bytes of units");

    // A long msgctxt that every extracted comment would carry.
    std::string comments = "msgctxt \"\"\n";
    // The literals join into a msgctxt of 4,000,000 bytes; carried by 100 extracted comments, that
    // makes 400,000,000.
    for (int i = 0; i < 4; ++i) comments += "\"" + std::string(1'000'000, 'c') + "\"\n";
    for (int i = 0; i < 100; ++i) comments += "#.\n";
    read = units_of(comments + "msgid \"a\"\n");
    EXPECT_EQ(read.error, "t.po:1: PO entry expands to more than 268435456 bytes of units");
    EXPECT_TRUE(read.units.empty());

    // Below the limit the same shapes read.
    read = units_of("msgctxt \"" + std::string(1'000'000, 'c') + "\"\n#.\n#.\nmsgid \"a\"\n");
    EXPECT_FALSE(read.error);
    EXPECT_EQ(read.units.at(0).unit.comments.size(), 2u);
}

TEST(PoUnits, EstimateTracksWhatTheBuiltUnitsCount) {
    const std::string big(5000, 'b');
    const std::string shapes[] = {
        "msgctxt \"" + big + "\"\n#. " + big + "\n#. e\n# " + big + "\nmsgid \"" + big + "\"\nmsgstr \"" + big + "\"\n",
        "#: a.c:1 " + big + "\n#, c-format\n#| " + big + "\nmsgid \"" + big + "\"\nmsgid_plural \"" + big +
            "\"\nmsgstr[0] \"" + big + "\"\nmsgstr[1] \"" + big + "\"\nmsgstr[7] \"x\"\n",
    };
    for (const std::string& text : shapes) {
        auto input = open_ok(text);
        // Opening already reads ahead to the first entry and holds it, so the estimate can be
        // taken from it before the units are read.
        ASSERT_TRUE(input && input->held_entry);
        const std::uint64_t estimate = estimate_po_entry_units_size(*input->held_entry, 5000);
        std::uint64_t built = 0;
        for (const KeyedUnit& unit : read_all_units(*input).units) built += po_unit_delivery_size(unit);
        // The estimate may be off in either direction, but by less than a factor of two.
        EXPECT_GT(estimate, built / 2);
        EXPECT_LT(estimate, built * 2);
    }
}

TEST(PoUnits, BatchesEndOnceTheirEstimateReachesTheMemoryLimit) {
    // Units of about 0.6 MiB each, native and host objects together, and a
    // plural entry among them.
    const std::string big(100'000, 'b');
    std::string text;
    // The number in front keeps the msgids distinct, so no identifier gets a "#" suffix. Entry 20
    // has two forms, which makes 61 units from 60 entries.
    for (int i = 0; i < 60; ++i) {
        text += "# " + big + "\nmsgid \"" + std::to_string(i) + big + "\"\n";
        if (i == 20) text += "msgid_plural \"p\"\nmsgstr[0] \"" + big + "\"\nmsgstr[1] \"" + big + "\"\n";
        text += "\n";
    }
    auto input = open_ok(text);
    ASSERT_TRUE(input);
    std::vector<std::string> ids;
    std::size_t batches = 0;
    for (PoUnitBatch batch; !batch.exhausted; ++batches) {
        // The count asked for is far above 61, so memory is what ends the batches before the last.
        batch = read_po_units(*input, 16'384);
        ASSERT_FALSE(batch.error) << batch.error->display_text();
        std::uint64_t total = 0;
        for (const KeyedUnit& unit : batch.units) {
            // Only the unit that reaches the limit ends a batch.
            EXPECT_LT(total, kBatchMemoryLimit);
            total += po_unit_delivery_size(unit);
            ids.push_back(unit.unit_id);
        }
        // The batch reports the exact sum of its units' delivery sizes, not a rough figure.
        EXPECT_EQ(batch.estimate, total);
        if (!batch.exhausted) {
            EXPECT_GE(total, kBatchMemoryLimit);
        }
    }
    EXPECT_EQ(ids.size(), 61u);
    // Units 0 to 20 are the first units of entries 0 to 20, so unit 21 is the second form of entry
    // 20.
    EXPECT_EQ(ids[21], "20" + big + "[1]");
    EXPECT_GE(batches, 3u);
}

TEST(PoUnits, RegistryFailureDeliversNothingOfTheFailingEntry) {
    // The temporary directory doesn't exist, so creating a file there must fail.
    registry::testing::ScopedTmpdir tmpdir("/nonexistent-zarno-dir/sub");
    std::string text;
    // The loop writes 16,383 single entries, one fewer than the batch asks for, so the first form
    // of the plural entry would just fill the batch.
    for (int i = 0; i + 1 < 16'384; ++i) text += "msgid \"u" + std::to_string(i) + "\"\n\n";
    text += "msgid \"x\"\nmsgid_plural \"xs\"\nmsgstr[0] \"a\"\nmsgstr[1] \"b\"\n";
    Units read = units_of(text, {}, 16'384);
    // A count of 16,384 would mean that the first form got out although its entry failed.
    EXPECT_EQ(read.units.size(), 16'383u);
    ASSERT_TRUE(read.error);
    // System error 2 means no such file or directory, which ties the failure to the missing
    // temporary directory.
    EXPECT_TRUE(read.error->ends_with(" (os error 2)")) << *read.error;
}

TEST(PoUnits, EntryTextsForMode) {
    PoEntry plural;
    plural.msgid = "x";
    plural.msgid_plural = "xs";
    plural.msgstr = "ignored";
    plural.msgstr_forms = {{1, "f1"}};
    PoEntry single;
    single.msgid = "x";
    single.msgstr = "y";
    using Texts = std::pair<std::string, std::optional<std::string>>;
    // A plural entry's plain msgstr is not used, so form 0 has no target even though msgstr is
    // set.
    EXPECT_EQ(po_entry_texts_for_mode(plural, 0, PoMode::Gettext), (Texts{"x", std::nullopt}));
    EXPECT_EQ(po_entry_texts_for_mode(plural, 1, PoMode::Gettext), (Texts{"xs", "f1"}));
    EXPECT_EQ(po_entry_texts_for_mode(plural, 1, PoMode::TargetAsSource), (Texts{"f1", std::nullopt}));
    // Form 2 doesn't exist, so the source falls back to the msgid_plural.
    EXPECT_EQ(po_entry_texts_for_mode(plural, 2, PoMode::TargetAsSource), (Texts{"xs", std::nullopt}));
    // Index 0 reads the msgid, every other the msgid_plural, whatever the entry.
    EXPECT_EQ(po_entry_texts_for_mode(single, 3, PoMode::Gettext), (Texts{"", "y"}));
    // In Auto mode the msgstr is not taken as a target, although the entry has one.
    EXPECT_EQ(po_entry_texts_for_mode(single, 0, PoMode::Auto), (Texts{"x", std::nullopt}));
    // Index 0 is put in front though the entry has form 1 alone; a single entry has just index 0.
    EXPECT_EQ(po_plural_indices(plural), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(po_plural_indices(single), (std::vector<std::uint32_t>{0}));
}

}  // namespace
}  // namespace zarno::po
