#pragma once
// A set of texts kept side by side in one byte buffer, with an
// open-addressed table of their numbers hashed under random keys: no
// allocation per text, one probe sequence per lookup. For the small tables
// of the JSON sources, which stay within 16,384 texts and a few MiB before
// they move on to disk.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hash/text_key_map.hpp"

namespace zarno::json {

class TextArenaSet {
public:
    // The text's number (in insertion order, from 0) and whether it was added.
    std::pair<std::uint32_t, bool> insert(std::string_view text);
    std::optional<std::uint32_t> find(std::string_view text) const;
    std::string_view text(std::uint32_t number) const noexcept {
        const Text& t = texts_[number];
        return {bytes_.data() + t.at, t.size};
    }
    std::size_t size() const noexcept { return texts_.size(); }
    std::size_t bytes() const noexcept { return bytes_.size(); }

private:
    struct Text {
        std::uint32_t at = 0;
        std::uint32_t size = 0;
        std::uint64_t hash = 0;
    };
    // The slot holding `text` (its number + 1), or the empty slot where it would go.
    std::size_t slot_of(std::string_view text, std::uint64_t hash) const noexcept;
    void grow();

    std::string bytes_;
    std::vector<Text> texts_;
    std::vector<std::uint32_t> slots_;  // number + 1; 0 for an empty slot
    hash::TextKeyHash hasher_;
};

}  // namespace zarno::json
