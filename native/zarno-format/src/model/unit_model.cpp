/*
 * Looks up enumeration names, edits and searches ordered extension pairs, and estimates the heap
 * memory a unit holds. The three parse functions share one template that turns a position in a
 * name table into an enum code. For the estimate, keyed_unit_batch_size calls unit_heap_size,
 * which walks the unit with a HeapTally; the tally's methods call one another down to single
 * strings and list slots and add into one running total.
 */
#include "model/unit_model.hpp"

#include <algorithm>

namespace zarno {
namespace {

// The position of the match is the code, so a table has to list its names in enumerator order from
// 0: "reviewed" stands at index 3 and becomes UnitStatus::Reviewed. Swapping two names would still
// compile but return wrong codes.
template <typename Enum, std::size_t N>
std::optional<Enum> find_name(const std::array<std::string_view, N>& names, std::string_view name) {
    const auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end()) return std::nullopt;
    return static_cast<Enum>(it - names.begin());
}

// Accumulates the estimate; every step saturates so that no unit, however
// large its reservations, can wrap the batch total around.
struct HeapTally {
    std::uint64_t total = 0;

    void add(std::uint64_t bytes) { total = saturating_add(total, bytes); }
    void string(const std::string& text) { add(string_heap_size(text)); }
    void string(const std::optional<std::string>& text) {
        if (text) string(*text);
    }
    template <typename T>
    void slots(const std::vector<T>& list, std::uint64_t weight) {
        // Counts reserved slots, not used ones: a tag list holding 3 tags with room for 4 adds 4 *
        // 192 = 768. What the 3 live elements own is added by the caller's loop.
        add(saturating_mul(list.capacity(), weight));
    }

    void extensions(const ExtensionList& list) {
        slots(list.pairs, kExtensionPairWeight);
        for (const auto& [key, value] : list.pairs) {
            string(key);
            string(value);
        }
    }
    void tags(const std::vector<InlineTag>& list) {
        slots(list, kInlineTagWeight);
        for (const auto& tag : list) {
            string(tag.key);
            string(tag.id);
            string(tag.attribute_data);
            extensions(tag.attributes);
            string(tag.pair_id);
            string(tag.original_name);
            string(tag.original_text);
        }
    }
    void parts(const std::vector<SegmentPart>& list) {
        slots(list, kSegmentPartWeight);
        for (const auto& part : list) string(part.value);
    }
    void plural(const std::optional<UnitPlural>& plural) {
        if (!plural) return;
        string(plural->variant);
        extensions(plural->extensions);
    }
    void meta(const UnitMeta& meta) {
        extensions(meta.extensions);
        string(meta.last_used);
        string(meta.first_used);
        string(meta.created);
        string(meta.updated);
    }
    void context(const std::optional<UnitContext>& context) {
        if (!context) return;
        extensions(context->extensions);
        string(context->unit_id);
        string(context->source);
        string(context->target);
    }
    void comments(const std::vector<UnitComment>& list) {
        slots(list, kUnitCommentWeight);
        for (const auto& comment : list) {
            string(comment.context);
            string(comment.timestamp);
            string(comment.context_key);
            extensions(comment.extensions);
            if (comment.origin) {
                extensions(comment.origin->extensions);
                string(comment.origin->system);
                string(comment.origin->project);
                string(comment.origin->creator_id);
            }
        }
    }
    void targets(const std::vector<TargetEntry>& list) {
        slots(list, kTargetEntryWeight);
        for (const auto& entry : list) {
            string(entry.locale);
            string(entry.text);
            // An optional keeps its value in place, so the tag set lies within the entry's own
            // slot and gets no weight of its own; what remains to count is its two lists.
            if (entry.tags) {
                tags(entry.tags->tag_map);
                parts(entry.tags->parts);
            }
            plural(entry.plural);
            meta(entry.meta);
            comments(entry.comments);
            extensions(entry.extensions);
        }
    }
};

}  // namespace

std::optional<UnitStatus> parse_unit_status(std::string_view name) noexcept {
    return find_name<UnitStatus>(kUnitStatusNames, name);
}

std::optional<PluralCategoryCode> parse_plural_category(std::string_view name) noexcept {
    return find_name<PluralCategoryCode>(kPluralCategoryNames, name);
}

std::optional<TagKind> parse_tag_kind(std::string_view name) noexcept {
    return find_name<TagKind>(kTagKindNames, name);
}

void ExtensionList::set(std::string_view key, std::string value) {
    for (auto& pair : pairs) {
        // Stops at the first match. If append has put the same key in twice, the later pair keeps
        // its old value, and find does not reach it either.
        if (pair.first == key) {
            pair.second = std::move(value);
            return;
        }
    }
    pairs.emplace_back(std::string(key), std::move(value));
}

void ExtensionList::append(std::string key, std::string value) {
    pairs.emplace_back(std::move(key), std::move(value));
}

const std::string* ExtensionList::find(std::string_view key) const noexcept {
    for (const auto& pair : pairs) {
        if (pair.first == key) return &pair.second;
    }
    return nullptr;
}

// Tests presence, not content. A field added to UnitMeta needs a test here as well, or a meta
// holding nothing else would pass for default.
bool is_default_meta(const UnitMeta& meta) noexcept {
    return !meta.usage_count && !meta.last_used && !meta.first_used && !meta.created &&
           !meta.updated && !meta.max_length && !meta.min_length && meta.extensions.empty();
}

std::uint64_t string_heap_size(const std::string& text) noexcept {
    // A string whose characters lie within its own object uses its inline
    // buffer and owns no heap memory beyond what it holds.
    const auto object = reinterpret_cast<std::uintptr_t>(&text);
    // The addresses are compared as integers because ordering pointers into unrelated objects has
    // no specified result. The upper bound is exclusive, since a byte just past the object no
    // longer belongs to it.
    const auto data = reinterpret_cast<std::uintptr_t>(text.data());
    const bool inline_buffer = data >= object && data < object + sizeof(std::string);
    return inline_buffer ? text.size() : text.capacity();
}

// Status codes and numbers lie inside the records and add nothing here. A new member that owns
// strings or lists has to be tallied too, otherwise the estimate comes out too low.
std::uint64_t unit_heap_size(const UnitData& unit) noexcept {
    HeapTally tally;
    tally.string(unit.source);
    tally.string(unit.target);
    tally.targets(unit.targets);
    tally.plural(unit.plural);
    if (unit.tags) {
        tally.tags(unit.tags->source_tag_map);
        tally.tags(unit.tags->target_tag_map);
        tally.parts(unit.tags->source_parts);
        tally.parts(unit.tags->target_parts);
    }
    tally.meta(unit.meta);
    tally.comments(unit.comments);
    tally.context(unit.previous_context);
    tally.context(unit.next_context);
    tally.extensions(unit.extensions);
    return tally.total;
}

// A default-constructed unit owns no heap memory, so with the identifier "u1" held inline the
// result is 0 + 656 + 2 = 658.
std::uint64_t keyed_unit_batch_size(const KeyedUnit& keyed) noexcept {
    return saturating_add(saturating_add(unit_heap_size(keyed.unit), kUnitRecordSize),
                          string_heap_size(keyed.unit_id));
}

}  // namespace zarno
