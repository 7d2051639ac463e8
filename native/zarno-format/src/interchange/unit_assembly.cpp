#include "interchange/unit_assembly.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "interchange/attribute_lookup.hpp"
#include "interchange/gettext_keys.hpp"
#include "interchange/inline_markup.hpp"
#include "interchange/qualified_name.hpp"
#include "interchange/status_words.hpp"
#include "interchange/tmx_properties.hpp"
#include "interchange/xliff_plural.hpp"
#include "model/locale_tag.hpp"
#include "model/translation_choice.hpp"
#include "text/gettext_flags.hpp"

namespace zarno::interchange {
namespace {

constexpr std::string_view kProvenanceNamespace = "urn:zarno:provenance:1";
// Ancestors that give a unit more entries than this have room made at once,
// with room besides for what the unit adds itself and its metadata later
// (a few entries mostly): a list that grew once more would move all of them.
constexpr std::size_t kLargeAncestors = 32;
constexpr std::size_t kOwnEntries = 32;

// One unit being assembled. Not movable: the writer refers to the unit.
struct Assembly {
    UnitData unit;
    ExtensionWriter extensions{unit.extensions};
    std::vector<SharedText> comment_contexts;  // by comment, as far as any context is shared
    SharedTexts comment_places;                // shared values of comment extensions
    std::uint64_t budget = kSemanticDataBudget;
    NamespaceScope* scope = nullptr;  // around the unit, with the unit element's own
    NamespaceScope::Mark inherited;   // where the scope stood before the unit element's own
    OriginalData original_data;
    std::vector<SharedText> original_texts;  // what original_data views
    std::uint64_t ancestor_copies = 0;       // copied into tags (AssembledUnit)

    // Room for what a unit of a tool's file usually carries (seven to
    // thirteen entries), kept under the allocator's small-block size: a
    // larger block per unit makes every allocation sweep the freed small
    // blocks first.
    Assembly() { unit.extensions.pairs.reserve(12); }
    Assembly(const Assembly&) = delete;
    Assembly& operator=(const Assembly&) = delete;

    void add_comment(UnitComment comment, SharedText shared_context) {
        if (shared_context) {
            comment_contexts.resize(unit.comments.size() + 1);
            comment_contexts.back() = std::move(shared_context);
        }
        unit.comments.push_back(std::move(comment));
    }

    AssembledUnit finish() {
        AssembledUnit out;
        extensions.collect_places(out.shared, SharedTextPlace::Field::Extension);
        for (std::size_t i = 0; i < comment_contexts.size(); ++i) {
            if (comment_contexts[i]) {
                out.shared.push_back(SharedTextPlace{SharedTextPlace::Field::CommentContext, i, 0, comment_contexts[i]});
            }
        }
        for (SharedTextPlace& place : comment_places) out.shared.push_back(std::move(place));
        out.data = std::move(unit);
        out.ancestor_copies = ancestor_copies;
        return out;
    }
};

std::string whole_text(UnitText text) { return text.shared ? *text.shared : std::move(text.text); }

std::optional<RetainedElement> first_child_named(const RetainedElement& element, std::string_view local) {
    for (const RetainedElement child : element.children()) {
        if (!child.is_text() && child.local_name() == local) return child;
    }
    return std::nullopt;
}

void add_note_comment(Assembly& assembly, const RetainedElement& note, const TextOrigin& origin) {
    UnitText context = flattened_text(origin, note);
    UnitComment comment;
    comment.context = std::move(context.text);
    ExtensionWriter extensions(comment.extensions);
    record_prefixed_attributes(note, "xliff.note", extensions, origin);
    extensions.append(std::string(kCommentKindKey), note.attribute("from") == "po-translator" ? "translator" : "extracted");
    extensions.collect_places(assembly.comment_places, SharedTextPlace::Field::CommentExtension,
                              assembly.unit.comments.size());
    assembly.add_comment(std::move(comment), std::move(context.shared));
}

io::InterchangeResult<void> append_serialised(Assembly& assembly, std::string key_prefix,
                                              const RetainedElement& element, const TextOrigin& origin) {
    std::string key = std::move(key_prefix);
    key += std::to_string(assembly.extensions.size());
    auto text = serialised_text(origin, element, assembly.budget);
    if (!text) return std::unexpected(std::move(text.error()));
    assembly.extensions.append(std::move(key), std::move(*text));
    return {};
}

void add_auto_comment(Assembly& assembly, const RetainedElement& context_element, const TextOrigin& origin) {
    UnitText context = flattened_text(origin, context_element);
    UnitComment comment;
    comment.context = std::move(context.text);
    comment.extensions.append(std::string(kCommentKindKey), "extracted");
    assembly.add_comment(std::move(comment), std::move(context.shared));
}

std::string module_key(const RetainedElement& element) {
    return "xliff.module." + std::string(element.local_name()) + ".";
}

// Comments and entries for one child of an XLIFF ancestor or unit element.
io::InterchangeResult<void> read_xliff_notes(Assembly& assembly, const RetainedElement& element,
                                             const TextOrigin& origin) {
    std::string_view po_key;
    switch (classify_note_element(element, &po_key)) {
        case NoteItemKind::Nothing: return {};
        case NoteItemKind::Note: add_note_comment(assembly, element, origin); return {};
        case NoteItemKind::Container:
            for (const RetainedElement child : element.children()) {
                if (auto read = read_xliff_notes(assembly, child, origin); !read) return read;
            }
            return {};
        case NoteItemKind::PoContext:
            set_po_extension(assembly.extensions, po_key, whole_text(flattened_text(origin, element)));
            return {};
        case NoteItemKind::AutoComment: add_auto_comment(assembly, element, origin); return {};
        case NoteItemKind::Context: return append_serialised(assembly, "xliff.context.", element, origin);
        case NoteItemKind::Module: return append_serialised(assembly, module_key(element), element, origin);
    }
    return {};
}

void read_original_data(Assembly& assembly, const RetainedElement& data, const TextOrigin& origin) {
    const std::optional<std::string_view> id = data.attribute("id");
    UnitText text = flattened_text(origin, data);
    SharedText held = text.shared ? text.shared : std::make_shared<const std::string>(text.text);
    assembly.original_data.insert_or_assign(*id, std::string_view(*held));
    assembly.original_texts.push_back(std::move(held));
    assembly.extensions.append("xliff.originalData." + std::string(*id), std::move(text));
}

// The attributes at the given positions, as record_prefixed_attributes sets them.
void record_attributes_at(const RetainedElement& element, std::span<const std::uint32_t> positions,
                          std::string_view prefix, ExtensionWriter& extensions, const TextOrigin& origin) {
    std::string key;
    for (const std::uint32_t i : positions) {
        key.assign(prefix);
        key += '.';
        key += element.attribute_at(i).name;
        extensions.set(key, attribute_text(origin, element, i));
    }
}

// What the file, group and unit elements around the unit give it, from
// their plans: attributes, then the items of their children in order.
io::InterchangeResult<void> read_xliff_ancestors(Assembly& assembly, const UnitAssemblyInput& input,
                                                 const AncestorPlans& plans) {
    const bool cached = input.ancestor_texts != nullptr && input.ancestor_serials.size() == input.ancestors.size();
    if (cached) input.ancestor_texts->enter(input.ancestor_serials);
    std::size_t groups = 0;
    const std::span<const AncestorLevel> levels = plans.levels();
    // Room for the entries of a large ancestor at once, rather than moving
    // them all again each time the list grows.
    // The comments of notes above it take exactly their room: a comment is
    // large, and the space a doubling list leaves unused would count for
    // every unit under them.
    std::size_t entries = 0;
    std::size_t comments = 0;
    for (std::size_t level = 0; level < input.ancestors.size() && level < levels.size(); ++level) {
        const AncestorLevel& plan = levels[level];
        if (!plan.assembled) continue;
        const std::size_t keys = input.ancestors[level].local_name() == "group" ? 2 : 1;
        entries += plan.attributes.size() * keys + plan.items.size();
        comments += plan.comments;
    }
    if (entries > kLargeAncestors) {
        assembly.unit.extensions.pairs.reserve(assembly.unit.extensions.pairs.size() + entries +
                                               input.unit_element.attribute_count() + kOwnEntries);
    }
    if (comments > 0) assembly.unit.comments.reserve(comments);
    for (std::size_t level = 0; level < input.ancestors.size() && level < levels.size(); ++level) {
        const AncestorLevel& plan = levels[level];
        if (!plan.assembled) continue;
        const RetainedElement& ancestor = input.ancestors[level];
        const std::string_view local = ancestor.local_name();
        const bool group = local == "group";
        // Most levels of a deep nesting give nothing: no keys are made for them.
        if (plan.attributes.empty() && plan.items.empty()) {
            groups += group;
            continue;
        }
        const TextOrigin origin{cached ? input.ancestor_texts : nullptr, level};
        if (group) {
            record_attributes_at(ancestor, plan.attributes, "xliff.group." + std::to_string(groups),
                                 assembly.extensions, origin);
            ++groups;
        }
        record_attributes_at(ancestor, plan.attributes, "xliff." + std::string(local), assembly.extensions, origin);
        for (const AncestorItem& item : plan.items) {
            const RetainedElement element(ancestor.tree(), item.node);
            io::InterchangeResult<void> read;
            switch (item.kind) {
                case AncestorItem::Kind::Note: add_note_comment(assembly, element, origin); break;
                case AncestorItem::Kind::PoContext:
                    set_po_extension(assembly.extensions, item.po_key, whole_text(flattened_text(origin, element)));
                    break;
                case AncestorItem::Kind::AutoComment: add_auto_comment(assembly, element, origin); break;
                case AncestorItem::Kind::Context: read = append_serialised(assembly, "xliff.context.", element, origin); break;
                case AncestorItem::Kind::Module: read = append_serialised(assembly, module_key(element), element, origin); break;
                case AncestorItem::Kind::Data: read_original_data(assembly, element, origin); break;
            }
            if (!read) return read;
        }
    }
    return {};
}

// Both part lists whenever either side has a tag: a side of text alone then
// gets its text parts too.
void set_tags(UnitData& unit, ParsedSegment& source, ParsedSegment& target) {
    if (source.tags.empty() && target.tags.empty()) return;
    add_text_alone_parts(source);
    add_text_alone_parts(target);
    unit.tags = UnitTags{std::move(source.tags), std::move(target.tags), std::move(source.parts),
                         std::move(target.parts)};
}

// A copy where the unit's own tags show the same target side.
std::optional<TargetTagSet> target_tags(const ParsedSegment& parse) {
    if (parse.tags.empty()) return std::nullopt;
    return TargetTagSet{parse.tags, parse.parts};
}
std::optional<TargetTagSet> target_tags(ParsedSegment&& parse) {
    if (parse.tags.empty()) return std::nullopt;
    return TargetTagSet{std::move(parse.tags), std::move(parse.parts)};
}

io::InterchangeResult<AssembledUnit> assemble_xliff(Assembly& assembly, const UnitAssemblyInput& input,
                                                    const AncestorPlans& plans) {
    if (auto read = read_xliff_ancestors(assembly, input, plans); !read) {
        return std::unexpected(std::move(read.error()));
    }
    const RetainedElement& unit_element = input.unit_element;
    const std::string local(unit_element.local_name());
    record_prefixed_attributes(unit_element, "xliff." + local, assembly.extensions);
    if (const auto restype = unit_element.attribute("restype")) {
        assembly.extensions.append("xliff_restype", std::string(*restype));
    }
    for (const RetainedElement child : unit_element.children()) {
        if (child.is_text() || child.local_name() == "source" || child.local_name() == "target") continue;
        if (auto read = read_xliff_notes(assembly, child, {}); !read) return std::unexpected(std::move(read.error()));
    }
    const std::optional<RetainedElement> source_element = first_child_named(unit_element, "source");
    const std::optional<RetainedElement> target_element = first_child_named(unit_element, "target");
    auto source = parse_inline_content(source_element, InlineMode::Xliff, *assembly.scope, assembly.inherited,
                                       assembly.original_data, assembly.budget);
    if (!source) return std::unexpected(std::move(source.error()));
    auto target = parse_inline_content(target_element, InlineMode::Xliff, *assembly.scope, assembly.inherited,
                                       assembly.original_data, assembly.budget);
    if (!target) return std::unexpected(std::move(target.error()));
    if (source_element) record_prefixed_attributes(*source_element, "xliff.source", assembly.extensions);
    if (target_element) record_prefixed_attributes(*target_element, "xliff.target", assembly.extensions);

    UnitData& unit = assembly.unit;
    unit.source = std::move(source->text);
    std::string_view word;
    if (local == "segment" || local == "ignorable") {
        word = xliff2_state_word(unit_element.attribute("state").value_or("initial"));
    } else {
        word = xliff_state_word(target_element ? target_element->attribute("state").value_or("") : "");
    }
    unit.status = parse_unit_status(word).value_or(UnitStatus::Unknown);
    if (local == "ignorable") assembly.extensions.append("xliff.ignorable", "true");
    std::optional<std::string_view> provenance;
    if (target_element) provenance = provenance_status(*target_element, *assembly.scope);
    if (!provenance) provenance = provenance_status(unit_element, *assembly.scope);
    if (provenance) {
        if (const auto status = parse_unit_status(*provenance)) unit.status = *status;
    }
    if (target_element) {
        if (input.target_locale) {
            TargetEntry entry;
            entry.locale = normalize_locale_tag(*input.target_locale);
            entry.text = std::move(target->text);
            entry.tags = target_tags(*target);
            entry.status = unit.status;
            unit.targets.push_back(std::move(entry));
        } else {
            unit.target = std::move(target->text);
        }
    }
    // The target's tags are copied into its entry when the target has a locale.
    const std::uint64_t target_copies = input.target_locale && target_element ? 2 : 1;
    assembly.ancestor_copies =
        saturating_add(source->ancestor_copies, saturating_mul(target->ancestor_copies, target_copies));
    set_tags(unit, *source, *target);
    derive_po_extensions(unit);
    return assembly.finish();
}

bool carries_nothing_else(const TargetEntry& entry, UnitStatus unit_status) {
    return is_default_meta(entry.meta) && entry.comments.empty() && entry.extensions.empty() &&
           entry.status == unit_status;
}

// The normalised language of a tuv and whether it is the source one;
// nothing for a tuv that assembly passes over (with a target locale, one
// that does not stand for it).
struct TuvRole {
    std::string locale;
    bool is_source = false;
};

// As capture reads it (the first attribute whose local name is lang), so
// that every reading of the unit gives its variants the same languages.
std::string_view tuv_language(const RetainedElement& tuv) {
    return attribute_by_local_name(tuv, "lang").value_or("");
}

// The languages, as the file spells them, whose tuvs give the source and
// (with a target locale) the target, by the rule every reading of the
// unit's variants follows (choose_variant_roles). The rule compares tags
// without regard to spelling, so the languages need no normalising here.
struct TuvLanguages {
    std::string_view source;                 // the source locale when a tuv is spelled so, or none answers it
    std::optional<std::string_view> target;  // none: no tuv stands for the target locale
};

TuvLanguages chosen_tuv_languages(const UnitAssemblyInput& input) {
    std::vector<std::string_view> locales;
    bool source_spelled = false;
    for (const RetainedElement tuv : input.unit_element.children()) {
        if (tuv.is_text() || tuv.local_name() != "tuv") continue;
        const std::string_view language = tuv_language(tuv);
        if (locale_tags_equal(language, input.source_locale)) {
            source_spelled = true;
        } else if (!input.target_locale || first_child_named(tuv, "seg")) {
            // With a target locale, a tuv without a seg is no candidate, as
            // in every reading of the unit.
            locales.push_back(language);
        }
    }
    const std::optional<std::string_view> not_source = input.target_locale ? input.target_locale : input.not_source_locale;
    const VariantRoles roles = choose_variant_roles(
        locales, [](std::string_view locale) { return locale; }, input.source_locale, source_spelled,
        input.target_locale, not_source);
    TuvLanguages chosen{input.source_locale, std::nullopt};
    if (roles.source) chosen.source = locales[*roles.source];
    if (roles.target) chosen.target = locales[*roles.target];
    return chosen;
}

std::optional<TuvRole> tuv_role(const RetainedElement& tuv, const UnitAssemblyInput& input,
                                const TuvLanguages& chosen) {
    if (tuv.is_text() || tuv.local_name() != "tuv") return std::nullopt;
    TuvRole role{normalize_locale_tag(tuv_language(tuv)), false};
    role.is_source = locale_tags_equal(role.locale, chosen.source);
    // With a target locale, a tuv without a seg is no candidate, not even
    // beside one of its locale that is.
    if (!role.is_source && input.target_locale &&
        (!chosen.target || !locale_tags_equal(role.locale, *chosen.target) || !first_child_named(tuv, "seg"))) {
        return std::nullopt;
    }
    return role;
}

io::InterchangeResult<AssembledUnit> assemble_tmx(Assembly& assembly, const UnitAssemblyInput& input) {
    UnitData& unit = assembly.unit;
    const bool full = input.mode == InterchangeMode::Full;
    read_tmx_unit(input.unit_element, unit, input.mode);
    ParsedSegment source_side;
    ParsedSegment target_side;
    const OriginalData no_data;
    const TuvLanguages chosen = chosen_tuv_languages(input);
    std::vector<bool> with_seg;  // of each target, once some tuv has no seg
    for (const RetainedElement tuv : input.unit_element.children()) {
        std::optional<TuvRole> role = tuv_role(tuv, input, chosen);
        if (!role) continue;
        std::string& locale = role->locale;
        const bool is_source = role->is_source;
        NamespaceScope& scope = *assembly.scope;
        const NamespaceScope::Mark mark = scope.mark();
        collect_namespace_declarations(tuv, scope);
        auto parse = parse_inline_content(first_child_named(tuv, "seg"), InlineMode::Tmx, scope, assembly.inherited,
                                          no_data, assembly.budget);
        scope.restore(mark);
        if (!parse) return std::unexpected(std::move(parse.error()));
        // Every variant parsed is built, and with a target locale its tags
        // are copied into its entry as well.
        const std::uint64_t copies = !is_source && input.target_locale && !locale.empty() ? 2 : 1;
        assembly.ancestor_copies =
            saturating_add(assembly.ancestor_copies, saturating_mul(parse->ancestor_copies, copies));
        if (is_source) {
            source_side = std::move(*parse);
            if (!full) continue;
            for (const RetainedAttribute attribute : tuv.attributes()) {
                if (attribute.name == "lang" || attribute.name == "xml:lang" ||
                    is_namespace_declaration(attribute.name)) {
                    continue;
                }
                assembly.extensions.append("tmx.source." + std::string(attribute.name), std::string(attribute.value));
            }
            std::size_t j = 0;
            for (const RetainedElement child : tuv.children()) {
                if (child.is_text() || (child.local_name() != "prop" && child.local_name() != "note")) continue;
                auto text = serialize_element_capped(child, assembly.budget);
                if (!text) return std::unexpected(std::move(text.error()));
                assembly.extensions.append("tmx.source.metadata." + std::to_string(j++), std::move(*text));
            }
            continue;
        }
        if (locale.empty()) continue;
        UnitData scratch;
        read_tmx_unit(tuv, scratch, input.mode);
        TargetEntry entry;
        entry.locale = std::move(locale);
        entry.meta = std::move(scratch.meta);
        entry.comments = std::move(scratch.comments);
        entry.extensions = std::move(scratch.extensions);
        // An empty text is no text, unless codes stand in it: a seg of one
        // placeholder keeps its (empty) text, or its tags would describe a
        // text that is not there.
        if (!parse->text.empty() || !parse->tags.empty()) entry.text = std::move(parse->text);
        entry.tags = input.target_locale ? target_tags(*parse) : target_tags(std::move(*parse));
        entry.status = scratch.status == UnitStatus::Unknown ? unit.status : scratch.status;
        if (!input.target_locale) {
            const bool has_seg = first_child_named(tuv, "seg").has_value();
            if (!has_seg && with_seg.empty()) with_seg.assign(unit.targets.size(), true);
            if (!with_seg.empty()) with_seg.push_back(has_seg);
            unit.targets.push_back(std::move(entry));
            continue;
        }
        // Every variant here is of the chosen locale: the last one stands.
        unit.target = entry.text;
        target_side = std::move(*parse);
        unit.targets.clear();
        if (!carries_nothing_else(entry, unit.status)) unit.targets.push_back(std::move(entry));
    }
    // A tuv without a seg is no translation of its locale beside one with a seg.
    keep_last_of_each_locale(
        unit.targets, [](const TargetEntry& entry) -> std::string_view { return entry.locale; },
        [&](std::size_t i) { return with_seg.empty() || with_seg[i]; });
    unit.source = std::move(source_side.text);
    set_tags(unit, source_side, target_side);
    derive_po_extensions(unit);
    return assembly.finish();
}

}  // namespace

void record_prefixed_attributes(const RetainedElement& element, std::string_view prefix, ExtensionWriter& extensions,
                                const TextOrigin& origin) {
    std::string key;
    for (std::size_t i = 0; i < element.attribute_count(); ++i) {
        const RetainedAttribute attribute = element.attribute_at(i);
        if (is_namespace_declaration(attribute.name)) continue;
        key.assign(prefix);
        key += '.';
        key += attribute.name;
        extensions.set(key, attribute_text(origin, element, i));
    }
}

std::optional<std::string_view> provenance_status(const RetainedElement& element, const NamespaceScope& scope) {
    // The element's own declarations bound to the provenance namespace,
    // gathered once the first candidate needs them.
    std::optional<hash::TextKeySet<std::string_view>> own;
    std::string declaration;
    auto bound = [&]() {
        if (const auto found = scope.find(declaration); found && found->value == kProvenanceNamespace) return true;
        if (!own) {
            own.emplace();
            for (const RetainedAttribute attribute : element.attributes()) {
                if (attribute.name.starts_with("xmlns:") && attribute.value == kProvenanceNamespace) {
                    own->insert(attribute.name);
                }
            }
        }
        return own->contains(std::string_view(declaration));
    };
    for (const RetainedAttribute attribute : element.attributes()) {
        const std::size_t colon = attribute.name.find(':');
        if (colon == std::string_view::npos || attribute.name.substr(colon + 1) != "status") continue;
        declaration.assign("xmlns:");
        declaration += attribute.name.substr(0, colon);
        if (bound()) return attribute.value;
    }
    return std::nullopt;
}

void derive_po_extensions(UnitData& unit) {
    const std::string* flags = nullptr;
    const std::string* context = nullptr;
    const std::string* index = nullptr;
    const std::string* plural = nullptr;
    for (const auto& [key, value] : unit.extensions.pairs) {
        if (key == "flags") flags = &value;
        else if (key == "po_msgctxt") context = &value;
        else if (key == kGettextIndexKey) index = &value;
        else if (key == kMsgidPluralKey) plural = &value;
    }
    unit.plural = plural_from_values(index, plural);
    if (flags != nullptr) {
        // Cut where gettext cuts a "#," line, as the PO file written is read.
        std::string_view rest = *flags;
        while (const std::optional<std::string_view> flag = text::next_gettext_flag(rest)) {
            if (*flag == "fuzzy") {
                unit.status = UnitStatus::Draft;
                break;
            }
        }
    }
    if (context != nullptr) {
        for (UnitComment& comment : unit.comments) {
            for (const auto& [key, value] : comment.extensions.pairs) {
                if (key == kCommentKindKey && value == "extracted") {
                    comment.context_key = *context;
                    break;
                }
            }
        }
    }
}

namespace {

// The plans of the unit's ancestors and the namespace declarations around
// it with the unit element's own: the reader's, or made here for a caller
// without a reader; the reader's scope is put back when this ends.
class Surroundings {
public:
    explicit Surroundings(const UnitAssemblyInput& input) {
        if (input.plans != nullptr) {
            plans_ = input.plans;
        } else {
            std::vector<std::uint64_t> serials(input.ancestors.size());
            for (std::size_t i = 0; i < serials.size(); ++i) serials[i] = i + 1;
            plans_ = &own_plans_.emplace();
            own_plans_->enter(input.ancestors, serials);
        }
        if (input.scope != nullptr) {
            scope_ = input.scope;
        } else {
            scope_ = &own_scope_.emplace();
            for (const RetainedElement& ancestor : input.ancestors) collect_namespace_declarations(ancestor, *scope_);
        }
        mark_ = scope_->mark();
        collect_namespace_declarations(input.unit_element, *scope_);
    }
    ~Surroundings() { scope_->restore(mark_); }
    Surroundings(const Surroundings&) = delete;
    Surroundings& operator=(const Surroundings&) = delete;

    const AncestorPlans& plans() const noexcept { return *plans_; }
    NamespaceScope& scope() noexcept { return *scope_; }
    // Where the scope stood with the ancestors' declarations alone.
    NamespaceScope::Mark inherited() const noexcept { return mark_; }

private:
    // Made only without a reader (a scope allocates as it is made).
    std::optional<AncestorPlans> own_plans_;
    std::optional<NamespaceScope> own_scope_;
    const AncestorPlans* plans_ = nullptr;
    NamespaceScope* scope_ = nullptr;
    NamespaceScope::Mark mark_;
};

bool take(std::uint64_t& budget, std::uint64_t cost) noexcept {
    if (cost > budget) return false;
    budget -= cost;
    return true;
}

// What an element among a unit's own notes takes from the budget: its
// serialisation, or those of a container's children.
std::uint64_t notes_charge(const RetainedElement& element) noexcept {
    switch (classify_note_element(element)) {
        case NoteItemKind::Container: {
            std::uint64_t charge = 0;
            for (const RetainedElement child : element.children()) charge = saturating_add(charge, notes_charge(child));
            return charge;
        }
        case NoteItemKind::Context:
        case NoteItemKind::Module: return serialized_element_size(element);
        default: return 0;
    }
}

}  // namespace

io::InterchangeResult<AssembledUnit> assemble_unit_data(const UnitAssemblyInput& input) {
    Surroundings around(input);
    Assembly assembly;
    assembly.scope = &around.scope();
    assembly.inherited = around.inherited();
    if (input.format == InterchangeFormat::Xliff) return assemble_xliff(assembly, input, around.plans());
    return assemble_tmx(assembly, input);
}

// A bound on everything the budget check charges, from what the reader
// charged for the unit (R) and the declarations in force around it (S): no
// charge of a serialisation passes six times the retained cost of what it
// serialises (an escape is at most six bytes for one); an inline element
// costs at most twice its retained cost, 688 and twice its scope, which
// stays within S + R; a text twice its retained cost; every element is
// charged at least 80, so the unit has at most R / 80 + 1 of them. Original
// data that references could name is not bounded: 0 then, no bound.
std::uint64_t unit_charge_bound(const UnitAssemblyInput& input) noexcept {
    if (input.unit_retained_size == 0 || input.scope == nullptr || input.plans == nullptr ||
        input.plans->has_original_data()) {
        return UINT64_MAX;
    }
    const std::uint64_t retained = input.unit_retained_size;
    const std::uint64_t elements = retained / 80 + 1;
    const std::uint64_t scope = saturating_add(input.scope->inline_cost(), retained);
    std::uint64_t bound = saturating_mul(retained, 8);
    bound = saturating_add(bound, saturating_mul(elements, saturating_add(688, saturating_mul(scope, 2))));
    if (input.format == InterchangeFormat::Xliff) {
        for (const AncestorLevel& level : input.plans->levels()) bound = saturating_add(bound, level.charge);
    }
    return bound;
}

io::InterchangeResult<void> check_unit_data_budget(const UnitAssemblyInput& input) {
    if (unit_charge_bound(input) <= kSemanticDataBudget) return {};
    Surroundings around(input);
    std::uint64_t budget = kSemanticDataBudget;
    const RetainedElement& unit = input.unit_element;
    bool fits = true;
    if (input.format == InterchangeFormat::Xliff) {
        for (const AncestorLevel& level : around.plans().levels()) fits = fits && take(budget, level.charge);
        for (const RetainedElement child : unit.children()) {
            if (!fits) break;
            if (child.is_text() || child.local_name() == "source" || child.local_name() == "target") continue;
            fits = take(budget, notes_charge(child));
        }
        const std::uint64_t inherited = around.scope().inline_cost();
        for (const std::string_view name : {"source", "target"}) {
            const std::optional<RetainedElement> element = first_child_named(unit, name);
            if (fits && element) fits = charge_inline_content(*element, inherited, &around.plans(), budget);
        }
    } else {
        NamespaceScope& scope = around.scope();
        const bool full = input.mode == InterchangeMode::Full;
        const TuvLanguages chosen = chosen_tuv_languages(input);
        for (const RetainedElement tuv : unit.children()) {
            const std::optional<TuvRole> role = tuv_role(tuv, input, chosen);
            if (!fits) break;
            if (!role) continue;
            const NamespaceScope::Mark mark = scope.mark();
            collect_namespace_declarations(tuv, scope);
            const std::optional<RetainedElement> seg = first_child_named(tuv, "seg");
            fits = !seg || charge_inline_content(*seg, scope.inline_cost(), nullptr, budget);
            scope.restore(mark);
            if (!role->is_source || !full) continue;
            for (const RetainedElement child : tuv.children()) {
                if (!fits) break;
                if (child.is_text() || (child.local_name() != "prop" && child.local_name() != "note")) continue;
                fits = take(budget, serialized_element_size(child));
            }
        }
    }
    if (!fits) return io::fail_message(std::string(kSemanticDataExceeded));
    return {};
}

}  // namespace zarno::interchange
