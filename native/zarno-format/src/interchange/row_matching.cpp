/*
 * Turns one unit into flat text rows: it picks the target locales that answer a query, then reads
 * a requested field for each row chosen. A context is built once from the header and the call's
 * arguments; choose_rows uses it to select rows, and row_value_view uses it again with the unit's
 * facts to find a value. Rows and facts point into the unit and its shared texts, so these must
 * stay alive and unchanged while either is in use. Facts are gathered apart from rows, so a caller
 * can look them up once per unit and pass them in for each field.
 */
#include "interchange/row_matching.hpp"

#include <algorithm>
#include <array>

#include "model/locale_tag.hpp"

namespace zarno::interchange {
namespace {

// Positions must follow the enumerators of RowField, because parse_row_field casts the index it
// finds: "unit_id" is at index 4, which is RowField::UnitId. Reordering one list without the other
// would silently return the wrong field.
constexpr std::array<std::string_view, 11> kRowFieldNames = {
    "source",        "target",          "domain",          "status",         "unit_id",         "project",
    "resource",      "source_locale",   "target_locale",   "source_language", "target_language",
};

const std::string* first_extension(const ExtensionList& extensions, std::string_view key) {
    return extensions.find(key);
}

// The project of the origin of the first comment whose origin names one.
const std::string* comment_project(const std::vector<UnitComment>& comments) {
    for (const UnitComment& comment : comments) {
        if (comment.origin && comment.origin->project && !comment.origin->project->empty()) {
            return &*comment.origin->project;
        }
    }
    return nullptr;
}

// A first "project" extension with a value gives it; one without ends the
// search at this level; then the comments' origins.
const std::string* project_of(const ExtensionList& extensions, const std::vector<UnitComment>& comments) {
    const std::string* project = first_extension(extensions, "project");
    if (project != nullptr && !project->empty()) return project;
    return comment_project(comments);
}

}  // namespace

std::optional<RowField> parse_row_field(std::string_view name) noexcept {
    for (std::size_t i = 0; i < kRowFieldNames.size(); ++i) {
        if (kRowFieldNames[i] == name) return static_cast<RowField>(i);
    }
    return std::nullopt;
}

bool row_locale_matches(std::string_view candidate, std::string_view query) {
    if (query.empty()) return true;
    const std::string normal_query = locale_key(query);
    // With query "de_AT" the key is "de-at", so "de-at" matches and plain "de" does not. With
    // query "de" there is no hyphen, and a candidate "de-AT" is reduced to "de" before comparing.
    if (normal_query.find('-') != std::string::npos) return locale_key(candidate) == normal_query;
    return primary_language(candidate) == normal_query;
}

RowContext make_row_context(const ReaderHeader& header, std::string_view source_language,
                            std::string_view target_language, std::string_view domain) {
    RowContext context;
    context.source_locale = header.source_locale.value_or("");
    if (!source_language.empty()) {
        context.source_language = primary_language(source_language);
    } else if (header.source_language) {
        // The header's language is taken as written, while the argument and the locale are reduced
        // to their primary language.
        context.source_language = *header.source_language;
    } else {
        // Reads the locale stored above, so source_locale has to be set first.
        context.source_language = primary_language(context.source_locale);
    }
    // Stays unset when the header names no locale, although primary_locale then falls back to the
    // query. choose_rows relies on the difference to decide whether the own target can stand for
    // an entry.
    context.target_locale = header.target_locale;
    context.primary_locale = header.target_locale ? *header.target_locale : std::string(target_language);
    context.query = target_language;
    context.query_has_subtags = !target_language.empty() && !is_primary_language_only(target_language);
    context.domain = domain;
    return context;
}

std::vector<RowChoice> choose_rows(const RowContext& context, const UnitData& unit) {
    std::vector<RowChoice> rows;
    const std::string_view query = context.query;
    // Without a target of a region's or script's own locale, one in its
    // language alone answers the query.
    const bool language_alone_answers =
        context.query_has_subtags && !(unit.target && row_locale_matches(context.primary_locale, query)) &&
        std::none_of(unit.targets.begin(), unit.targets.end(),
                     [&](const TargetEntry& entry) { return row_locale_matches(entry.locale, query); });
    // For query "de-DE" and entries "de", "de-AT" and "fr", nothing matches exactly, so only "de"
    // is selected. Were "de-DE" there too, it alone would be selected and "de" left out.
    auto selected = [&](std::string_view locale) {
        if (language_alone_answers) return is_primary_language_only(locale) && same_primary_language(locale, query);
        return row_locale_matches(locale, query);
    };
    if (unit.target && selected(context.primary_locale)) {
        rows.push_back(RowChoice{nullptr, true, context.primary_locale});
    }
    const bool own_stands_for_header = context.target_locale && unit.target;
    for (const TargetEntry& entry : unit.targets) {
        if (!selected(entry.locale)) continue;
        // The own target already gave the row for the header's locale, so an entry in that locale
        // would repeat it. Without a header locale no entry is dropped here, even one equal to the
        // query.
        if (own_stands_for_header && locale_tags_equal(entry.locale, *context.target_locale)) continue;
        rows.push_back(RowChoice{&entry, false, entry.locale});
    }
    // A unit whose targets all fail the query gives no rows, and neither does a unit without
    // targets when a query is set.
    if (!unit.target && unit.targets.empty() && context.query.empty()) rows.push_back(RowChoice{});
    return rows;
}

UnitRowFacts unit_row_facts(const UnitData& unit, const SharedTexts& shared) {
    constexpr std::size_t kNone = SIZE_MAX;
    std::size_t domain = kNone;
    std::size_t property_domain = kNone;
    std::size_t resource = kNone;
    std::size_t project = kNone;
    const auto& pairs = unit.extensions.pairs;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const std::string& key = pairs[i].first;
        std::size_t* first = key == "domain"            ? &domain
                             : key == "property.domain" ? &property_domain
                             : key == "resource"        ? &resource
                             : key == "project"         ? &project
                                                        : nullptr;
        // Keeps the first of duplicate keys. Indexes are stored, not pointers, so that shared
        // places can be matched to the same pairs below.
        if (first != nullptr && *first == kNone) *first = i;
    }
    UnitRowFacts facts;
    const std::pair<std::size_t, RowFact*> wanted[] = {
        {domain, &facts.domain}, {property_domain, &facts.property_domain}, {resource, &facts.resource},
        {project, &facts.project}};
    for (const auto& [at, fact] : wanted) {
        if (at != kNone) fact->text = &pairs[at].second;
    }
    for (const SharedTextPlace& place : shared) {
        if (place.field != SharedTextPlace::Field::Extension || !place.text) continue;
        for (const auto& [at, fact] : wanted) {
            if (at == place.index) *fact = RowFact{place.text.get(), &place.text};
        }
    }
    // Has to follow the shared texts: a pair may be empty only because a shared text stands for
    // it. If the comments name no project either, the text becomes null.
    if (facts.project.text == nullptr || facts.project.text->empty()) {
        facts.project = RowFact{comment_project(unit.comments), nullptr};
    }
    return facts;
}

std::string row_value(const RowContext& context, const KeyedUnit& keyed, const RowChoice& row, RowField field) {
    return row_value(context, keyed, row, field, unit_row_facts(keyed.unit));
}

std::string row_value(const RowContext& context, const KeyedUnit& keyed, const RowChoice& row, RowField field,
                      const UnitRowFacts& facts) {
    std::string scratch;
    return std::string(row_value_view(context, keyed, row, field, facts, scratch).text);
}

RowValue row_value_view(const RowContext& context, const KeyedUnit& keyed, const RowChoice& row, RowField field,
                        const UnitRowFacts& facts, std::string& scratch) {
    using Scope = RowValueScope;
    const UnitData& unit = keyed.unit;
    const RowValue empty{"", nullptr, Scope::Call};
    // Dereferences the text, so callers check it for null first.
    auto of_unit = [](const RowFact& fact) { return RowValue{*fact.text, fact.shared, Scope::Unit}; };
    switch (field) {
        case RowField::Source: return {unit.source, nullptr, Scope::Unit};
        case RowField::Target:
            // An entry without text gives an empty value; the unit's own target is not used in its
            // place.
            if (row.entry != nullptr) return {row.entry->text ? std::string_view(*row.entry->text) : "", nullptr, Scope::Row};
            return {row.own_target && unit.target ? std::string_view(*unit.target) : "", nullptr, Scope::Row};
        case RowField::Domain: {
            if (!context.domain.empty()) return {context.domain, nullptr, Scope::Call};
            // Tests presence, not content: an empty "domain" extension still hides
            // "property.domain".
            if (facts.domain.text != nullptr) return of_unit(facts.domain);
            if (facts.property_domain.text != nullptr) return of_unit(facts.property_domain);
            return empty;
        }
        case RowField::Status: {
            UnitStatus status = unit.status;
            // An entry of unknown status takes the unit's status.
            if (row.entry != nullptr && row.entry->status != UnitStatus::Unknown) status = row.entry->status;
            return {unit_status_name(status), nullptr, Scope::Row};
        }
        case RowField::UnitId: return {keyed.unit_id, nullptr, Scope::Unit};
        case RowField::Project: {
            // The entry's own project comes first, then the unit's. The scope therefore differs
            // between rows of one unit, and has to be read from each value.
            if (row.entry != nullptr) {
                if (const std::string* project = project_of(row.entry->extensions, row.entry->comments)) {
                    return {*project, nullptr, Scope::Row};
                }
            }
            return facts.project.text != nullptr ? of_unit(facts.project) : empty;
        }
        case RowField::Resource: return facts.resource.text != nullptr ? of_unit(facts.resource) : empty;
        case RowField::SourceLocale: return {context.source_locale, nullptr, Scope::Call};
        case RowField::TargetLocale: return {row.locale, nullptr, Scope::Row};
        case RowField::SourceLanguage: return {context.source_language, nullptr, Scope::Call};
        case RowField::TargetLanguage:
            // Overwrites scratch, so a target language view returned earlier from the same buffer
            // is no longer valid. A row without a locale uses the query's language.
            scratch = primary_language(row.locale.empty() ? std::string_view(context.query) : row.locale);
            return {scratch, nullptr, Scope::Row};
    }
    return empty;
}

}  // namespace zarno::interchange
