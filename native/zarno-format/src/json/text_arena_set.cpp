/*
 * Numbers distinct texts by looking each one up in the arena before adding it.
 */
#include "json/text_arena_set.hpp"

namespace zarno::json {

std::pair<std::uint32_t, bool> TextArenaSet::insert(std::string_view text) {
    const std::uint64_t hash = hasher_(text);
    const hash::TextArena::Probe probe = arena_.find(text, hash);
    if (probe.found()) return {probe.number, false};
    // The hash and the failed lookup's probe are handed on to the insertion.
    return {arena_.add(text, hash, probe), true};
}

std::optional<std::uint32_t> TextArenaSet::find(std::string_view text) const {
    if (arena_.size() == 0) return std::nullopt;
    const hash::TextArena::Probe probe = arena_.find(text, hasher_(text));
    if (!probe.found()) return std::nullopt;
    return probe.number;
}

}  // namespace zarno::json
