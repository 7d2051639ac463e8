/*
 * Checks how a unit's data becomes the flat unit that an XLIFF or TMX export writes, and when it
 * must be refused because the format would lose something. Most tests start from a small valid
 * unit, change it, convert it against a header and compare a one-line text of the result. The
 * header's target locale matters throughout: it decides which target entry becomes the unit's own
 * target and which stay as pairs. The last tests cover the steps after conversion: the character
 * checks, the data type, and the batch export that stops at the first unit it cannot write.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "interchange/export_unit.hpp"
#include "native/interchange/writer_fixture.hpp"

namespace zarno::interchange {
namespace {

using testing::header_of;

// The smallest unit that both formats accept, so a test that changes one thing knows what caused a
// different result.
UnitData plain_unit() {
    UnitData data;
    data.source = "s";
    data.target = "t";
    data.status = UnitStatus::Translated;
    return data;
}

// The status defaults to Unknown, which conversion treats as "none stated": the unit's own status
// is then used. A text of nullopt is an entry without a translation, unlike an empty string.
TargetEntry entry(std::string locale, std::optional<std::string> text, UnitStatus status = UnitStatus::Unknown) {
    TargetEntry target;
    target.locale = std::move(locale);
    target.text = std::move(text);
    target.status = status;
    return target;
}

// "target|status|locale=text,...|metadata sorted", or "refused".
std::string converted(UnitData data, const ReaderHeader& header, bool xliff, std::string id = "id") {
    // Both arguments were taken by value and are moved on, so a caller can convert the same unit
    // several times.
    auto unit = interchange_unit_from_data(std::move(id), std::move(data), header, xliff);
    if (!unit) return "refused";
    // "-" marks a missing target, which keeps it apart from an empty one. The plain unit gives
    // "t|translated||unit_id=id": no pairs stand between the second and third bar, and each
    // metadata item brings its own bar.
    std::string out = (unit->target ? *unit->target : "-") + "|" + unit->status + "|";
    for (const InterchangeTarget& pair : unit->targets) out += pair.locale + "=" + pair.text + ",";
    std::vector<std::string> metadata;
    for (const auto& [key, value] : unit->metadata) metadata.push_back(key + "=" + value.str());
    // Sorted so that the expected strings do not depend on the order in which the metadata is
    // stored.
    std::sort(metadata.begin(), metadata.end());
    for (const std::string& item : metadata) out += "|" + item;
    return out;
}

// Each case makes one change to the plain unit and names the format it is converted for. Some
// rules hold for one format only: contexts are refused in TMX but dropped in XLIFF.
TEST(ExportUnit, EachRuleRefuses) {
    struct Case {
        const char* rule;
        bool xliff;
        std::function<void(UnitData&)> change;
    };
    // The returned function keeps its own copies of the parts, as it is called long after this one
    // has returned. The four members are source tags, target tags, source parts and target parts.
    const auto with_tags = [](std::vector<SegmentPart> source, std::vector<SegmentPart> target) {
        return [source, target](UnitData& data) {
            data.tags = UnitTags{{}, {}, source, target};
        };
    };
    // Parts must spell the text they belong to: "x" does not spell the source "s", and "t" with
    // "!" goes beyond the target "t". In TMX the mere presence of tags refuses the unit, even when
    // all four lists are empty.
    const std::vector<Case> cases = {
        {"tags in TMX", false, with_tags({}, {})},
        {"a source tag", true, [](UnitData& data) { data.tags = UnitTags{{InlineTag{}}, {}, {}, {}}; }},
        {"a target tag", true, [](UnitData& data) { data.tags = UnitTags{{}, {InlineTag{}}, {}, {}}; }},
        {"a code part", true, with_tags({SegmentPart::text("s"), SegmentPart::code("k")}, {})},
        {"source parts spell another text", true, with_tags({SegmentPart::text("x")}, {})},
        {"target parts beyond the target", true, with_tags({}, {SegmentPart::text("t"), SegmentPart::text("!")})},
        {"target parts without a target", true,
         [](UnitData& data) {
             // The one part is empty and would spell an empty target, but without a target there
             // is nothing for it to match.
             data.target.reset();
             data.tags = UnitTags{{}, {}, {}, {SegmentPart::text("")}};
         }},
        {"plural", true, [](UnitData& data) { data.plural = UnitPlural{}; }},
        {"usage count 0", true, [](UnitData& data) { data.meta.usage_count = 0; }},
        {"empty last_used", false, [](UnitData& data) { data.meta.last_used = ""; }},
        {"meta extension", true, [](UnitData& data) { data.meta.extensions.append("k", "v"); }},
        {"comment", false, [](UnitData& data) { data.comments.push_back(UnitComment{}); }},
        {"previous context in TMX", false, [](UnitData& data) { data.previous_context = UnitContext{}; }},
        {"next context in TMX", false, [](UnitData& data) { data.next_context = UnitContext{}; }},
        {"carried property", true, [](UnitData& data) { data.extensions.append("property.", "v"); }},
        {"carried property in TMX", false, [](UnitData& data) { data.extensions.append("property.x-a", "v"); }},
        {"entry with tags", false, [](UnitData& data) {
             // TMX accepts a further locale such as "fr" as a pair, so it is the tag set, though
             // empty, that refuses the unit.
             data.targets.push_back(entry("fr", "f"));
             data.targets.back().tags = TargetTagSet{};
         }},
        {"entry with a tag", true, [](UnitData& data) {
             // The entry has the header's locale and its parts spell its text, which leaves the
             // inline tag as the only reason to refuse it.
             data.targets.push_back(entry("de", "t"));
             data.targets.back().tags = TargetTagSet{{InlineTag{}}, {SegmentPart::text("t")}};
         }},
        {"entry parts beyond its text", true, [](UnitData& data) {
             // The first part already spells the whole text; the code part after it is what cannot
             // be kept.
             data.targets.push_back(entry("de", "t"));
             data.targets.back().tags = TargetTagSet{{}, {SegmentPart::text("t"), SegmentPart::code("k")}};
         }},
        {"entry with plural", true, [](UnitData& data) {
             data.targets.push_back(entry("fr", "f"));
             data.targets.back().plural = UnitPlural{};
         }},
        {"entry with meta", true, [](UnitData& data) {
             data.targets.push_back(entry("fr", "f"));
             data.targets.back().meta.max_length = 0;
         }},
        {"entry with comment", false, [](UnitData& data) {
             data.targets.push_back(entry("fr", "f"));
             data.targets.back().comments.push_back(UnitComment{});
         }},
        {"entry with extension", true, [](UnitData& data) {
             data.targets.push_back(entry("de", "f"));
             data.targets.back().extensions.append("k", "v");
         }},
    };
    const ReaderHeader header = header_of("en", "de");
    for (const Case& c : cases) {
        UnitData data = plain_unit();
        c.change(data);
        EXPECT_EQ(converted(std::move(data), header, c.xliff), "refused") << c.rule;
    }
    // Without a header target locale, XLIFF takes no target entries at all.
    UnitData lone = plain_unit();
    lone.targets.push_back(entry("de", "d"));
    EXPECT_EQ(converted(lone, header_of("en", std::nullopt), true), "refused");
    // TMX has room for both: the unit's own target stays, and the entry is written as a pair under
    // its locale.
    EXPECT_EQ(converted(lone, header_of("en", std::nullopt), false), "t|translated|de=d,|unit_id=id");
}

TEST(ExportUnit, WhatPasses) {
    const ReaderHeader header = header_of("en", "de");
    // Plain-text tags are dropped in XLIFF; an empty source part list passes.
    UnitData tagged = plain_unit();
    // The parts are joined before they are compared: "" and "s" together spell the source "s".
    tagged.tags = UnitTags{{}, {}, {SegmentPart::text(""), SegmentPart::text("s")}, {SegmentPart::text("t")}};
    EXPECT_EQ(converted(tagged, header, true), "t|translated||unit_id=id");
    // An empty list passes although it does not spell "s": it means that no parts were recorded.
    tagged.tags = UnitTags{};
    EXPECT_EQ(converted(tagged, header, true), "t|translated||unit_id=id");
    // So are a target entry's.
    tagged.targets.push_back(entry("de", "t"));
    // The entry has the header's locale, so in XLIFF it appears as the unit's target and leaves no
    // pair behind.
    tagged.targets.back().tags = TargetTagSet{{}, {SegmentPart::text("t")}};
    EXPECT_EQ(converted(tagged, header, true), "t|translated||unit_id=id");
    // Contexts are dropped in XLIFF; "property" alone is no carried property.
    UnitData context = plain_unit();
    context.previous_context = UnitContext{};
    // The refused keys begin with "property." including the dot, so this one is kept as ordinary
    // metadata.
    context.extensions.append("property", "p");
    EXPECT_EQ(converted(context, header, true), "t|translated||property=p|unit_id=id");
    // An extension "unit_id" stays as recorded; a later duplicate wins.
    UnitData recorded = plain_unit();
    recorded.extensions.append("unit_id", "first");
    recorded.extensions.append("segment_id", "");
    // The last record "orig" wins over "first" and also over the id "id" passed to the conversion.
    // An extension with an empty value, like segment_id, is kept.
    recorded.extensions.append("unit_id", "orig");
    EXPECT_EQ(converted(recorded, header, false), "t|translated||segment_id=|unit_id=orig");
}

// The unit has no target of its own here, so one of its entries has to supply it. An entry in the
// header's locale or another spelling of it qualifies, and so does the only entry of the same
// language; "de-AT" and "de-CH" for "de" leave no single choice. Any other entry with a non-empty
// text refuses the unit.
TEST(ExportUnit, XliffCandidate) {
    struct Case {
        const char* name;
        std::optional<std::string> header_target;
        std::vector<TargetEntry> targets;
        std::string expected;  // "refused": the unit holds a translation XLIFF cannot place
    };
    // The status comes from the chosen entry even when that has no text, which gives "-|new". Only
    // Unknown falls back to the unit's Translated, as in "x|translated".
    const std::vector<Case> cases = {
        {"the header's locale", "de", {entry("de", "d", UnitStatus::Approved)}, "d|approved"},
        {"another spelling of it", "de-DE", {entry("de_de", "x")}, "x|translated"},
        {"the one locale of its language", "de", {entry("de-AT", "a", UnitStatus::Reviewed)}, "a|reviewed"},
        {"matching entry without text", "de", {entry("de", std::nullopt, UnitStatus::New)}, "-|new"},
        {"unknown candidate status keeps the unit's", "de", {entry("de", "d")}, "d|translated"},
        {"an empty text of another locale loses nothing", "de", {entry("de", "d"), entry("fr", "")}, "d|translated"},
        // One translation per locale: the last of two spellings.
        {"two spellings of the locale", "de-DE", {entry("de-DE", "1"), entry("de_de", "2", UnitStatus::Reviewed)},
         "2|reviewed"},
        // A translation in another language has no place in this file.
        {"lone entry of another locale", "de", {entry("fr", "f", UnitStatus::Reviewed)}, "refused"},
        {"beside the header's locale", "de", {entry("fr", "f", UnitStatus::New), entry("de", "d")}, "refused"},
        {"two locales of the language", "de", {entry("de-AT", "a"), entry("de-CH", "c")}, "refused"},
    };
    for (const Case& c : cases) {
        UnitData data = plain_unit();
        data.target.reset();
        data.targets = c.targets;
        // The pair section is always empty: an XLIFF unit carries its one translation as the
        // target.
        const std::string expected = c.expected == "refused" ? c.expected : c.expected + "||unit_id=id";
        EXPECT_EQ(converted(data, header_of("en", c.header_target), true), expected) << c.name;
    }
}

// The unit's own target is its translation in the document's locale (a
// host's edit of the answering entry), with the unit's status; the entry
// that answers stands for it only without one. TMX writes one translation
// per locale: the edited entry under its own locale only where that is no
// spelling of the document's.
TEST(ExportUnit, OwnTargetSupersedesTheAnsweringEntry) {
    struct Case {
        const char* name;
        std::optional<std::string> header_target;
        std::vector<TargetEntry> targets;
        std::string xliff;
        std::string tmx;
    };
    // With "de-DE" as the document's locale, "de_de" is a spelling of it and gives way to the own
    // target "t", but "de" is a locale of its own and stays in TMX as "de=old". An entry that
    // already has the text "t" is written once, as a pair, and the target becomes "-". Entries in
    // "fr" stay as pairs in TMX and refuse the unit in XLIFF.
    const std::vector<Case> cases = {
        {"edited entry of the locale", "de-DE", {entry("de-DE", "old", UnitStatus::Approved)}, "t|translated",
         "t|translated|"},
        {"edited entry of another spelling", "de-DE", {entry("de_de", "old", UnitStatus::Approved)}, "t|translated",
         "t|translated|"},
        {"edited entry of the language alone", "de-DE", {entry("de", "old"), entry("fr", "f")}, "refused",
         "t|translated|de=old,fr=f,"},
        {"entry without text", "de", {entry("de", std::nullopt, UnitStatus::New)}, "t|translated", "t|translated|"},
        {"entry as it stands", "de-DE", {entry("de", "t", UnitStatus::Approved)}, "t|translated", "-|translated|de=t,"},
        {"two spellings, one edit", "de-DE", {entry("de-DE", "1"), entry("fr", "f"), entry("de_de", "2")}, "refused",
         "t|translated|fr=f,"},
        {"no entry answers", "de", {entry("fr", "f")}, "refused", "t|translated|fr=f,"},
        {"edited entry of no stated locale", "de", {entry("", "old", UnitStatus::Approved)}, "t|translated",
         "t|translated|"},
    };
    for (const Case& c : cases) {
        UnitData data = plain_unit();
        data.targets = c.targets;
        const ReaderHeader header = header_of("en", c.header_target);
        // The XLIFF column stops before the empty pair section and so needs two bars; the TMX
        // column already includes that section and needs one.
        const std::string xliff = c.xliff == "refused" ? c.xliff : c.xliff + "||unit_id=id";
        EXPECT_EQ(converted(data, header, true), xliff) << c.name;
        EXPECT_EQ(converted(data, header, false), c.tmx + "|unit_id=id") << c.name;
    }
}

TEST(ExportUnit, TmxPairs) {
    UnitData data = plain_unit();
    data.status = UnitStatus::Unknown;
    data.target.reset();
    // The entry without text gives no pair, while the empty "fr" text does. The approved status
    // comes from the "de" entry, which answers the header's locale, as the unit's own status is
    // Unknown.
    data.targets = {entry("fr", ""), entry("it", std::nullopt), entry("de", "d", UnitStatus::Approved)};
    EXPECT_EQ(converted(data, header_of("en", "de"), false), "-|approved|fr=,de=d,|unit_id=id");
    // One per locale, the last of each; an empty text is a text.
    data.targets = {entry("de-DE", "1"), entry("fr", ""), entry("de_de", "2"), entry("fr", "F")};
    // A repeated locale keeps the place of its last entry: "de-DE" and the first "fr" go, and
    // "de_de=2" then "fr=F" remain, the locale as that last entry spells it.
    EXPECT_EQ(converted(data, header_of("en", std::nullopt), false), "-|unknown|de_de=2,fr=F,|unit_id=id");
    // An entry of no stated locale answers the document's: its target there,
    // as in XLIFF. Without a document locale it has none to be written under.
    data.targets = {entry("fr", "f"), entry("", "x", UnitStatus::Approved)};
    EXPECT_EQ(converted(data, header_of("en", "de"), false), "x|approved|fr=f,|unit_id=id");
    EXPECT_EQ(converted(data, header_of("en", std::nullopt), false), "-|unknown|fr=f,=x,|unit_id=id");
    // Beside another translation of the document's locale it stands for
    // nothing: kept as it is (the writer refuses its empty locale), and so
    // is the other, in either order; the unit's own target supersedes both.
    data.targets = {entry("", "x"), entry("de_de", "d")};
    EXPECT_EQ(converted(data, header_of("en", "de-DE"), false), "-|unknown|=x,de_de=d,|unit_id=id");
    data.targets = {entry("de_de", "d"), entry("", "x")};
    EXPECT_EQ(converted(data, header_of("en", "de-DE"), false), "-|unknown|de_de=d,=x,|unit_id=id");
    data.target = "t";
    // The status stays Unknown: it belongs to the unit and is not taken from the entries that were
    // superseded.
    EXPECT_EQ(converted(data, header_of("en", "de-DE"), false), "t|unknown||unit_id=id");
}

TEST(ExportUnit, CharacterChecks) {
    InterchangeUnit unit = std::move(*interchange_unit_from_data("id", plain_unit(), header_of("en", "de"), false));
    // Characters that XML 1.0 allows: the three permitted control characters, U+FFFD just below
    // the two forbidden values, and one beyond the 16-bit range, which takes four bytes in UTF-8.
    unit.targets = {{"fr", "\t\n\r \xEF\xBF\xBD \xF0\x9F\x98\x80"}};
    EXPECT_TRUE(check_unit_xml_chars(unit));
    // One forbidden character in each place that is checked, including the locale of a pair and
    // the key of a metadata item. Strings holding a NUL are given their length, since a plain
    // literal would end at it.
    const std::vector<std::function<void(InterchangeUnit&)>> faults = {
        [](InterchangeUnit& u) { u.unit_id = std::string("a\0b", 3); },
        [](InterchangeUnit& u) { u.source = "\x0B"; },
        [](InterchangeUnit& u) { u.target = "\xEF\xBF\xBE"; },
        [](InterchangeUnit& u) { u.targets[0].locale = "\x01"; },
        [](InterchangeUnit& u) { u.targets[0].text = "\x1F"; },
        [](InterchangeUnit& u) { u.metadata.insert_or_assign(std::string("k\0", 2), "v"); },
        [](InterchangeUnit& u) { u.metadata.insert_or_assign("k", std::string("\0", 1)); },
    };
    for (std::size_t i = 0; i < faults.size(); ++i) {
        // Each fault goes into a fresh copy, so a failed check can only come from that one field
        // and not from an earlier round.
        InterchangeUnit faulty = testing::copy_of(unit);
        faults[i](faulty);
        EXPECT_FALSE(check_unit_xml_chars(faulty)) << i;
    }

    const ReaderHeader header = header_of("en", "de", {{"k", "v"}});
    EXPECT_TRUE(check_header_xml_chars(header));
    // The same for the header. The list of target locales is given a good first entry, so the
    // check has to look beyond it.
    const std::vector<std::function<void(ReaderHeader&)>> header_faults = {
        [](ReaderHeader& h) { h.source_locale = "\x01"; },
        [](ReaderHeader& h) { h.target_locale = "\x01"; },
        [](ReaderHeader& h) { h.version = "\x01"; },
        [](ReaderHeader& h) { h.export_origin = "\x01"; },
        [](ReaderHeader& h) { h.export_timestamp = "\x01"; },
        [](ReaderHeader& h) { h.target_locales = {"de", "\x01"}; },
        [](ReaderHeader& h) { h.extensions.insert_or_assign("\x01", "v"); },
        [](ReaderHeader& h) { h.extensions.insert_or_assign("k", "\xEF\xBF\xBF"); },
    };
    for (std::size_t i = 0; i < header_faults.size(); ++i) {
        ReaderHeader faulty = header;
        header_faults[i](faulty);
        EXPECT_FALSE(check_header_xml_chars(faulty)) << i;
    }
    // Fields the exports do not write are not examined.
    ReaderHeader languages = header;
    languages.source_language = "\x01";
    languages.target_languages = {"\x01"};
    EXPECT_TRUE(check_header_xml_chars(languages));
}

TEST(ExportUnit, OfficeDocumentAndDataType) {
    for (const auto& [value, office] : std::vector<std::pair<std::string, bool>>{
             {"docx", true}, {"pptx", true}, {"xlsx", false}, {"DOCX", false}, {"", false}}) {
        // The format name is matched exactly, so "DOCX" does not count, and of the names tried
        // only "docx" and "pptx" do.
        EXPECT_EQ(is_office_document(header_of("en", "de", {{"input_format", value}})), office) << value;
    }
    EXPECT_FALSE(is_office_document(header_of("en", "de")));
    ExtensionList extensions;
    EXPECT_EQ(data_type_or_default(find_data_type_extension(extensions)), "plaintext");
    extensions.append("data_type", "");
    extensions.append("data_type", "html");
    // The first record wins here, unlike the metadata, where the last does. An empty value that
    // was recorded is kept; the default is only for a missing one.
    EXPECT_EQ(data_type_or_default(find_data_type_extension(extensions)), "");
}

TEST(ExportUnit, BatchStopsAtTheFirstUnitItCannotWrite) {
    testing::SinkLog log;
    const ReaderHeader header = header_of("en", "de");
    auto writer = write_interchange_header(testing::output_to(log), InterchangeFormat::Xliff, header, "plaintext");
    ASSERT_TRUE(writer);
    UnitData commented = plain_unit();
    // This unit is refused by the conversion itself, as comments cannot be written.
    commented.comments.push_back(UnitComment{});
    UnitData nul = plain_unit();
    // This one has nothing the conversion refuses and is stopped by its forbidden character
    // instead, so both ways of stopping are covered.
    nul.source = std::string("\0", 1);
    for (UnitData& stopper : std::vector<UnitData>{commented, nul}) {
        std::vector<KeyedUnit> batch = {{"a", plain_unit()}, {"b", stopper}, {"c", plain_unit()}};
        auto outcome = export_unit_items(*writer, batch, header, true);
        ASSERT_TRUE(outcome);
        // Only "a" is written: "b" stops the batch and "c" is not tried. This is a normal outcome
        // and not an error, with more set to false to tell the caller to end. The batch is emptied
        // all the same, so the units left over cannot be taken from it again.
        EXPECT_EQ(outcome->count, 1u);
        EXPECT_FALSE(outcome->more);
        EXPECT_TRUE(batch.empty());
    }
    // The same writer is still usable after the two stopped batches, and a batch written in full
    // reports that more may follow.
    std::vector<KeyedUnit> batch = {{"d", plain_unit()}, {"e", plain_unit()}};
    auto outcome = export_unit_items(*writer, batch, header, true);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->count, 2u);
    EXPECT_TRUE(outcome->more);
}

}  // namespace
}  // namespace zarno::interchange
