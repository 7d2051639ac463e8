// Unit capture: the events between a unit's start tag and its end tag become
// an InterchangeUnit. Capture collects the plain facts (identifier, texts,
// status word, metadata) and notes whether the unit carries more than those;
// completion then builds the raw fragment and has the unit data assembled
// for such a unit.

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <utility>

#include "interchange/attribute_lookup.hpp"
#include "interchange/inline_markup.hpp"
#include "interchange/keyed_unit.hpp"
#include "interchange/qualified_name.hpp"
#include "interchange/raw_fragment.hpp"
#include "interchange/reader_steps.hpp"
#include "interchange/status_words.hpp"
#include "interchange/unit_assembly.hpp"
#include "interchange/xml_tag_rules.hpp"
#include "model/locale_tag.hpp"
#include "model/translation_choice.hpp"
#include "registry/unit_id_resolution.hpp"
#include "text/ascii_case.hpp"
#include "text/white_space.hpp"

namespace zarno::interchange::steps {
namespace {

constexpr std::array<std::string_view, 2> kXliffUnitAttributes = {"id", "space"};
constexpr std::array<std::string_view, 5> kXliff2UnitAttributes = {"id", "space", "state", "subState",
                                                                   "canResegment"};
constexpr std::array<std::string_view, 1> kTmxUnitAttributes = {"tuid"};
constexpr std::array<std::string_view, 1> kTargetAttributes = {"state"};
constexpr std::array<std::string_view, 1> kTuvAttributes = {"lang"};

std::optional<std::string_view> tag_attribute(const InterchangeReader& reader, std::string_view local_name) {
    return attribute_by_local_name(reader.retained.innermost(), local_name);
}

std::string_view text_or_empty(std::optional<std::string_view> text) { return text.value_or(""); }

// The source language that tuv and seg languages are compared with.
std::string_view source_language(const InterchangeReader& reader) {
    if (reader.requested_source) return *reader.requested_source;
    if (reader.header.source_locale) return *reader.header.source_locale;
    return "";
}

// What begin_xliff_unit reads of the unit element, in one pass over its
// attributes: the first id, space and state by local name (cut after the
// first colon, as tag_attribute finds them), and whether any attribute
// outside `listed` is there (as has_unlisted_attributes tells).
struct XliffUnitAttributes {
    std::optional<std::string_view> id;
    std::optional<std::string_view> space;
    std::optional<std::string_view> state;
    bool unlisted = false;
};

XliffUnitAttributes read_xliff_unit_attributes(const RetainedElement& element,
                                               std::span<const std::string_view> listed) noexcept {
    XliffUnitAttributes out;
    for (const RetainedAttribute attribute : element.attributes()) {
        const std::string_view local = local_name_after_first_colon(attribute.name);
        if (local == "id") {
            if (!out.id) out.id = attribute.value;
        } else if (local == "space") {
            if (!out.space) out.space = attribute.value;
        } else if (local == "state") {
            if (!out.state) out.state = attribute.value;
        }
        if (out.unlisted || is_namespace_declaration(attribute.name)) continue;
        out.unlisted = std::find(listed.begin(), listed.end(), local_name_after_last_colon(attribute.name)) == listed.end();
    }
    return out;
}

io::InterchangeResult<void> begin_xliff_unit(InterchangeReader& reader, CapturedUnit& unit) {
    const XliffUnitAttributes attributes = read_xliff_unit_attributes(
        reader.retained.innermost(), reader.xliff2 ? std::span<const std::string_view>(kXliff2UnitAttributes)
                                                   : std::span<const std::string_view>(kXliffUnitAttributes));
    const std::string_view raw_id = text_or_empty(attributes.id);
    const MetadataValue no_parent;
    const MetadataValue& parent_value = reader.xliff2_unit_id ? *reader.xliff2_unit_id : no_parent;
    const std::string_view parent = parent_value;
    const FileContext outside;
    const FileContext& file = reader.file_context ? *reader.file_context : outside;
    const std::string candidate = registry::xliff_id_candidate(raw_id, parent, file.index, reader.xliff2);
    auto unit_id = registry::resolve_xliff_id(reader.unit_ids, candidate, file.index);
    if (!unit_id) return io::fail_io(std::move(unit_id.error()));
    unit.unit_id = std::move(*unit_id);
    // Every key is set once here, so each is appended without a look-up.
    UnitMetadata& metadata = unit.metadata;
    const std::optional<std::string_view> space = attributes.space;
    metadata.reserve(3 + (reader.xliff2 ? 2 + reader.xliff2_unit_notes.size() : 0) + !file.data_type.empty() +
                     space.has_value());
    metadata.append_copy("resource", file.resource);
    metadata.append("resource_index", std::to_string(file.index));
    if (reader.xliff2) {
        metadata.append_copy("unit_id", parent_value);
    } else {
        metadata.append_copy("unit_id", raw_id);
    }
    if (reader.xliff2) {
        if (!raw_id.empty()) metadata.append_copy("segment_id", raw_id);
        metadata.append_copy("xliff_version", reader.xliff_version);
        for (std::size_t n = 0; n < reader.xliff2_unit_notes.size(); ++n) {
            metadata.append_copy(std::string(kUnitNotePrefix) + std::to_string(n), reader.xliff2_unit_notes[n]);
        }
    }
    if (!file.data_type.empty()) metadata.append_copy("data_type", file.data_type);
    if (space) metadata.append_copy("space", *space);
    unit.needs_semantic = attributes.unlisted || (reader.xliff2 && !reader.xliff2_unit_notes.empty());
    if (reader.xliff2 && reader.mode != InterchangeMode::Text) {
        unit.status = xliff2_state_word(attributes.state.value_or("initial"));
    }
    return {};
}

io::InterchangeResult<void> begin_tmx_unit(InterchangeReader& reader, CapturedUnit& unit) {
    const std::string_view raw_id = text_or_empty(tag_attribute(reader, "tuid"));
    auto unit_id = registry::resolve_tmx_id(reader.unit_ids, reader.tmx_auto_id, raw_id);
    if (!unit_id) return io::fail_io(std::move(unit_id.error()));
    unit.unit_id = std::move(*unit_id);
    unit.metadata.append_copy("unit_id", raw_id);
    unit.needs_semantic = has_unlisted_attributes(reader.retained.innermost(), kTmxUnitAttributes);
    return {};
}

// The slot of a tuv language as written, normalised on first sight.
TuvLanguage& tuv_language(InterchangeReader& reader, std::string_view written) {
    for (TuvLanguage& known : reader.tuv_languages) {
        if (known.filled && known.written == written) return known;
    }
    TuvLanguage& slot = reader.tuv_languages[reader.next_tuv_language];
    reader.next_tuv_language = (reader.next_tuv_language + 1) % reader.tuv_languages.size();
    slot.written.assign(written);
    slot.normalized = normalize_locale_tag(written);
    slot.recorded_at_size = SIZE_MAX;
    slot.filled = true;
    return slot;
}

// A tuv language that is a target of its unit joins the header's target
// locales (without a requested target language); the slot of a language
// met lately notes that it is recorded, so that it is not recorded again.
void record_tuv_target(InterchangeReader& reader, const std::string& language) {
    ReaderHeader& header = reader.header;
    for (TuvLanguage& known : reader.tuv_languages) {
        if (known.filled && known.normalized == language) {
            if (known.recorded_at_size == header.target_locales.size()) return;
            reader.target_locales.record(header, language);
            known.recorded_at_size = header.target_locales.size();
            return;
        }
    }
    reader.target_locales.record(header, language);
}

void begin_tuv(InterchangeReader& reader, CapturedUnit& unit, const xml::Event& tag) {
    std::optional<std::string> language;
    if (const auto lang = tag_attribute(reader, "lang")) {
        TuvLanguage& known = tuv_language(reader, *lang);
        language = known.normalized;
        if (!reader.header.source_locale) record_source_locale(reader.header, *language);
    }
    if (!language || (reader.mode == InterchangeMode::Full && has_unlisted_attributes(reader.retained.innermost(), kTuvAttributes))) {
        unit.needs_semantic = true;
    }
    if (locale_tags_equal(language ? std::string_view(*language) : std::string_view(), source_language(reader))) {
        unit.source_spelled = true;
    }
    unit.tuv_language = std::move(language);
    unit.in_tuv = true;
    unit.seg_taken = false;
    unit.seg_marked = false;
}

void begin_seg(InterchangeReader& reader, CapturedUnit& unit) {
    unit.seg_taken = true;
    unit.in_seg = true;
    const std::string_view language = unit.tuv_language ? std::string_view(*unit.tuv_language) : "";
    if (locale_tags_equal(language, source_language(reader))) {
        // The last source-language tuv gives the source, as in assembly.
        unit.text_role = TextRole::Source;
        unit.source_text.clear();
    } else {
        unit.text_role = TextRole::Target;
    }
}

void end_tuv(InterchangeReader& reader, CapturedUnit& unit) {
    // Every tuv's target text ends here: in a pair when the tuv has a
    // language other than the source (with a target language requested or
    // chosen elsewhere, when the language is stated and the tuv has a seg:
    // only such a tuv is a candidate), else dropped, so that it cannot run
    // into the next tuv's text.
    const bool choosing = reader.requested_target || reader.chosen_elsewhere_target;
    if (unit.tuv_language && !locale_tags_equal(*unit.tuv_language, source_language(reader)) &&
        (!choosing || (unit.seg_taken && !unit.tuv_language->empty()))) {
        if (unit.seg_marked) unit.marked_pairs.push_back(unit.target_pairs.size());
        if (!unit.seg_taken) unit.segless_pairs.push_back(unit.target_pairs.size());
        unit.target_pairs.push_back({std::move(*unit.tuv_language), std::move(unit.target_text)});
    }
    unit.target_text.clear();
    unit.text_role = TextRole::None;
    unit.tuv_language.reset();
    unit.in_tuv = false;
    unit.in_seg = false;
    unit.seg_marked = false;
}

// The TMX variants' roles, once the unit has ended: the source when no tuv
// is spelled as the source locale, then the target (with a requested
// target language) or the targets, which the header records, the last of
// each locale. Markup in a variant counts as semantic data once the variant
// has a role.
void settle_tmx_roles(InterchangeReader& reader, CapturedUnit& captured, InterchangeUnit& unit) {
    std::vector<InterchangeTarget>& pairs = captured.target_pairs;
    const std::optional<std::string>& wanted = reader.requested_target;
    const std::optional<std::string>& not_source = wanted ? wanted : reader.chosen_elsewhere_target;
    const VariantRoles roles = choose_variant_roles(
        pairs, [](const InterchangeTarget& pair) -> std::string_view { return pair.locale; }, source_language(reader),
        captured.source_spelled, wanted ? std::optional<std::string_view>(*wanted) : std::nullopt,
        not_source ? std::optional<std::string_view>(*not_source) : std::nullopt);
    const std::vector<std::size_t>& marked = captured.marked_pairs;  // ascending
    auto note_markup = [&](std::size_t i) {
        if (!marked.empty() && std::binary_search(marked.begin(), marked.end(), i)) captured.needs_semantic = true;
    };
    // Of several tuvs of one chosen locale, the last gives the text, as in assembly.
    auto take_last = [&](std::size_t first, std::string& into) {
        std::size_t last = first;
        for (std::size_t i = first; i < pairs.size(); ++i) {
            if (!locale_tags_equal(pairs[i].locale, pairs[first].locale)) continue;
            last = i;
            note_markup(i);
        }
        into = std::move(pairs[last].text);
    };
    unit.source_unread = !captured.source_spelled && !roles.source;
    std::string source_locale;
    if (roles.source) {
        source_locale = pairs[*roles.source].locale;
        take_last(*roles.source, captured.source_text);
    }
    if (wanted) {
        if (roles.target) {
            unit.target_locale = pairs[*roles.target].locale;
            take_last(*roles.target, unit.target.emplace());
        }
        return;
    }
    // Without a requested target language every variant is the source or a target.
    if (!marked.empty()) captured.needs_semantic = true;
    const std::vector<std::size_t>& segless = captured.segless_pairs;  // ascending
    std::vector<InterchangeTarget> targets;
    std::vector<bool> with_seg;  // of each target, while some tuv has no seg
    targets.reserve(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (roles.source && locale_tags_equal(pairs[i].locale, source_locale)) continue;
        if (!segless.empty()) with_seg.push_back(!std::binary_search(segless.begin(), segless.end(), i));
        targets.push_back(std::move(pairs[i]));
    }
    if (!reader.keep_every_variant) {
        // A tuv without a seg is no translation of its locale beside one with a seg.
        keep_last_of_each_locale(
            targets, [](const InterchangeTarget& pair) -> std::string_view { return pair.locale; },
            [&](std::size_t i) { return with_seg.empty() || with_seg[i]; });
    }
    // The locales the unit's translations stand under, as they are named.
    for (const InterchangeTarget& pair : targets) record_tuv_target(reader, pair.locale);
    unit.targets = std::move(targets);
}

// Adds what a unit takes from its ancestors to the total since the opening,
// which fails once it passes both the floor and the ratio times the input
// read so far.
io::InterchangeResult<void> charge_ancestor_data(InterchangeReader& reader, std::uint64_t charge) {
    reader.ancestor_data = saturating_add(reader.ancestor_data, charge);
    const std::uint64_t allowed =
        std::max(reader.ancestor_data_floor, saturating_mul(reader.event_end, reader.ancestor_data_ratio));
    if (reader.ancestor_data > allowed) return io::fail_message(std::string(kAncestorDataExceeded));
    return {};
}

// The texts of the file's values and of the XLIFF 2 unit's id, which the
// units' metadata carry, are the texts the units' data share for the same
// attributes: one text for each value.
void share_recorded_values(InterchangeReader& reader, std::span<const RetainedElement> ancestors,
                           std::span<const std::uint64_t> serials) {
    AncestorTexts& texts = reader.ancestor_texts;
    texts.enter(serials);
    auto adopt = [&](std::uint64_t level, std::string_view local, std::optional<std::size_t> attribute,
                     const MetadataValue& value) {
        if (!attribute || !value.shared() || level >= ancestors.size()) return;
        const RetainedElement& element = ancestors[level];
        if (element.local_name() != local || *attribute >= element.attribute_count()) return;
        texts.adopt_attribute(level, element, *attribute, value.shared());
    };
    if (const FileContext* file = reader.file_context ? &*reader.file_context : nullptr) {
        adopt(file->depth, "file", file->resource_attribute, file->resource);
        adopt(file->depth, "file", file->data_type_attribute, file->data_type);
    }
    if (reader.in_xliff2_unit && reader.xliff2_unit_id) {
        adopt(reader.xliff2_unit_depth, "unit", reader.xliff2_unit_id_attribute, *reader.xliff2_unit_id);
    }
}

}  // namespace

io::InterchangeResult<void> begin_captured_unit(InterchangeReader& reader, const xml::Event&) {
    // Made in place: a unit is not begun when its identifier cannot be had.
    CapturedUnit& unit = reader.captured.emplace();
    auto begun = reader.format == InterchangeFormat::Xliff ? begin_xliff_unit(reader, unit) : begin_tmx_unit(reader, unit);
    if (!begun) {
        reader.captured.reset();
        return begun;
    }
    unit.needs_semantic = unit.needs_semantic && reader.mode == InterchangeMode::Full;
    unit.depth = reader.depth;
    return {};
}

io::InterchangeResult<void> read_unit_child_attributes(InterchangeReader& reader, const xml::Event& tag,
                                                       std::string_view local_name) {
    CapturedUnit& unit = *reader.captured;
    const bool full = reader.mode == InterchangeMode::Full;
    // Texts, roles and the status come from the unit's own children only:
    // deeper elements (alternatives, a nested unit) count as any element.
    const bool child = reader.depth == unit.depth + 1;
    if (reader.format == InterchangeFormat::Xliff) {
        if (local_name == "note") {
            if (full) unit.needs_semantic = true;
            return {};
        }
        if (child && local_name == "source" && !unit.source_taken) {
            unit.source_taken = true;
            unit.text_role = TextRole::Source;
            if (full && has_unlisted_attributes(reader.retained.innermost(), {})) unit.needs_semantic = true;
            return {};
        }
        if (child && local_name == "target" && !unit.target_taken) {
            unit.target_taken = true;
            unit.target_seen = true;
            unit.text_role = TextRole::Target;
            if (full && has_unlisted_attributes(reader.retained.innermost(), kTargetAttributes)) unit.needs_semantic = true;
            if (reader.mode != InterchangeMode::Text && !reader.xliff2) {
                unit.status = xliff_state_word(text_or_empty(tag_attribute(reader, "state")));
            }
            return {};
        }
    } else {
        if (local_name == "note") {
            if (full) unit.needs_semantic = true;
            return {};
        }
        if (local_name == "prop") {
            if (full) unit.needs_semantic = true;
            unit.status_prop = is_status_property_name(text::ascii_lowercase(text_or_empty(tag_attribute(reader, "type"))));
            unit.property_text.clear();
            return {};
        }
        if (child && local_name == "tuv") {
            begin_tuv(reader, unit, tag);
            return {};
        }
        if (unit.in_tuv && !unit.seg_taken && reader.depth == unit.depth + 2 && local_name == "seg") {
            begin_seg(reader, unit);
            return {};
        }
    }
    // Markup inside a text always makes semantic data; other elements do in
    // full mode. Inside a TMX variant's seg it counts once the variant turns
    // out to be the source or a target.
    if (full) {
        unit.needs_semantic = true;
    } else if (unit.text_role == TextRole::Target && reader.format == InterchangeFormat::Tmx) {
        unit.seg_marked = true;
    } else if (unit.text_role != TextRole::None) {
        unit.needs_semantic = true;
    }
    return {};
}

void close_unit_child(InterchangeReader& reader, std::string_view local_name) {
    CapturedUnit& unit = *reader.captured;
    const bool child = reader.depth == unit.depth + 1;
    if (reader.format == InterchangeFormat::Xliff) {
        if (child && (local_name == "source" || local_name == "target")) unit.text_role = TextRole::None;
        return;
    }
    if (child && unit.in_tuv && local_name == "tuv") {
        end_tuv(reader, unit);
    } else if (unit.in_seg && reader.depth == unit.depth + 2 && local_name == "seg") {
        unit.text_role = TextRole::None;
        unit.in_seg = false;
    } else if (local_name == "prop") {
        if (reader.mode != InterchangeMode::Text && unit.status_prop) {
            unit.status = tmx_status_word(text::trim_white_space(unit.property_text));
        }
        unit.status_prop = false;
        unit.property_text.clear();
    }
}

void append_character_data(InterchangeReader& reader, std::string_view text) {
    if (reader.note_text) {
        reader.note_text->append(text);
    } else if (reader.header_item_key) {
        reader.header_item_text.append(text);
    } else if (reader.captured) {
        CapturedUnit& unit = *reader.captured;
        switch (unit.text_role) {
            case TextRole::Source: unit.source_text.append(text); break;
            case TextRole::Target: unit.target_text.append(text); break;
            case TextRole::None:
                if (unit.status_prop) unit.property_text.append(text);
                break;
        }
    }
}

// The source and target of an XLIFF 2 segment with each code's original
// data in its place, for a reading that asks for it; the copies count
// toward the ancestor bound.
io::InterchangeResult<void> take_original_data_in_text(InterchangeReader& reader, const RetainedElement& element,
                                                       CapturedUnit& captured) {
    bool source = false;
    bool target = false;
    std::uint64_t copied = 0;
    for (const RetainedElement child : element.children()) {
        if (child.is_text()) continue;
        const std::string_view name = child.local_name();
        std::string* text = nullptr;
        if (name == "source" && !std::exchange(source, true)) text = &captured.source_text;
        if (name == "target" && !std::exchange(target, true)) text = &captured.target_text;
        if (text == nullptr) continue;
        text->clear();
        copied = saturating_add(copied, append_text_with_original_data(*text, child, reader.ancestor_plans));
    }
    return charge_ancestor_data(reader, copied);
}

io::InterchangeResult<void> finish_captured_unit(InterchangeReader& reader) {
    CapturedUnit& captured = *reader.captured;
    const RetainedElement element = reader.retained.complete_innermost();
    // The captured unit and the unit element are read in place and dropped
    // when completion ends, whatever the outcome.
    struct Release {
        InterchangeReader& reader;
        ~Release() {
            reader.retained.release_completed();
            reader.captured.reset();
        }
    } release{reader};
    const std::span<const RetainedElement> ancestors = reader.retained.ancestors();
    const std::span<const std::uint64_t> serials = reader.retained.ancestor_serials();
    reader.ancestor_plans.enter(ancestors, serials, reader.retained.refreshed_from());
    const bool xliff = reader.format == InterchangeFormat::Xliff;

    InterchangeUnit& unit = reader.completed.emplace();
    // A unit that fails goes too.
    auto drop = [&reader](io::InterchangeError error) {
        reader.completed.reset();
        return std::unexpected(std::move(error));
    };
    if (!xliff) settle_tmx_roles(reader, captured, unit);
    unit.ignorable = element.local_name() == "ignorable";
    unit.has_semantic_data = captured.needs_semantic || reader.ancestor_plans.carry_data() || unit.ignorable;
    if (unit.has_semantic_data && reader.capture_raw) {
        // Each fragment repeats the declarations around its unit: a long
        // one above many units is ancestor data like any other.
        const NamespaceScope& declarations = reader.retained.open_declarations();
        const std::uint64_t declarations_size = fragment_declarations_size(declarations);
        if (auto charged = charge_ancestor_data(reader, declarations_size); !charged) {
            return drop(std::move(charged.error()));
        }
        auto raw = build_raw_fragment(declarations, declarations_size, element);
        if (!raw) return drop(std::move(raw.error()));
        unit.raw = std::move(*raw);
    }
    const std::optional<std::string>* file_target = nullptr;
    if (xliff && reader.file_context) file_target = &reader.file_context->target_locale;
    if (unit.has_semantic_data) {
        std::optional<std::string_view> target_locale;
        if (!xliff && reader.requested_target) target_locale = *reader.requested_target;
        if (file_target != nullptr && *file_target) target_locale = **file_target;
        UnitAssemblyInput input{ancestors,       element,
                                reader.format,   source_language(reader),
                                target_locale,   reader.mode,
                                nullptr,         {},
                                &reader.retained.open_declarations(), &reader.ancestor_plans,
                                reader.retained.completed_retained_size(),
                                std::nullopt};
        if (!xliff && !reader.requested_target && reader.chosen_elsewhere_target) {
            input.not_source_locale = *reader.chosen_elsewhere_target;
        }
        if (reader.share_ancestor_texts) {
            input.ancestor_texts = &reader.ancestor_texts;
            input.ancestor_serials = serials;
        }
        // A unit that may wait in the engine for a later reading is assembled
        // whatever this reading wants.
        if (reader.assemble_data || reader.plural_family || !reader.ready_units.empty()) {
            // What its ancestors give it (shared texts for the first unit
            // only, unless every unit copies them) before it is built; the
            // copies its tags made of their original data and namespace
            // names, once they are known.
            const std::uint64_t charge = reader.ancestor_plans.take_data_charge(!reader.share_ancestor_texts);
            if (auto charged = charge_ancestor_data(reader, charge); !charged) return drop(std::move(charged.error()));
            if (xliff && input.ancestor_texts != nullptr) share_recorded_values(reader, ancestors, serials);
            auto assembled = assemble_unit_data(input);
            if (!assembled) return drop(std::move(assembled.error()));
            if (auto charged = charge_ancestor_data(reader, assembled->ancestor_copies); !charged) {
                return drop(std::move(charged.error()));
            }
            unit.data = std::make_unique<UnitData>(std::move(assembled->data));
            unit.shared_texts = std::move(assembled->shared);
        } else if (auto fits = check_unit_data_budget(input); !fits) {
            return drop(std::move(fits.error()));
        }
    }

    if (xliff && reader.original_data_in_text && reader.ancestor_plans.has_original_data()) {
        if (auto taken = take_original_data_in_text(reader, element, captured); !taken) {
            return drop(std::move(taken.error()));
        }
    }
    unit.unit_id = std::move(captured.unit_id);
    unit.source = std::move(captured.source_text);
    unit.status = std::move(captured.status);
    unit.metadata = std::move(captured.metadata);
    if (xliff && captured.target_seen) {
        if (file_target != nullptr && *file_target) {
            // Under its locale as every view names it.
            unit.targets.push_back({reader.file_context->target_tag, std::move(captured.target_text)});
        } else {
            unit.target = std::move(captured.target_text);
        }
    }
    return {};
}

void begin_xliff2_unit(InterchangeReader& reader) {
    reader.in_xliff2_unit = true;
    const std::optional<std::size_t> id = attribute_position_by_local_name(reader.retained.innermost(), "id");
    reader.xliff2_unit_id.reset();
    if (id) reader.xliff2_unit_id = recurring_value(reader.retained.innermost().attribute_at(*id).value);
    reader.xliff2_unit_depth = reader.depth;
    reader.xliff2_unit_id_attribute = id.value_or(0);
    reader.xliff2_unit_notes.clear();
    reader.note_text.reset();
}

void end_xliff2_unit(InterchangeReader& reader) {
    reader.in_xliff2_unit = false;
    reader.xliff2_unit_id.reset();
    reader.xliff2_unit_notes.clear();
    reader.note_text.reset();
}

}  // namespace zarno::interchange::steps
