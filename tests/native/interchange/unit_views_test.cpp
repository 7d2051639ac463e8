// What the data and row views make of interchange units: keyed units from
// plain and assembled units, which rows a unit gives, and their values.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interchange/keyed_unit.hpp"
#include "interchange/row_matching.hpp"
#include "native/interchange/interchange_fixture.hpp"

namespace zarno::interchange {
namespace {

using testing::extension_text;

// Builds a fresh unit on each call, since conversion takes it over by move. The expectations lean
// on its details: a lower-case locale with an underscore, one empty and one filled target, and one
// metadata key marked as a unit note, which conversion drops.
InterchangeUnit plain_unit() {
    InterchangeUnit unit;
    unit.unit_id = "u";
    unit.source = "s";
    unit.status = "translated";
    unit.metadata.insert_or_assign("resource", "r");
    unit.metadata.insert_or_assign("__zarno_native_xliff_unit_note.0", "n");
    unit.targets = {{"de_de", ""}, {"fr", "f"}};
    return unit;
}

TEST(KeyedUnit, PlainUnits) {
    const KeyedUnit xliff = interchange_unit_to_keyed_unit(plain_unit(), InterchangeFormat::Xliff, "dom").keyed;
    EXPECT_EQ(xliff.unit_id, "u");
    EXPECT_EQ(xliff.unit.source, "s");
    EXPECT_EQ(xliff.unit.status, UnitStatus::Translated);
    ASSERT_EQ(xliff.unit.targets.size(), 2u);
    EXPECT_EQ(xliff.unit.targets[0].locale, "de-DE");  // as assembled units and the header have it
    // Under Xliff an empty target is still a text, "", and takes the unit's status. The Tmx case
    // below turns the same target into no text at all with status Unknown, so the format decides
    // what emptiness means.
    EXPECT_EQ(xliff.unit.targets[0].text, "");
    EXPECT_EQ(xliff.unit.targets[0].status, UnitStatus::Translated);
    EXPECT_EQ(xliff.unit.extensions.size(), 3u);  // resource, unit_id, domain; no unit notes
    EXPECT_EQ(*xliff.unit.extensions.find("unit_id"), "u");
    EXPECT_EQ(*xliff.unit.extensions.find("domain"), "dom");

    const KeyedUnit tmx = interchange_unit_to_keyed_unit(plain_unit(), InterchangeFormat::Tmx, "").keyed;
    EXPECT_FALSE(tmx.unit.targets[0].text);
    EXPECT_EQ(tmx.unit.targets[0].status, UnitStatus::Unknown);
    EXPECT_EQ(tmx.unit.targets[1].text, "f");
    // An empty domain argument adds no "domain" extension, rather than one with an empty value.
    EXPECT_FALSE(tmx.unit.extensions.find("domain"));

    InterchangeUnit plural = plain_unit();
    // Status names are matched with their case: "translated" is known, "Translated" ends as
    // Unknown.
    plural.status = "Translated";
    // A "unit_id" already in the metadata wins over the unit's own id "u".
    plural.metadata.insert_or_assign("unit_id", "written");
    plural.metadata.insert_or_assign("gettext_index", "1");
    // In the converted unit this value becomes the plural's variant.
    plural.metadata.insert_or_assign("po_msgid_plural", "ps");
    const KeyedUnit family = interchange_unit_to_keyed_unit(std::move(plural), InterchangeFormat::Xliff, {}).keyed;
    EXPECT_EQ(family.unit.status, UnitStatus::Unknown);
    EXPECT_EQ(*family.unit.extensions.find("unit_id"), "written");
    ASSERT_TRUE(family.unit.plural);
    EXPECT_EQ(family.unit.plural->variant, "ps");
}

TEST(KeyedUnit, AssembledUnitsTakeTheMetadata) {
    InterchangeUnit unit = plain_unit();
    // With this flag and `data` set, the content comes from `data`: the source ends as
    // "assembled", not the "s" of the plain unit. The metadata is then merged into the extensions
    // of `data`.
    unit.has_semantic_data = true;
    unit.data = std::make_unique<UnitData>();
    unit.data->source = "assembled";
    unit.data->extensions.append("xliff.file.x", "");
    unit.data->extensions.append("resource", "old");
    unit.data->extensions.append("gettext_index", "2");
    // The place's second member is a position in the extension list, so 0 stands for
    // "xliff.file.x" and, in the next place, 1 for "resource". Merging must keep these positions
    // valid or drop the place.
    unit.shared_texts.push_back(SharedTextPlace{SharedTextPlace::Field::Extension, 0, 0,
                                                std::make_shared<const std::string>("long")});
    unit.shared_texts.push_back(SharedTextPlace{SharedTextPlace::Field::Extension, 1, 0,
                                                std::make_shared<const std::string>("replaced")});
    unit.metadata.insert_or_assign("po_msgid_plural", "ps");
    const SharedKeyedUnit keyed = interchange_unit_to_keyed_unit(std::move(unit), InterchangeFormat::Xliff, {});
    EXPECT_EQ(keyed.keyed.unit.source, "assembled");
    // Three extensions come from `data`; "po_msgid_plural" and "unit_id" are added. "resource" is
    // overwritten where it stands, at position 1, and the unit note and the empty domain add
    // nothing.
    ASSERT_EQ(keyed.keyed.unit.extensions.size(), 5u);
    EXPECT_EQ(keyed.keyed.unit.extensions.pairs[1], (std::pair<std::string, std::string>("resource", "r")));
    // The replaced value no longer stands for a shared text.
    ASSERT_EQ(keyed.shared.size(), 1u);
    EXPECT_EQ(keyed.shared[0].index, 0u);
    ASSERT_TRUE(keyed.keyed.unit.plural);
    EXPECT_EQ(keyed.keyed.unit.plural->variant, "ps");
    // The gettext index is copied into the plural and also stays in the unit's list, as the count
    // of 5 above shows.
    EXPECT_EQ(keyed.keyed.unit.plural->extensions, (ExtensionList{{{"gettext_index", "2"}}}));
}

TEST(KeyedUnit, MetadataTakesTheFirstOfARepeatedKeyInALongList) {
    InterchangeUnit unit = plain_unit();
    unit.has_semantic_data = true;
    unit.data = std::make_unique<UnitData>();
    for (int i = 0; i < 100; ++i) unit.data->extensions.append("k" + std::to_string(i), "");
    // Writing to `pairs` directly makes the repeated key, at 70 and 90. The metadata value "r"
    // must go to the first one only, so 70 loses its shared text while 90 keeps both its empty
    // value and its shared text.
    unit.data->extensions.pairs[70].first = "resource";
    unit.data->extensions.pairs[90].first = "resource";
    unit.shared_texts.push_back(SharedTextPlace{SharedTextPlace::Field::Extension, 70, 0,
                                                std::make_shared<const std::string>("replaced")});
    unit.shared_texts.push_back(SharedTextPlace{SharedTextPlace::Field::Extension, 90, 0,
                                                std::make_shared<const std::string>("kept")});
    const SharedKeyedUnit keyed = interchange_unit_to_keyed_unit(std::move(unit), InterchangeFormat::Xliff, "d");
    const auto& pairs = keyed.keyed.unit.extensions.pairs;
    ASSERT_EQ(pairs.size(), 102u);  // unit_id and domain appended
    EXPECT_EQ(pairs[70].second, "r");
    EXPECT_EQ(pairs[90].second, "");
    ASSERT_EQ(keyed.shared.size(), 1u);
    EXPECT_EQ(keyed.shared[0].index, 90u);
    EXPECT_EQ(*keyed.keyed.unit.extensions.find("domain"), "d");
}

TEST(RowMatching, Locales) {
    struct Case {
        std::string candidate;
        std::string query;
        bool matches;
    };
    // Case is ignored and "-" equals "_". A query matches the whole candidate or a leading part
    // that ends at a separator: "fr" takes "fr_CA" but not "fra". The reverse fails, as "fr-fr"
    // does not take "fr". An empty query takes any candidate here, but an empty candidate matches
    // only an empty query.
    const Case cases[] = {
        {"fr", "fr", true},    {"FR", "fr", true},     {"fr-FR", "fr", true},   {"fr_CA", "fr", true},
        {"fra", "fr", false},  {"fr_FR", "fr-fr", true}, {"fr", "fr-fr", false}, {"FR-fr", "fr_FR", true},
        {"", "", true},        {"", "fr", false},      {"de", "", true},        {"-fr", "fr", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(row_locale_matches(c.candidate, c.query), c.matches) << c.candidate << " / " << c.query;
    }
}

// "locale:target" of each row.
std::vector<std::string> rows_of(const RowContext& context, const UnitData& unit) {
    std::vector<std::string> out;
    const KeyedUnit keyed{"u", unit};
    // Rows are chosen from `unit` but their values are read through `keyed`, so both must describe
    // the same unit.
    for (const RowChoice& row : choose_rows(context, unit)) {
        out.push_back(row.locale + ":" + row_value(context, keyed, row, RowField::Target));
    }
    return out;
}

TEST(RowMatching, RowsOfAUnit) {
    UnitData unit;
    unit.target = "own";
    TargetEntry de;
    de.locale = "de";
    de.text = "entry";
    unit.targets.push_back(de);
    ReaderHeader header;
    header.target_locale = "de";
    // The unit's own target stands for the header's locale, "de", so the entry with that same
    // locale gives no second row. Once the header locale is gone, the two can't be told to be the
    // same and both appear.
    EXPECT_EQ(rows_of(make_row_context(header, "", "de", ""), unit), (std::vector<std::string>{"de:own"}));
    header.target_locale.reset();
    EXPECT_EQ(rows_of(make_row_context(header, "", "de", ""), unit),
              (std::vector<std::string>{"de:own", "de:entry"}));
    // Without a header locale the unit's own target is taken for the query's.
    EXPECT_EQ(rows_of(make_row_context(header, "", "fr", ""), unit), (std::vector<std::string>{"fr:own"}));
    header.target_locale = "it";
    // The own target now counts as "it" and the entry is "de", so nothing answers a query for
    // "fr".
    EXPECT_TRUE(rows_of(make_row_context(header, "", "fr", ""), unit).empty());
    // Only a unit without any target gives the row without target, and only for an empty query.
    const UnitData bare;
    // The lone ":" is one row whose locale and target are both empty, not an empty list.
    EXPECT_EQ(rows_of(make_row_context(header, "", "", ""), bare), (std::vector<std::string>{":"}));
    EXPECT_TRUE(rows_of(make_row_context(header, "", "de", ""), bare).empty());
}

TEST(RowMatching, Values) {
    ReaderHeader header;
    header.source_locale = "en-US";
    header.source_language = "en";
    UnitData unit;
    unit.source = "s";
    unit.status = UnitStatus::Translated;
    unit.extensions.append("property.domain", "pd");
    unit.extensions.append("resource", "");
    unit.extensions.append("project", "");
    // The project is looked up past empty values: the entry's, the unit's and this first comment's
    // are all "", so the second comment's "unit-p" is the one found.
    unit.comments.push_back(UnitComment{"c", std::nullopt, CommentOrigin{std::nullopt, "", std::nullopt, {}}, {}, {}});
    unit.comments.push_back(UnitComment{"c", std::nullopt, CommentOrigin{std::nullopt, "unit-p", std::nullopt, {}}, {}, {}});
    TargetEntry entry;
    entry.locale = "fr-CA";
    entry.extensions.append("project", "");
    unit.targets.push_back(entry);
    const KeyedUnit keyed{"id", unit};

    const RowContext context = make_row_context(header, "", "", "");
    const std::vector<RowChoice> rows = choose_rows(context, unit);
    ASSERT_EQ(rows.size(), 1u);
    auto value = [&](RowField field) { return row_value(context, keyed, rows[0], field); };
    EXPECT_EQ(value(RowField::Status), "translated");  // the entry's unknown falls back
    EXPECT_EQ(value(RowField::Domain), "pd");
    EXPECT_EQ(value(RowField::Project), "unit-p");
    EXPECT_EQ(value(RowField::Resource), "");
    EXPECT_EQ(value(RowField::Target), "");
    EXPECT_EQ(value(RowField::SourceLocale), "en-US");
    EXPECT_EQ(value(RowField::SourceLanguage), "en");
    EXPECT_EQ(value(RowField::TargetLocale), "fr-CA");
    // Cut from the entry's locale at the separator: "fr-CA" gives "fr".
    EXPECT_EQ(value(RowField::TargetLanguage), "fr");
    EXPECT_EQ(value(RowField::UnitId), "id");
    // A domain given in the query goes before the unit's "property.domain".
    EXPECT_EQ(row_value(make_row_context(header, "PT_br", "", "arg"), keyed, rows[0], RowField::Domain), "arg");
    // The query's source locale goes before the header's "en" and is reduced to its lower-case
    // language: "PT_br" gives "pt".
    EXPECT_EQ(row_value(make_row_context(header, "PT_br", "", ""), keyed, rows[0], RowField::SourceLanguage), "pt");
    header.source_language.reset();
    // Without a header language the header's locale is cut instead, "en-US" to "en".
    EXPECT_EQ(row_value(make_row_context(header, "", "", ""), keyed, rows[0], RowField::SourceLanguage), "en");

    // A filled project on the entry goes before the comment's "unit-p", just as the entry's own
    // status below goes before the unit's.
    unit.targets[0].extensions.pairs[0].second = "entry-p";
    unit.targets[0].status = UnitStatus::Rejected;
    // Added after "property.domain", yet it is the one used: the key decides, not the position.
    unit.extensions.append("domain", "");
    const KeyedUnit changed{"id", unit};
    const std::vector<RowChoice> again = choose_rows(context, unit);
    EXPECT_EQ(row_value(context, changed, again[0], RowField::Project), "entry-p");
    EXPECT_EQ(row_value(context, changed, again[0], RowField::Status), "rejected");
    EXPECT_EQ(row_value(context, changed, again[0], RowField::Domain), "");  // an empty "domain" still counts

    // The row without target takes its language from the query argument.
    UnitData bare;
    const KeyedUnit bare_keyed{"b", bare};
    const RowContext any = make_row_context(header, "", "", "");
    // Taking element 0 relies on the empty target query in `any`; with a locale in the query a
    // unit without targets gives no rows.
    EXPECT_EQ(row_value(any, bare_keyed, choose_rows(any, bare)[0], RowField::TargetLanguage), "");
    EXPECT_EQ(parse_row_field("target_language"), RowField::TargetLanguage);
    // Field names are matched with their case, and an unknown name gives no value.
    EXPECT_EQ(parse_row_field("Source"), std::nullopt);
}

}  // namespace
}  // namespace zarno::interchange
