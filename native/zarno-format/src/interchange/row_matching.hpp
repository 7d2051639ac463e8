#pragma once
// Rows of the row view: one flat record of text fields per unit and target
// locale that matches the requested target language. Which rows a unit
// gives and what each field holds is worked out here; the frame makes the
// dicts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/reader_header.hpp"
#include "model/shared_text.hpp"
#include "model/unit_model.hpp"

namespace zarno::interchange {

enum class RowField : std::uint8_t {
    Source,
    Target,
    Domain,
    Status,
    UnitId,
    Project,
    Resource,
    SourceLocale,
    TargetLocale,
    SourceLanguage,
    TargetLanguage,
};

// The field of a name, exactly as written ("source", "target", "domain",
// "status", "unit_id", "project", "resource", "source_locale",
// "target_locale", "source_language", "target_language"); nothing else.
std::optional<RowField> parse_row_field(std::string_view name) noexcept;

// An empty query matches everything. Otherwise both are compared with "_"
// read as "-" and ASCII letters lower-cased: a query with a "-" matches that
// locale only, one without matches every locale of that primary language.
bool row_locale_matches(std::string_view candidate, std::string_view query);

// What one call fixes for all its rows.
struct RowContext {
    std::string source_locale;                // the header's, else empty
    std::string source_language;              // of the rows
    std::optional<std::string> target_locale; // the header's
    std::string primary_locale;               // the header's target locale, else the query
    std::string query;                        // the target_language argument
    std::string domain;                       // the domain argument
    bool query_has_subtags = false;           // the query is more than a language alone
};

RowContext make_row_context(const ReaderHeader& header, std::string_view source_language,
                            std::string_view target_language, std::string_view domain);

// One row of a unit: its own target (entry null, own set), a target entry,
// or no target (neither).
struct RowChoice {
    const TargetEntry* entry = nullptr;
    bool own_target = false;
    std::string locale;
};

// The rows of a unit, in order: its own target, then matching entries
// (without the entry the own target stands for), or the row without target
// for a unit that has none when the query is empty. A query of a region
// or script also takes a target in its language alone ("de" for "de-DE")
// from a unit that has none of the query's locale.
std::vector<RowChoice> choose_rows(const RowContext& context, const UnitData& unit);

// An extension value of the unit: its text, and the shared text that
// stands for it when the unit's pair holds nothing of its own.
struct RowFact {
    const std::string* text = nullptr;     // null: the unit has none
    const SharedText* shared = nullptr;
};

// What every row of one unit reads of the unit itself, looked up once: a
// unit with many rows and many extensions or comments is not searched again
// for each row. Pointers into the unit and its shared texts.
struct UnitRowFacts {
    RowFact domain;           // the first "domain" extension
    RowFact property_domain;  // the first "property.domain" extension
    RowFact resource;         // the first "resource" extension
    RowFact project;          // the unit's project: its extension, else its comments' origins
};
// `shared`: the places of the unit's texts that other units share.
UnitRowFacts unit_row_facts(const UnitData& unit, const SharedTexts& shared = {});

// How far one value serves: every row of the call, every row of the unit,
// or its row alone.
enum class RowValueScope : std::uint8_t { Call, Unit, Row };

// A row's value where it lives: in the context, the unit, its shared texts
// or the row (the target language in `scratch`); valid while they are.
struct RowValue {
    std::string_view text;
    const SharedText* shared = nullptr;  // the text, when units share it
    RowValueScope scope = RowValueScope::Row;
};
RowValue row_value_view(const RowContext& context, const KeyedUnit& keyed, const RowChoice& row, RowField field,
                        const UnitRowFacts& facts, std::string& scratch);

std::string row_value(const RowContext& context, const KeyedUnit& keyed, const RowChoice& row, RowField field,
                      const UnitRowFacts& facts);
// The same, looking the unit's facts up for this one value.
std::string row_value(const RowContext& context, const KeyedUnit& keyed, const RowChoice& row, RowField field);

}  // namespace zarno::interchange
