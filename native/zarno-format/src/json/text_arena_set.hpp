#pragma once
// A set of texts in a text arena, hashed under the set's own random keys.
// For the small tables of the JSON sources, which stay within 16,384 texts
// and a few MiB before they move on to disk.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "hash/text_arena.hpp"
#include "hash/text_key_map.hpp"

namespace zarno::json {

class TextArenaSet {
public:
    // The text's number (in insertion order, from 0) and whether it was added.
    std::pair<std::uint32_t, bool> insert(std::string_view text);
    std::optional<std::uint32_t> find(std::string_view text) const;
    std::string_view text(std::uint32_t number) const noexcept { return arena_.text(number); }
    std::size_t size() const noexcept { return arena_.size(); }
    std::size_t bytes() const noexcept { return arena_.bytes(); }

private:
    hash::TextArena arena_;
    hash::TextKeyHash hasher_;
};

}  // namespace zarno::json
