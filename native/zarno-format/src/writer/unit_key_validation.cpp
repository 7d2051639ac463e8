/*
 * Looks for repeated keys in the keyed lists of a unit: targets by locale, tags by key, and
 * extensions and attributes by the first half of each pair. Each list is checked with a fresh
 * registry, so equal keys in different lists don't clash. The check stops at the first repeat and
 * returns an error that holds the list's path and the key. Paths are passed down as nested
 * functions that build their text only when an error needs it. A separate count-based test tells
 * whether a unit has any list long enough to repeat a key.
 */
#include "writer/unit_key_validation.hpp"

#include <span>
#include <string>
#include <utility>

#include "registry/unit_id_registry.hpp"
#include "text/quoted_form.hpp"

namespace zarno::writer {
namespace {

// Keys are registered like unit identifiers, with the next numbered suffix.
constexpr std::uint64_t kFirstSuffix = 2;

// Registers every key that `key_of` gives for the items, in order. The
// label is built only for the error. A list of fewer than two keys cannot
// repeat one and needs no registry.
template <class Items, class KeyOf, class Label>
WriteResult find_duplicate(const Items& items, KeyOf key_of, Label label) {
    if (std::size(items) < 2) return {};
    registry::UnitIdRegistry keys;
    for (const auto& item : items) {
        const std::string_view key = key_of(item);
        auto registered = registry::register_unit_id(keys, key, kFirstSuffix);
        // A failure of the registry itself is reported as an output error, apart from the
        // duplicate error below.
        if (!registered) return std::unexpected(DocumentWriteError::io(std::move(registered.error())));
        // An entry that wasn't inserted means the key was already there. For locales `de`, `fr`,
        // `de` the third registration fails this test, and `de` is reported under the label of the
        // targets list.
        if (!registered->inserted) return std::unexpected(DocumentWriteError::duplicate_key(label(), std::string(key)));
    }
    return {};
}

std::string_view pair_key(const std::pair<std::string, std::string>& pair) noexcept { return pair.first; }
std::string_view tag_key(const InlineTag& tag) noexcept { return tag.key; }
std::string_view target_locale(const TargetEntry& target) noexcept { return target.locale; }

// The label of a list: its owner's path and a fixed suffix. Owners are
// functions that build their path, so that a path (which holds the unit's
// identifier) is built only for the error that shows it, never once per
// list or per target.
template <class Owner>
auto under(Owner owner, std::string_view suffix) {
    // The owner is copied in, so the function can be nested further without referring to a
    // finished call. The suffix is only a view, and its text must outlive the returned function.
    return [owner, suffix] {
        std::string text = owner();
        text += suffix;
        return text;
    };
}

template <class Owner>
WriteResult check_extensions(const ExtensionList& list, Owner owner, std::string_view suffix) {
    return find_duplicate(list.pairs, pair_key, under(owner, suffix));
}

// owner[quoted key]
template <class Owner>
auto keyed_path(Owner owner, std::string_view key) {
    // Holds a view of the key, which must stay valid while the path function is in use. The key is
    // quoted so that brackets or dots inside it can't be read as part of the path.
    return [owner, key] {
        std::string text = owner();
        text += '[';
        append_quoted_form(text, key);
        text += ']';
        return text;
    };
}

template <class MapPath>
WriteResult check_tag_attributes(std::span<const InlineTag> tags, MapPath map_path) {
    for (const InlineTag& tag : tags) {
        // The map path serves as owner here, which gives labels of the form map path, then the
        // quoted tag key in brackets, then `.attributes`.
        auto ok = find_duplicate(tag.attributes.pairs, pair_key, under(keyed_path(map_path, tag.key), ".attributes"));
        if (!ok) return ok;
    }
    return {};
}

// A comment's extensions, then its origin's.
template <class Owner>
WriteResult check_comments(std::span<const UnitComment> comments, Owner owner) {
    for (std::size_t i = 0; i < comments.size(); ++i) {
        // Comments have no key, so the path uses the position counted from zero. A repeat in the
        // origin of a unit's second comment is labelled with the base followed by
        // `.comments[1].origin.extensions`.
        const auto comment = [owner, i] { return owner() + ".comments[" + std::to_string(i) + "]"; };
        if (auto ok = check_extensions(comments[i].extensions, comment, ".extensions"); !ok) return ok;
        if (comments[i].origin) {
            if (auto ok = check_extensions(comments[i].origin->extensions, comment, ".origin.extensions"); !ok)
                return ok;
        }
    }
    return {};
}

// The order of the checks decides which repeat is reported when a target has more than one.
// `owner` must give the path of this one target.
template <class Owner>
WriteResult check_target(const TargetEntry& target, Owner owner) {
    if (auto ok = check_extensions(target.extensions, owner, ".extensions"); !ok) return ok;
    if (auto ok = check_extensions(target.meta.extensions, owner, ".meta.extensions"); !ok) return ok;
    if (auto ok = check_comments(target.comments, owner); !ok) return ok;
    if (target.plural) {
        if (auto ok = check_extensions(target.plural->extensions, owner, ".plural.extensions"); !ok) return ok;
    }
    if (target.tags) {
        // The same path function labels a repeated tag key and acts as the owner for the
        // attributes of each tag.
        const auto map = under(owner, ".tags.tag_map");
        if (auto ok = find_duplicate(target.tags->tag_map, tag_key, map); !ok) return ok;
        if (auto ok = check_tag_attributes(target.tags->tag_map, map); !ok) return ok;
    }
    return {};
}

// A repeat needs at least two entries, so the length alone can rule a list out.
bool several(const ExtensionList& list) noexcept { return list.size() > 1; }

bool comments_may_repeat(const std::vector<UnitComment>& comments) noexcept {
    for (const UnitComment& comment : comments) {
        if (several(comment.extensions) || (comment.origin && several(comment.origin->extensions))) return true;
    }
    return false;
}

// Two tags are enough for a possible repeat of their own keys. With a single tag only its
// attributes can repeat.
bool tags_may_repeat(const std::vector<InlineTag>& tags) noexcept {
    if (tags.size() > 1) return true;
    for (const InlineTag& tag : tags) {
        if (several(tag.attributes)) return true;
    }
    return false;
}

// Must cover each list that `check_target` looks at. The validation skips a target when this is
// false, so a keyed list added there but not here could go unchecked.
bool target_may_repeat(const TargetEntry& target) noexcept {
    return several(target.extensions) || several(target.meta.extensions) || comments_may_repeat(target.comments) ||
           (target.plural && several(target.plural->extensions)) || (target.tags && tags_may_repeat(target.tags->tag_map));
}

}  // namespace

// Compares sizes only and never looks at a key. True means a repeat is possible, not that there is
// one: two targets with locales `de` and `fr` already give true. False means none of the lists has
// two entries, so none can repeat a key. A new keyed list in the unit has to be added both here
// and in `validate_unit_keys`.
bool may_repeat_keys(const UnitData& unit) noexcept {
    if (unit.targets.size() > 1 || several(unit.extensions) || several(unit.meta.extensions)) return true;
    if (unit.plural && several(unit.plural->extensions)) return true;
    if (comments_may_repeat(unit.comments)) return true;
    if (unit.previous_context && several(unit.previous_context->extensions)) return true;
    if (unit.next_context && several(unit.next_context->extensions)) return true;
    if (unit.tags && (tags_may_repeat(unit.tags->source_tag_map) || tags_may_repeat(unit.tags->target_tag_map))) {
        return true;
    }
    // Reached only with at most one target, since two or more have already returned true above.
    for (const TargetEntry& target : unit.targets) {
        if (target_may_repeat(target)) return true;
    }
    return false;
}

// Checks one list outside a unit, with the caller's label used as the whole path.
WriteResult find_duplicate_extension_key(const ExtensionList& list, std::string_view label) {
    return find_duplicate(list.pairs, pair_key, [label] { return std::string(label); });
}

WriteResult validate_unit_keys(const UnitData& unit, std::string_view base) {
    // Root of the paths built below. It holds a view of `base`, and the string is made only when a
    // repeat is reported.
    const auto unit_path = [base] { return std::string(base); };
    // Repeated locales are ruled out before any target is looked into, so a path that names a
    // target by its locale later on points to exactly one entry.
    if (auto ok = find_duplicate(unit.targets, target_locale, under(unit_path, ".targets")); !ok) return ok;
    if (auto ok = check_extensions(unit.extensions, unit_path, ".extensions"); !ok) return ok;
    if (unit.plural) {
        if (auto ok = check_extensions(unit.plural->extensions, unit_path, ".plural.extensions"); !ok) return ok;
    }
    if (auto ok = check_extensions(unit.meta.extensions, unit_path, ".meta.extensions"); !ok) return ok;
    if (auto ok = check_comments(unit.comments, unit_path); !ok) return ok;
    if (unit.previous_context) {
        auto ok = check_extensions(unit.previous_context->extensions, unit_path, ".previous_context.extensions");
        if (!ok) return ok;
    }
    if (unit.next_context) {
        if (auto ok = check_extensions(unit.next_context->extensions, unit_path, ".next_context.extensions"); !ok) {
            return ok;
        }
    }
    if (unit.tags) {
        const UnitTags& tags = *unit.tags;
        const auto source_map = under(unit_path, ".tags.source_tag_map");
        const auto target_map = under(unit_path, ".tags.target_tag_map");
        // The source and target maps are checked apart, so a tag key may appear once in each. Both
        // maps are known to have unique tag keys before attributes are checked, which makes the
        // tag key in an attribute path unambiguous.
        if (auto ok = find_duplicate(tags.source_tag_map, tag_key, source_map); !ok) return ok;
        if (auto ok = find_duplicate(tags.target_tag_map, tag_key, target_map); !ok) return ok;
        if (auto ok = check_tag_attributes(tags.source_tag_map, source_map); !ok) return ok;
        if (auto ok = check_tag_attributes(tags.target_tag_map, target_map); !ok) return ok;
    }
    const auto targets = under(unit_path, ".targets");
    for (const TargetEntry& target : unit.targets) {
        // Passes over targets whose lists are all too short to repeat a key, which saves the walk
        // through their comments and tags.
        if (!target_may_repeat(target)) continue;
        if (auto ok = check_target(target, keyed_path(targets, target.locale)); !ok) return ok;
    }
    return {};
}

}  // namespace zarno::writer
