#include "json/text_arena_set.hpp"

#include <algorithm>

namespace zarno::json {

std::size_t TextArenaSet::slot_of(std::string_view text, std::uint64_t hash) const noexcept {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = static_cast<std::size_t>(hash) & mask;; at = (at + 1) & mask) {
        const std::uint32_t taken = slots_[at];
        if (taken == 0) return at;
        const Text& t = texts_[taken - 1];
        if (t.hash == hash && this->text(taken - 1) == text) return at;
    }
}

void TextArenaSet::grow() {
    std::vector<std::uint32_t> old =
        std::exchange(slots_, std::vector<std::uint32_t>(std::max<std::size_t>(32, slots_.size() * 2)));
    for (std::uint32_t taken : old) {
        if (taken != 0) slots_[slot_of(text(taken - 1), texts_[taken - 1].hash)] = taken;
    }
}

std::pair<std::uint32_t, bool> TextArenaSet::insert(std::string_view text) {
    // At most half full, so that every probe ends soon at an empty slot.
    if ((texts_.size() + 1) * 2 > slots_.size()) grow();
    const std::uint64_t hash = hasher_(text);
    const std::size_t at = slot_of(text, hash);
    if (slots_[at] != 0) return {slots_[at] - 1, false};
    texts_.push_back(Text{static_cast<std::uint32_t>(bytes_.size()), static_cast<std::uint32_t>(text.size()), hash});
    bytes_.append(text);
    slots_[at] = static_cast<std::uint32_t>(texts_.size());
    return {static_cast<std::uint32_t>(texts_.size() - 1), true};
}

std::optional<std::uint32_t> TextArenaSet::find(std::string_view text) const {
    if (texts_.empty()) return std::nullopt;
    const std::uint32_t taken = slots_[slot_of(text, hasher_(text))];
    if (taken == 0) return std::nullopt;
    return taken - 1;
}

}  // namespace zarno::json
