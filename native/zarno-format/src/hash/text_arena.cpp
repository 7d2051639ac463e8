/*
 * Finds and adds texts through linear probing over slots_, whose entries point into texts_, whose
 * entries in turn locate bytes in bytes_. A caller runs find first and hands its Probe to add,
 * with no other add in between, since that could fill the reported slot.
 */
#include "hash/text_arena.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace zarno::hash {
namespace {

constexpr std::size_t kFirstSlots = 32;

}  // namespace

TextArena::Probe TextArena::find(std::string_view text, std::uint64_t hash) const noexcept {
    if (slots_.empty()) return {};
    const std::size_t mask = slots_.size() - 1;
    const auto low = static_cast<std::uint32_t>(hash);
    // The mask wraps the probe because the slot count is a power of two; the loop ends because at
    // least half the slots stay vacant.
    for (std::size_t at = low & mask;; at = (at + 1) & mask) {
        const Slot& slot = slots_[at];
        if (slot.taken == 0) return {kAbsent, at};
        if (slot.hash != low) continue;
        const Text& t = texts_[slot.taken - 1];
        // Equal hashes almost always mean equal texts; the length check
        // spares most of the comparisons that do not.
        if (t.hash == hash && t.size == text.size() &&
            (text.empty() || std::memcmp(bytes_.data() + t.at, text.data(), text.size()) == 0))
            return {slot.taken - 1, at};
    }
}

std::uint32_t TextArena::add(std::string_view text, std::uint64_t hash, const Probe& probe) {
    std::size_t slot = probe.slot;
    // With 32 slots the 17th text gives 34 > 32 and doubles the index, which makes the probed slot
    // stale. An empty index also grows here, so kNoSlot is never used as a position.
    if ((texts_.size() + 1) * 2 > slots_.size()) {
        grow();
        slot = vacant_slot(static_cast<std::uint32_t>(hash));
    }
    texts_.push_back(Text{static_cast<std::uint32_t>(bytes_.size()), static_cast<std::uint32_t>(text.size()), hash});
    bytes_.append(text);
    const auto number = static_cast<std::uint32_t>(texts_.size());
    slots_[slot] = Slot{number, static_cast<std::uint32_t>(hash)};
    return number - 1;
}

std::size_t TextArena::vacant_slot(std::uint32_t hash) const noexcept {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = hash & mask;
    while (slots_[at].taken != 0) at = (at + 1) & mask;
    return at;
}

void TextArena::grow() {
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(std::max(kFirstSlots, slots_.size() * 2)));
    for (const Slot& slot : old) {
        if (slot.taken != 0) slots_[vacant_slot(slot.hash)] = slot;
    }
}

}  // namespace zarno::hash
