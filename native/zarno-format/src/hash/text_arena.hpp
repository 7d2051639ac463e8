#pragma once
// Texts kept side by side in one byte buffer, numbered in insertion order,
// each with the hash its owner computed for it, under an open-addressed
// index of their numbers: no allocation per text, one probe sequence per
// lookup, and growth moves numbers by their stored hashes without hashing
// again. The owner chooses the hash (a keyed one, so that crafted texts
// cannot pile up in one probe chain) and computes it once per operation.
// Sized for tables of at most a few MiB: offsets and numbers are 32-bit.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zarno::hash {

class TextArena {
public:
    static constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);
    static constexpr std::uint32_t kAbsent = static_cast<std::uint32_t>(-1);

    // Where a probe for one text ended: its number, or kAbsent and the
    // vacant slot where it would go (kNoSlot while the index is empty).
    struct Probe {
        std::uint32_t number = kAbsent;
        std::size_t slot = kNoSlot;
        bool found() const noexcept { return number != kAbsent; }
    };

    Probe find(std::string_view text, std::uint64_t hash) const noexcept;
    // Adds a text that a probe found absent, at the slot it found unless
    // the index grows first (it stays at most half full); returns its number.
    std::uint32_t add(std::string_view text, std::uint64_t hash, const Probe& probe);

    std::string_view text(std::uint32_t number) const noexcept {
        const Text& t = texts_[number];
        return {bytes_.data() + t.at, t.size};
    }
    std::uint64_t hash(std::uint32_t number) const noexcept { return texts_[number].hash; }
    std::size_t size() const noexcept { return texts_.size(); }
    std::size_t bytes() const noexcept { return bytes_.size(); }

private:
    struct Text {
        std::uint32_t at = 0;    // offset in bytes_
        std::uint32_t size = 0;  // length in bytes
        std::uint64_t hash = 0;  // as the owner computed it
    };
    void grow();
    // The first vacant slot of the probe sequence of a hash's low half.
    std::size_t vacant_slot(std::uint32_t hash) const noexcept;

    // A slot keeps the low half of its text's hash, which places it and
    // rules out most other texts, so that a probe or a growth rarely
    // reaches into texts_.
    struct Slot {
        std::uint32_t taken = 0;  // number + 1; 0 for a vacant slot
        std::uint32_t hash = 0;   // the low 32 bits of the text's hash
    };

    std::string bytes_;        // every text, back to back
    std::vector<Text> texts_;  // by number
    std::vector<Slot> slots_;  // a power of two of them, at most half taken
};

}  // namespace zarno::hash
