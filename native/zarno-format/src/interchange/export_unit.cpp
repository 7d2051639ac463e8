#include "interchange/export_unit.hpp"

#include <algorithm>
#include <utility>

#include "model/locale_tag.hpp"
#include "model/translation_choice.hpp"
#include "placeholder/placeholder_error.hpp"
#include "placeholder/placeholder_restoration.hpp"
#include "text/xml_char_rule.hpp"

namespace zarno::interchange {
namespace {

constexpr std::string_view kPropertyPrefix = "property.";

// The parts are all text and, joined in order, spell `text` exactly.
bool parts_spell(const std::vector<SegmentPart>& parts, std::string_view text) noexcept {
    std::string_view rest = text;
    for (const SegmentPart& part : parts) {
        if (part.kind != SegmentPartKind::Text || !rest.starts_with(part.value)) return false;
        rest.remove_prefix(part.value.size());
    }
    return rest.empty();
}

// Tags survive only as plain text in XLIFF: no inline tag at all, and part
// lists that say nothing the texts do not.
bool tags_are_plain_text(const UnitData& data) noexcept {
    const UnitTags& tags = *data.tags;
    if (!tags.source_tag_map.empty() || !tags.target_tag_map.empty()) return false;
    if (!tags.source_parts.empty() && !parts_spell(tags.source_parts, data.source)) return false;
    if (tags.target_parts.empty()) return true;
    return data.target && parts_spell(tags.target_parts, *data.target);
}

bool has_carried_property(const ExtensionList& extensions) noexcept {
    for (const auto& [key, value] : extensions) {
        if (key.starts_with(kPropertyPrefix)) return true;
    }
    return false;
}

// A target entry's tags, as the unit's: only text parts that spell its text.
bool entry_tags_are_plain_text(const TargetEntry& entry) noexcept {
    const TargetTagSet& tags = *entry.tags;
    if (!tags.tag_map.empty()) return false;
    return tags.parts.empty() || (entry.text && parts_spell(tags.parts, *entry.text));
}

bool is_plain_target_entry(const TargetEntry& entry, bool xliff) noexcept {
    return (!entry.tags || (xliff && entry_tags_are_plain_text(entry))) && !entry.plural &&
           is_default_meta(entry.meta) && entry.comments.empty() && entry.extensions.empty();
}

bool is_representable(const UnitData& data, const ReaderHeader& header, bool xliff) noexcept {
    if (data.tags && (!xliff || !tags_are_plain_text(data))) return false;
    if (data.plural || !is_default_meta(data.meta) || !data.comments.empty()) return false;
    if (xliff) {
        if (!header.target_locale && !data.targets.empty()) return false;
    } else if (data.previous_context || data.next_context) {
        return false;
    }
    if (has_carried_property(data.extensions)) return false;
    for (const TargetEntry& entry : data.targets) {
        if (!is_plain_target_entry(entry, xliff)) return false;
    }
    return true;
}

// The target entry that answers the header's target locale
// (TranslationChoice: of several of one locale, the last). Absent: there is
// none, or no header target locale.
const TargetEntry* answering_entry(const UnitData& data, const ReaderHeader& header) {
    if (!header.target_locale) return nullptr;
    const auto chosen = choose_translation(
        data.targets, [](const TargetEntry& entry) -> std::string_view { return entry.locale; },
        std::string_view(*header.target_locale));
    return chosen ? &data.targets[*chosen] : nullptr;
}

// Whether the unit's own target is an edit of the answering entry: the
// unit's target is its translation in the document's locale, and the entry
// then stands for nothing.
bool supersedes(const UnitData& data, const TargetEntry* answering) noexcept {
    return data.target && answering && answering->text != data.target;
}

// An XLIFF file holds one language: a translation of the unit that does not
// stand for it would be lost. The answering entry, and any earlier one of
// its locale, stands for it (or gave way to the unit's own target).
bool leaves_translation_out(const UnitData& data, const TargetEntry* answering) noexcept {
    for (const TargetEntry& entry : data.targets) {
        if (&entry == answering || (answering && same_stated_locale(entry.locale, answering->locale))) continue;
        if (entry.text && !entry.text->empty()) return true;
    }
    return false;
}

}  // namespace

std::optional<InterchangeUnit> interchange_unit_from_data(std::string unit_id, UnitData data,
                                                          const ReaderHeader& header, bool xliff) {
    if (!is_representable(data, header, xliff)) return std::nullopt;
    const TargetEntry* answering = answering_entry(data, header);
    if (xliff && leaves_translation_out(data, answering)) return std::nullopt;
    InterchangeUnit unit;
    unit.metadata.reserve(data.extensions.pairs.size() + 1);
    for (auto& [key, value] : data.extensions.pairs) unit.metadata.insert_or_assign(std::move(key), std::move(value));
    unit.metadata.emplace("unit_id", unit_id);
    unit.unit_id = std::move(unit_id);
    unit.source = std::move(data.source);
    // The unit's own target is its translation in the document's locale;
    // an entry that answers that locale stands for it only without one, and
    // the status follows the text chosen.
    UnitStatus status = data.status;
    if (!data.target && answering && answering->status != UnitStatus::Unknown) status = answering->status;
    if (xliff) {
        unit.target = data.target ? std::move(data.target) : answering ? answering->text : std::nullopt;
    } else {
        // Every translation under its own locale, one per locale. The
        // unit's own target goes under the document's locale unless it is
        // the answering entry as it stands (written once, under that
        // entry's locale). An answering entry of no stated locale is the
        // translation in the document's locale, written as the target there,
        // when it is the one translation of that locale. Once a target is
        // written there, the entries of that locale (in any spelling, or of
        // none stated) give way to it.
        const auto of_document_locale = [&](const TargetEntry& entry) {
            return header.target_locale && (entry.locale.empty() || locale_tags_equal(entry.locale, *header.target_locale));
        };
        const bool edited = supersedes(data, answering);
        if (edited || !answering) {
            unit.target = std::move(data.target);
        } else if (answering->locale.empty() &&
                   std::none_of(data.targets.begin(), data.targets.end(), [&](const TargetEntry& entry) {
                       return &entry != answering && entry.text && of_document_locale(entry);
                   })) {
            unit.target = answering->text;
        }
        const bool placed = unit.target && header.target_locale;
        // One translation per locale, the last.
        const std::vector<bool> superseded = superseded_translations(
            data.targets, [](const TargetEntry& entry) -> std::string_view { return entry.locale; });
        for (std::size_t i = 0; i < data.targets.size(); ++i) {
            TargetEntry& entry = data.targets[i];
            if ((!superseded.empty() && superseded[i]) || !entry.text || (placed && of_document_locale(entry))) continue;
            unit.targets.push_back({std::move(entry.locale), std::move(*entry.text)});
        }
    }
    unit.status = std::string(unit_status_name(status));
    return unit;
}

bool check_unit_xml_chars(const InterchangeUnit& unit) noexcept {
    using text::is_xml_text;
    if (!is_xml_text(unit.unit_id) || !is_xml_text(unit.source)) return false;
    if (unit.target && !is_xml_text(*unit.target)) return false;
    for (const InterchangeTarget& pair : unit.targets) {
        if (!is_xml_text(pair.locale) || !is_xml_text(pair.text)) return false;
    }
    if (!is_xml_text(unit.status)) return false;
    for (const auto& [key, value] : unit.metadata) {
        if (!is_xml_text(key) || !is_xml_text(value)) return false;
    }
    return true;
}

bool check_header_xml_chars(const ReaderHeader& header) noexcept {
    using text::is_xml_text;
    if (header.source_locale && !is_xml_text(*header.source_locale)) return false;
    if (header.target_locale && !is_xml_text(*header.target_locale)) return false;
    if (!is_xml_text(header.version) || !is_xml_text(header.export_origin) ||
        !is_xml_text(header.export_timestamp)) {
        return false;
    }
    for (const std::string& locale : header.target_locales) {
        if (!is_xml_text(locale)) return false;
    }
    for (const auto& [key, value] : header.extensions) {
        if (!is_xml_text(key) || !is_xml_text(value)) return false;
    }
    return true;
}

bool is_office_document(const ReaderHeader& header) noexcept {
    const auto found = header.extensions.find(std::string_view("input_format"));
    return found != header.extensions.end() && (found->second == "docx" || found->second == "pptx");
}

const std::string* find_data_type_extension(const ExtensionList& extensions) noexcept {
    return extensions.find("data_type");
}

std::string data_type_or_default(const std::string* entry) { return entry ? *entry : std::string("plaintext"); }

io::InterchangeResult<ExportBatchOutcome> export_unit_items(InterchangeWriter& writer, std::vector<KeyedUnit>& batch,
                                                            const ReaderHeader& header, bool xliff) {
    std::vector<KeyedUnit> units = std::move(batch);
    batch.clear();
    ExportBatchOutcome outcome;
    for (KeyedUnit& keyed : units) {
        auto restored = placeholder::resolve_unit_placeholders(std::move(keyed.unit));
        if (!restored) return io::fail_message(placeholder::format_placeholder_error(restored.error()));
        auto unit = interchange_unit_from_data(std::move(keyed.unit_id), std::move(*restored), header, xliff);
        if (!unit || !check_unit_xml_chars(*unit)) {
            outcome.more = false;
            return outcome;
        }
        if (auto written = write_interchange_unit(writer, *unit, true, header); !written) {
            return std::unexpected(std::move(written.error()));
        }
        ++outcome.count;
    }
    return outcome;
}

}  // namespace zarno::interchange
