/*
 * Fills a unit from the attributes and the prop and note children of one tu or tuv element.
 * read_tmx_unit takes the attributes first and then walks the children once: status properties are
 * weighed on the spot, notes become comments, and other properties go through a type table whose
 * effect either writes to the unit at once or parks the text in Remembered. What was parked is
 * applied after the walk, so the order of the children does not matter to it. A last pass thins
 * out the comments, using the texts of those that carry a kind.
 */
#include "interchange/tmx_properties.hpp"

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "interchange/extension_writer.hpp"
#include "interchange/gettext_keys.hpp"
#include "interchange/qualified_name.hpp"
#include "interchange/status_words.hpp"
#include "interchange/unit_assembly.hpp"
#include "interchange/xml_tag_rules.hpp"
#include "text/ascii_case.hpp"
#include "text/white_space.hpp"

namespace zarno::interchange {
namespace {

// What the prop children remember for the whole element.
struct Remembered {
    // Comes from the creationid attribute; the other members are filled from prop children by
    // plain assignment, so of two properties with the same effect the later one stands.
    std::optional<std::string> creator;
    std::optional<std::string> system;
    std::optional<std::string> project;
    std::optional<std::string> context_key;
    std::optional<std::string> previous_id, previous_source, previous_target;
    std::optional<std::string> next_id, next_source, next_target;
};

// read_property switches over these without a default, so a new value needs a case there as well
// as a row in kPropertyTypes.
enum class PropertyEffect : std::uint8_t {
    Comment,
    ExtractedComment,
    TranslatorComment,
    ContextKey,
    System,
    Project,
    Domain,
    PreviousId,
    PreviousSource,
    PreviousTarget,
    NextId,
    NextSource,
    NextTarget,
};

struct PropertyType {
    std::string_view type;
    PropertyEffect effect;
};

// Types are compared exactly after property_type_of has lower-cased them, so a row with a capital
// letter would never match. Spellings may share an effect: x-next-source and x-next-source-text
// fill the same slot.
constexpr PropertyType kPropertyTypes[] = {
    {"note", PropertyEffect::Comment},
    {"x-note", PropertyEffect::Comment},
    {"comment", PropertyEffect::Comment},
    {"x-comment", PropertyEffect::Comment},
    {"x-po-extracted-comment", PropertyEffect::ExtractedComment},
    {"x-po-translator-comment", PropertyEffect::TranslatorComment},
    {"x-key", PropertyEffect::ContextKey},
    {"x-context", PropertyEffect::ContextKey},
    {"x-system", PropertyEffect::System},
    {"x-project", PropertyEffect::Project},
    {"x-domain", PropertyEffect::Domain},
    {"x-previous-id", PropertyEffect::PreviousId},
    {"x-previous-source", PropertyEffect::PreviousSource},
    {"x-previous-source-text", PropertyEffect::PreviousSource},
    {"x-previous-target", PropertyEffect::PreviousTarget},
    {"x-previous-target-text", PropertyEffect::PreviousTarget},
    {"x-next-id", PropertyEffect::NextId},
    {"x-next-source", PropertyEffect::NextSource},
    {"x-next-source-text", PropertyEffect::NextSource},
    {"x-next-target", PropertyEffect::NextTarget},
    {"x-next-target-text", PropertyEffect::NextTarget},
};

std::optional<PropertyEffect> property_effect(std::string_view type) noexcept {
    for (const PropertyType& entry : kPropertyTypes) {
        if (entry.type == type) return entry.effect;
    }
    return std::nullopt;
}

// A non-negative decimal integer with an optional sign; nothing for
// anything else, an overflow or a negative value.
std::optional<std::int64_t> usage_count(std::string_view text) noexcept {
    // from_chars accepts a minus sign but no plus, so the plus is dropped first. "+12" gives 12,
    // while "+" alone leaves an empty text, which is refused.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing characters: "12a" parses as 12 but stops one short of the
    // end. "-3" parses in full and falls to the sign check.
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || value < 0) return std::nullopt;
    return value;
}

// The usage attributes, first of each name; every other attribute but the
// identifier, languages and declarations as a meta extension.
UnitMeta read_meta(const RetainedElement& element) {
    UnitMeta meta;
    // Each flag records that the name was seen, not that its value was usable: after a usagecount
    // of "x", a second one of "5" is still ignored.
    bool usage = false, last_used = false, created = false, changed = false;
    for (const RetainedAttribute attribute : element.attributes()) {
        const std::string_view name = attribute.name;
        if (name == "usagecount") {
            if (!usage) meta.usage_count = usage_count(attribute.value);
            usage = true;
        } else if (name == "lastusagedate") {
            if (!last_used) meta.last_used = std::string(attribute.value);
            last_used = true;
        } else if (name == "creationdate") {
            // An empty creation date is left unset, while the other two dates keep an empty text
            // as given.
            if (!created && !attribute.value.empty()) meta.created = std::string(attribute.value);
            created = true;
        } else if (name == "changedate") {
            if (!changed) meta.updated = std::string(attribute.value);
            changed = true;
        } else if (name != "tuid" && name != "lang" && name != "xml:lang" && !is_namespace_declaration(name)) {
            // creationid lands here as well, besides the creator that read_tmx_unit takes from it.
            meta.extensions.append(normalize_property_key(name), std::string(attribute.value));
        }
    }
    return meta;
}

// The view returned points into scratch, so it holds only until the next call with the same
// string. A missing type reads as the empty text.
std::string_view property_type_of(const RetainedElement& property, std::string& scratch) {
    scratch = text::ascii_lowercase(property.attribute("type").value_or(""));
    return scratch;
}

// The kind is stored as an extension because read_tmx_unit later looks for that key to collect the
// texts it weighs comments against. Plain comments pass no kind and leave the key out.
void append_comment(UnitData& unit, std::string context, std::optional<std::string_view> kind) {
    UnitComment comment;
    comment.context = std::move(context);
    if (kind) comment.extensions.append(std::string(kCommentKindKey), std::string(*kind));
    unit.comments.push_back(std::move(comment));
}

void read_property(const RetainedElement& property, std::string_view type, UnitData& unit, ExtensionWriter& extensions,
                   Remembered& remembered) {
    std::string text = flatten_text(property);
    // Runs before the table, while the text is still whole, since the branches below move it away.
    // It does not end the reading: a type with a PO key but no row in the table is also kept as a
    // property entry.
    if (const auto key = po_property_key(type)) set_po_extension(extensions, *key, text);
    const auto effect = property_effect(type);
    if (!effect) {
        extensions.set("property." + normalize_property_key(type), std::move(text));
        return;
    }
    switch (*effect) {
        case PropertyEffect::Comment: append_comment(unit, std::move(text), std::nullopt); break;
        case PropertyEffect::ExtractedComment: append_comment(unit, std::move(text), "extracted"); break;
        case PropertyEffect::TranslatorComment: append_comment(unit, std::move(text), "translator"); break;
        case PropertyEffect::ContextKey: remembered.context_key = std::move(text); break;
        case PropertyEffect::System: remembered.system = std::move(text); break;
        case PropertyEffect::Project: remembered.project = std::move(text); break;
        case PropertyEffect::Domain: extensions.set("domain", std::move(text)); break;
        case PropertyEffect::PreviousId: remembered.previous_id = std::move(text); break;
        case PropertyEffect::PreviousSource: remembered.previous_source = std::move(text); break;
        case PropertyEffect::PreviousTarget: remembered.previous_target = std::move(text); break;
        case PropertyEffect::NextId: remembered.next_id = std::move(text); break;
        case PropertyEffect::NextSource: remembered.next_source = std::move(text); break;
        case PropertyEffect::NextTarget: remembered.next_target = std::move(text); break;
    }
}

// One given part is enough for a context, and an empty text counts as given, since only presence
// is tested. The parts are moved out, so the arguments are spent afterwards.
std::optional<UnitContext> neighbour(std::optional<std::string>& id, std::optional<std::string>& source,
                                     std::optional<std::string>& target) {
    if (!id && !source && !target) return std::nullopt;
    UnitContext context;
    context.unit_id = std::move(id);
    context.source = std::move(source);
    context.target = std::move(target);
    return context;
}

}  // namespace

// Works on whatever the unit already holds: comments present on entry also get the origin, the
// context key and the final thinning. assemble_tmx therefore reads each target tuv into a fresh
// unit.
void read_tmx_unit(const RetainedElement& element, UnitData& unit, InterchangeMode mode) {
    const bool full = mode == InterchangeMode::Full;
    if (full) unit.meta = read_meta(element);
    Remembered remembered;
    // Since this is read in every mode, a creationid alone gives a unit without comments one empty
    // comment to carry the origin, even outside full mode.
    if (const auto creator = element.attribute("creationid")) remembered.creator = std::string(*creator);
    const std::optional<std::string_view> changed = element.attribute("changedate");

    ExtensionWriter extensions(unit.extensions);
    std::string type_scratch;
    for (const RetainedElement child : element.children()) {
        if (child.is_text()) continue;
        const std::string_view local = child.local_name();
        const bool prop = local == "prop";
        if (!prop && local != "note") continue;
        const std::string_view type = property_type_of(child, type_scratch);
        if (prop && mode != InterchangeMode::Text && is_status_property_name(type)) {
            const std::string text = flatten_text(child);
            const std::string_view word = tmx_status_word(text::trim_white_space(text));
            // The comparison is strict, so of two statuses with equal precedence the first stands,
            // and the status held on entry gives way only to a higher one.
            if (status_precedence(word) > status_precedence(unit_status_name(unit.status))) {
                unit.status = parse_unit_status(word).value_or(UnitStatus::Unknown);
            }
        }
        if (!full) continue;
        if (!prop) {
            UnitComment comment;
            comment.context = flatten_text(child);
            if (const auto stamp = child.attribute("changedate")) {
                comment.timestamp = std::string(*stamp);
            } else if (changed) {
                comment.timestamp = std::string(*changed);
            }
            // The writer refers to this comment's extensions, so it has to finish before the
            // comment is moved into the unit. The note's changedate is recorded here too, besides
            // becoming the timestamp.
            ExtensionWriter comment_extensions(comment.extensions);
            record_prefixed_attributes(child, "tmx.note", comment_extensions);
            unit.comments.push_back(std::move(comment));
            continue;
        }
        // Status types were weighed above and are not kept as properties, even when they lost.
        if (!is_status_property_name(type)) read_property(child, type, unit, extensions, remembered);
    }

    if (remembered.creator || remembered.system || remembered.project || remembered.context_key) {
        if (unit.comments.empty()) unit.comments.emplace_back();
        const bool origin = remembered.creator || remembered.system || remembered.project;
        for (UnitComment& comment : unit.comments) {
            if (origin) {
                // Copied rather than moved, as each comment needs its own. With only a context key
                // remembered, the origins stay as they are.
                comment.origin = CommentOrigin{remembered.system, remembered.project, remembered.creator, {}};
            }
            comment.context_key = remembered.context_key;
            // Notes took their stamp during the walk; this reaches the comments made from
            // properties and the one added above.
            if (!comment.timestamp && changed) comment.timestamp = std::string(*changed);
        }
    }
    if (auto previous = neighbour(remembered.previous_id, remembered.previous_source, remembered.previous_target)) {
        unit.previous_context = std::move(previous);
    }
    if (auto next = neighbour(remembered.next_id, remembered.next_source, remembered.next_target)) {
        unit.next_context = std::move(next);
    }

    CommentTexts kind_texts;
    for (const UnitComment& comment : unit.comments) {
        if (comment.extensions.find(kCommentKindKey) != nullptr) kind_texts.insert(comment.context);
    }
    // Without a comment that carries a kind there is nothing to weigh the others against, and the
    // list stays untouched.
    if (kind_texts.empty()) return;
    // Decided before any comment moves: the set views their texts.
    std::vector<bool> keep;
    keep.reserve(unit.comments.size());
    for (const UnitComment& comment : unit.comments) keep.push_back(keep_comment(kind_texts, comment));
    // Drops the views before the moves below disturb the strings they point at.
    kind_texts.clear();
    // Compacts in place and keeps the order. With keep of true, false, true, the third comment
    // moves to slot 1 and the list shrinks to 2. The test against i avoids moving a comment onto
    // itself.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < unit.comments.size(); ++i) {
        if (!keep[i]) continue;
        if (kept != i) unit.comments[kept] = std::move(unit.comments[i]);
        ++kept;
    }
    unit.comments.resize(kept);
}

}  // namespace zarno::interchange
