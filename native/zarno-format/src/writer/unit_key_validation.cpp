#include "writer/unit_key_validation.hpp"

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
        if (!registered) return std::unexpected(DocumentWriteError::io(std::move(registered.error())));
        if (!registered->inserted) return std::unexpected(DocumentWriteError::duplicate_key(label(), std::string(key)));
    }
    return {};
}

std::string_view pair_key(const std::pair<std::string, std::string>& pair) noexcept { return pair.first; }
std::string_view tag_key(const InlineTag& tag) noexcept { return tag.key; }
std::string_view target_locale(const TargetEntry& target) noexcept { return target.locale; }

// The label of a list: the owner's path and a fixed suffix.
auto under(std::string_view owner, std::string_view suffix) {
    return [owner, suffix] {
        std::string text(owner);
        text += suffix;
        return text;
    };
}

WriteResult check_extensions(const ExtensionList& list, std::string_view owner, std::string_view suffix) {
    return find_duplicate(list.pairs, pair_key, under(owner, suffix));
}

// owner[quoted key]
std::string keyed_path(std::string_view owner, std::string_view key) {
    std::string text(owner);
    text += '[';
    append_quoted_form(text, key);
    text += ']';
    return text;
}

WriteResult check_tag_attributes(std::span<const InlineTag> tags, std::string_view map_path) {
    for (const InlineTag& tag : tags) {
        auto ok = find_duplicate(tag.attributes.pairs, pair_key,
                                 [&] { return keyed_path(map_path, tag.key) + ".attributes"; });
        if (!ok) return ok;
    }
    return {};
}

// A comment's extensions, then its origin's.
WriteResult check_comments(std::span<const UnitComment> comments, std::string_view owner) {
    for (std::size_t i = 0; i < comments.size(); ++i) {
        const auto comment_path = [&](std::string_view suffix) {
            return [&, suffix] {
                std::string text(owner);
                text += ".comments[" + std::to_string(i) + "]";
                text += suffix;
                return text;
            };
        };
        if (auto ok = find_duplicate(comments[i].extensions.pairs, pair_key, comment_path(".extensions")); !ok) {
            return ok;
        }
        if (comments[i].origin) {
            auto ok = find_duplicate(comments[i].origin->extensions.pairs, pair_key, comment_path(".origin.extensions"));
            if (!ok) return ok;
        }
    }
    return {};
}

WriteResult check_target(const TargetEntry& target, std::string_view owner) {
    if (auto ok = check_extensions(target.extensions, owner, ".extensions"); !ok) return ok;
    if (auto ok = check_extensions(target.meta.extensions, owner, ".meta.extensions"); !ok) return ok;
    if (auto ok = check_comments(target.comments, owner); !ok) return ok;
    if (target.plural) {
        if (auto ok = check_extensions(target.plural->extensions, owner, ".plural.extensions"); !ok) return ok;
    }
    if (target.tags) {
        const std::string map = std::string(owner) + ".tags.tag_map";
        if (auto ok = find_duplicate_tag_key(target.tags->tag_map, map); !ok) return ok;
        if (auto ok = check_tag_attributes(target.tags->tag_map, map); !ok) return ok;
    }
    return {};
}

bool several(const ExtensionList& list) noexcept { return list.size() > 1; }

bool comments_may_repeat(const std::vector<UnitComment>& comments) noexcept {
    for (const UnitComment& comment : comments) {
        if (several(comment.extensions) || (comment.origin && several(comment.origin->extensions))) return true;
    }
    return false;
}

bool tags_may_repeat(const std::vector<InlineTag>& tags) noexcept {
    if (tags.size() > 1) return true;
    for (const InlineTag& tag : tags) {
        if (several(tag.attributes)) return true;
    }
    return false;
}

bool target_may_repeat(const TargetEntry& target) noexcept {
    return several(target.extensions) || several(target.meta.extensions) || comments_may_repeat(target.comments) ||
           (target.plural && several(target.plural->extensions)) || (target.tags && tags_may_repeat(target.tags->tag_map));
}

}  // namespace

bool may_repeat_keys(const UnitData& unit) noexcept {
    if (unit.targets.size() > 1 || several(unit.extensions) || several(unit.meta.extensions)) return true;
    if (unit.plural && several(unit.plural->extensions)) return true;
    if (comments_may_repeat(unit.comments)) return true;
    if (unit.previous_context && several(unit.previous_context->extensions)) return true;
    if (unit.next_context && several(unit.next_context->extensions)) return true;
    if (unit.tags && (tags_may_repeat(unit.tags->source_tag_map) || tags_may_repeat(unit.tags->target_tag_map))) {
        return true;
    }
    for (const TargetEntry& target : unit.targets) {
        if (target_may_repeat(target)) return true;
    }
    return false;
}

WriteResult find_duplicate_extension_key(const ExtensionList& list, std::string_view label) {
    return find_duplicate(list.pairs, pair_key, [label] { return std::string(label); });
}

WriteResult find_duplicate_tag_key(std::span<const InlineTag> tags, std::string_view label) {
    return find_duplicate(tags, tag_key, [label] { return std::string(label); });
}

WriteResult validate_unit_keys(const UnitData& unit, std::string_view base) {
    if (auto ok = find_duplicate(unit.targets, target_locale, under(base, ".targets")); !ok) return ok;
    if (auto ok = check_extensions(unit.extensions, base, ".extensions"); !ok) return ok;
    if (unit.plural) {
        if (auto ok = check_extensions(unit.plural->extensions, base, ".plural.extensions"); !ok) return ok;
    }
    if (auto ok = check_extensions(unit.meta.extensions, base, ".meta.extensions"); !ok) return ok;
    if (auto ok = check_comments(unit.comments, base); !ok) return ok;
    if (unit.previous_context) {
        if (auto ok = check_extensions(unit.previous_context->extensions, base, ".previous_context.extensions"); !ok) {
            return ok;
        }
    }
    if (unit.next_context) {
        if (auto ok = check_extensions(unit.next_context->extensions, base, ".next_context.extensions"); !ok) {
            return ok;
        }
    }
    if (unit.tags) {
        const UnitTags& tags = *unit.tags;
        if (auto ok = find_duplicate(tags.source_tag_map, tag_key, under(base, ".tags.source_tag_map")); !ok) return ok;
        if (auto ok = find_duplicate(tags.target_tag_map, tag_key, under(base, ".tags.target_tag_map")); !ok) return ok;
        const std::string source_map = std::string(base) + ".tags.source_tag_map";
        const std::string target_map = std::string(base) + ".tags.target_tag_map";
        if (auto ok = check_tag_attributes(tags.source_tag_map, source_map); !ok) return ok;
        if (auto ok = check_tag_attributes(tags.target_tag_map, target_map); !ok) return ok;
    }
    for (const TargetEntry& target : unit.targets) {
        // The target's path is built only when it has lists to check.
        if (!target_may_repeat(target)) continue;
        if (auto ok = check_target(target, keyed_path(std::string(base) + ".targets", target.locale)); !ok) return ok;
    }
    return {};
}

}  // namespace zarno::writer
