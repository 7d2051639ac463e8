#include "interchange/row_matching.hpp"

#include <array>

#include "model/locale_tag.hpp"

namespace zarno::interchange {
namespace {

constexpr std::array<std::string_view, 11> kRowFieldNames = {
    "source",        "target",          "domain",          "status",         "unit_id",         "project",
    "resource",      "source_locale",   "target_locale",   "source_language", "target_language",
};

std::string matching_form(std::string_view locale) {
    std::string out(locale);
    for (char& c : out) {
        if (c == '_') c = '-';
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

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
    const std::string normal_query = matching_form(query);
    if (normal_query.find('-') != std::string::npos) return matching_form(candidate) == normal_query;
    return primary_language(candidate) == normal_query;
}

RowContext make_row_context(const ReaderHeader& header, std::string_view source_language,
                            std::string_view target_language, std::string_view domain) {
    RowContext context;
    context.source_locale = header.source_locale.value_or("");
    if (!source_language.empty()) {
        context.source_language = primary_language(source_language);
    } else if (header.source_language) {
        context.source_language = *header.source_language;
    } else {
        context.source_language = primary_language(context.source_locale);
    }
    context.target_locale = header.target_locale;
    context.primary_locale = header.target_locale ? *header.target_locale : std::string(target_language);
    context.query = target_language;
    context.domain = domain;
    return context;
}

std::vector<RowChoice> choose_rows(const RowContext& context, const UnitData& unit) {
    std::vector<RowChoice> rows;
    if (unit.target && row_locale_matches(context.primary_locale, context.query)) {
        rows.push_back(RowChoice{nullptr, true, context.primary_locale});
    }
    const bool own_stands_for_header = context.target_locale && unit.target;
    for (const TargetEntry& entry : unit.targets) {
        if (!row_locale_matches(entry.locale, context.query)) continue;
        if (own_stands_for_header && entry.locale == *context.target_locale) continue;
        rows.push_back(RowChoice{&entry, false, entry.locale});
    }
    if (!unit.target && unit.targets.empty() && context.query.empty()) rows.push_back(RowChoice{});
    return rows;
}

UnitRowFacts unit_row_facts(const UnitData& unit) {
    UnitRowFacts facts;
    const std::string* project = nullptr;
    for (const auto& [key, value] : unit.extensions.pairs) {
        if (key == "domain") {
            if (facts.domain == nullptr) facts.domain = &value;
        } else if (key == "property.domain") {
            if (facts.property_domain == nullptr) facts.property_domain = &value;
        } else if (key == "resource") {
            if (facts.resource == nullptr) facts.resource = &value;
        } else if (key == "project") {
            if (project == nullptr) project = &value;
        }
    }
    facts.project = project != nullptr && !project->empty() ? project : comment_project(unit.comments);
    return facts;
}

std::string row_value(const RowContext& context, const KeyedUnit& keyed, const RowChoice& row, RowField field) {
    return row_value(context, keyed, row, field, unit_row_facts(keyed.unit));
}

std::string row_value(const RowContext& context, const KeyedUnit& keyed, const RowChoice& row, RowField field,
                      const UnitRowFacts& facts) {
    const UnitData& unit = keyed.unit;
    switch (field) {
        case RowField::Source: return unit.source;
        case RowField::Target:
            if (row.entry != nullptr) return row.entry->text.value_or("");
            return row.own_target ? unit.target.value_or("") : "";
        case RowField::Domain: {
            if (!context.domain.empty()) return context.domain;
            if (facts.domain != nullptr) return *facts.domain;
            if (facts.property_domain != nullptr) return *facts.property_domain;
            return "";
        }
        case RowField::Status: {
            UnitStatus status = unit.status;
            if (row.entry != nullptr && row.entry->status != UnitStatus::Unknown) status = row.entry->status;
            return std::string(unit_status_name(status));
        }
        case RowField::UnitId: return keyed.unit_id;
        case RowField::Project: {
            if (row.entry != nullptr) {
                if (const std::string* project = project_of(row.entry->extensions, row.entry->comments)) return *project;
            }
            return facts.project != nullptr ? *facts.project : "";
        }
        case RowField::Resource: return facts.resource != nullptr ? *facts.resource : "";
        case RowField::SourceLocale: return context.source_locale;
        case RowField::TargetLocale: return row.locale;
        case RowField::SourceLanguage: return context.source_language;
        case RowField::TargetLanguage:
            return primary_language(row.locale.empty() ? std::string_view(context.query) : row.locale);
    }
    return "";
}

}  // namespace zarno::interchange
