#include "interchange/keyed_unit.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "interchange/xliff_plural.hpp"
#include "model/locale_tag.hpp"
#include "model/translation_choice.hpp"
#include "placeholder/unit_projection.hpp"

namespace zarno::interchange {
namespace {

void prepare_metadata(UnitMetadata& metadata, const std::string& unit_id, std::optional<std::string_view> domain) {
    metadata.try_emplace("unit_id", unit_id);
    if (domain && !domain->empty()) metadata.insert_or_assign("domain", std::string(*domain));
    metadata.erase_if([](const auto& entry) { return entry.first.starts_with(kUnitNotePrefix); });
}

// The plural of the extensions' last gettext index and plural msgid.
std::optional<UnitPlural> plural_of(const ExtensionList& extensions) {
    const std::string* index = nullptr;
    const std::string* variant = nullptr;
    for (const auto& [key, value] : extensions.pairs) {
        if (key == kGettextIndexKey) index = &value;
        else if (key == kMsgidPluralKey) variant = &value;
    }
    return plural_from_values(index, variant);
}

// Each metadata entry replaces the value of the first extension with its
// key, else it is appended. One pass over the extensions finds those first
// places, looking each key up among the unit's few metadata keys: an index
// over all extensions would cost a unit that carries a large ancestor's
// attributes more than everything else it does. A shared metadata value
// stays shared: its pair holds nothing and a place notes the text.
void merge_metadata(UnitData& data, SharedTexts& shared, UnitMetadata& metadata) {
    if (metadata.empty()) return;
    auto& pairs = data.extensions.pairs;
    const std::size_t before = pairs.size();
    constexpr std::size_t kAbsent = SIZE_MAX;
    std::vector<std::size_t> first(metadata.size(), kAbsent);  // by metadata entry
    std::size_t unmatched = metadata.size();
    for (std::size_t i = 0; i < before && unmatched != 0; ++i) {
        const auto found = metadata.find(pairs[i].first);
        if (found == metadata.end()) continue;
        std::size_t& place = first[static_cast<std::size_t>(found - metadata.begin())];
        if (place != kAbsent) continue;
        place = i;
        --unmatched;
    }
    // By position among the pairs that were there: one mark each, so that
    // many shared texts stay linear.
    std::vector<bool> replaced;
    SharedTexts added;
    std::size_t m = 0;
    for (auto& [key, value] : metadata) {
        const std::size_t place = first[m++];
        const std::size_t at = place == kAbsent ? pairs.size() : place;
        SharedText text = value.shared();
        std::string own = text ? std::string() : std::move(value).take();
        if (text) added.push_back(SharedTextPlace{SharedTextPlace::Field::Extension, at, 0, std::move(text)});
        if (place == kAbsent) {
            pairs.emplace_back(std::move(key), std::move(own));
            continue;
        }
        pairs[place].second = std::move(own);
        if (replaced.empty()) replaced.resize(before);
        replaced[place] = true;
    }
    if (!replaced.empty() && !shared.empty()) {
        // A replaced value no longer stands for a shared text.
        std::erase_if(shared, [&](const SharedTextPlace& place) {
            return place.field == SharedTextPlace::Field::Extension && place.index < before && replaced[place.index];
        });
    }
    for (SharedTextPlace& place : added) shared.push_back(std::move(place));
}

UnitData plain_data(InterchangeUnit& unit, InterchangeFormat format, SharedTexts& shared) {
    UnitData data;
    data.source = std::move(unit.source);
    data.target = std::move(unit.target);
    data.status = parse_unit_status(unit.status).value_or(UnitStatus::Unknown);
    data.plural = plural_from_extensions(unit.metadata);
    data.extensions.pairs.reserve(unit.metadata.size());
    for (auto& [key, value] : unit.metadata) {
        if (SharedText text = value.shared()) {
            shared.push_back(SharedTextPlace{SharedTextPlace::Field::Extension, data.extensions.size(), 0, std::move(text)});
            data.extensions.append(key, std::string());
        } else {
            data.extensions.append(key, std::move(value).take());
        }
    }
    data.targets.reserve(unit.targets.size());
    for (InterchangeTarget& pair : unit.targets) {
        TargetEntry entry;
        // As the assembled units and the header have them, so that one
        // locale is one key whichever way the unit was read.
        entry.locale = normalize_locale_tag_owned(std::move(pair.locale));
        if (format == InterchangeFormat::Xliff) {
            entry.text = std::move(pair.text);
            entry.status = data.status;
        } else if (!pair.text.empty()) {
            entry.text = std::move(pair.text);
        }
        data.targets.push_back(std::move(entry));
    }
    return data;
}

// The unit's target, read under a locale of its own, as a target entry of
// that locale too, unless it has one: the status and tags that reading the
// unit without a requested locale would give the entry (a plain unit's
// entries have no status of their own).
void add_target_entry(UnitData& data, std::string locale, bool assembled) {
    if (!data.target) return;
    for (const TargetEntry& entry : data.targets) {
        if (locale_tags_equal(entry.locale, locale)) return;
    }
    TargetEntry entry;
    entry.locale = std::move(locale);
    entry.text = data.target;
    if (assembled) {
        entry.status = data.status;
        if (data.tags && !data.tags->target_tag_map.empty()) {
            entry.tags = TargetTagSet{data.tags->target_tag_map, data.tags->target_parts};
        }
    }
    data.targets.push_back(std::move(entry));
}

}  // namespace

SharedKeyedUnit interchange_unit_to_keyed_unit(InterchangeUnit unit, InterchangeFormat format,
                                               std::optional<std::string_view> domain,
                                               std::optional<std::string_view> requested_target) {
    prepare_metadata(unit.metadata, unit.unit_id, domain);
    std::optional<std::string> target_label;
    if (requested_target && unit.target && unit.target_locale &&
        match_locale(*unit.target_locale, *requested_target) != LocaleMatch::Exact) {
        target_label = std::move(unit.target_locale);
    }
    SharedKeyedUnit out;
    const bool assembled = unit.data != nullptr;
    if (assembled) {
        out.keyed.unit = std::move(*unit.data);
        out.shared = std::move(unit.shared_texts);
        merge_metadata(out.keyed.unit, out.shared, unit.metadata);
        if (auto plural = plural_of(out.keyed.unit.extensions)) out.keyed.unit.plural = std::move(plural);
    } else {
        out.keyed.unit = plain_data(unit, format, out.shared);
    }
    if (target_label) add_target_entry(out.keyed.unit, std::move(*target_label), assembled);
    out.keyed.unit_id = std::move(unit.unit_id);
    return out;
}

namespace {

// One unit keyed and projected, or the projection's failure.
std::expected<SharedKeyedUnit, placeholder::PlaceholderError> project_keyed_unit(
    InterchangeUnit unit, InterchangeFormat format, std::optional<std::string_view> domain,
    const placeholder::ProjectionOptions& projection, std::optional<std::string_view> requested_target) {
    SharedKeyedUnit keyed = interchange_unit_to_keyed_unit(std::move(unit), format, domain, requested_target);
    auto result = placeholder::apply_placeholder_projection(std::move(keyed.keyed.unit), projection);
    if (!result) return std::unexpected(std::move(result.error()));
    keyed.keyed.unit = std::move(*result);
    return keyed;
}

}  // namespace

ProjectedUnits project_keyed_units(std::vector<InterchangeUnit> batch, InterchangeFormat format,
                                   std::optional<std::string_view> domain,
                                   const placeholder::ProjectionOptions& projection,
                                   std::optional<std::string_view> requested_target) {
    ProjectedUnits projected;
    projected.units.reserve(batch.size());
    for (InterchangeUnit& unit : batch) {
        auto keyed = project_keyed_unit(std::move(unit), format, domain, projection, requested_target);
        if (!keyed) {
            projected.failure = std::move(keyed.error());
            break;
        }
        projected.units.push_back(std::move(*keyed));
    }
    return projected;
}

ProjectedBatch read_projected_units(InterchangeReader& reader, std::size_t n, InterchangeFormat format,
                                    std::optional<std::string_view> domain,
                                    const placeholder::ProjectionOptions& projection) {
    ProjectedBatch batch;
    batch.units.reserve(std::min<std::size_t>(n, 256));
    std::uint64_t total = 0;
    while (batch.units.size() < n && total < kBatchMemoryLimit) {
        UnitBatch read = read_unit_batch(reader, 1);
        if (read.units.empty()) {
            batch.error = std::move(read.error);
            batch.exhausted = read.exhausted;
            return batch;
        }
        // A view labels the unit's own target itself: no entry is added for it.
        auto keyed = project_keyed_unit(std::move(read.units.front()), format, domain, projection, std::nullopt);
        recycle_unit_batch(reader, std::move(read.units));
        if (!keyed) {
            batch.failure = std::move(keyed.error());
            return batch;
        }
        total = saturating_add(total, keyed_unit_batch_size(keyed->keyed));
        batch.units.push_back(std::move(*keyed));
    }
    batch.exhausted = interchange_reader_exhausted(reader);
    return batch;
}

DocumentHeader interchange_document_header(ReaderHeader header) {
    DocumentHeader document;
    document.source_locale = std::move(header.source_locale).value_or(std::string());
    document.target_locale = std::move(header.target_locale);
    document.target_locales = std::move(header.target_locales);
    document.format_version = "0.1";
    document.export_origin = std::move(header.export_origin);
    document.export_timestamp = std::move(header.export_timestamp);
    document.source_language = std::move(header.source_language);
    document.target_language = std::move(header.target_language);
    document.target_languages = std::move(header.target_languages);
    document.extensions.pairs.reserve(header.extensions.size());
    for (auto& [key, value] : header.extensions) document.extensions.append(key, std::move(value));
    return document;
}

}  // namespace zarno::interchange
