/*
 * Puts shared texts back into units and decides when a recurring text becomes shared. The pool is
 * a fixed table in which a text's hash picks one slot, and a different text landing there takes
 * the slot over.
 */
#include "model/shared_text.hpp"

namespace zarno {

void fill_shared_texts(UnitData& unit, const SharedTexts& shared) {
    for (const SharedTextPlace& place : shared) {
        if (!place.text) continue;
        switch (place.field) {
            case SharedTextPlace::Field::Extension:
                if (place.index < unit.extensions.pairs.size()) unit.extensions.pairs[place.index].second = *place.text;
                break;
            case SharedTextPlace::Field::CommentContext:
                if (place.index < unit.comments.size()) unit.comments[place.index].context = *place.text;
                break;
            case SharedTextPlace::Field::CommentExtension:
                if (place.index < unit.comments.size() &&
                    place.item < unit.comments[place.index].extensions.pairs.size()) {
                    unit.comments[place.index].extensions.pairs[place.item].second = *place.text;
                }
                break;
        }
    }
}

std::uint64_t shared_texts_heap_size(const SharedTexts& shared) noexcept {
    // Counts capacity, not size, so reserved but unused places are included.
    return saturating_mul(shared.capacity(), sizeof(SharedTextPlace));
}

SharedText SharedTextPool::share(std::string& text) {
    const std::uint64_t hash = hash_(text);
    Slot& slot = slots_[hash % kSlots];
    // The first sight of a text leaves only its hash: A, A, A gives null, a new shared text, then
    // that same one, while A, B, A in one slot gives null each time.
    if (slot.seen && slot.hash == hash) {
        if (slot.text && *slot.text == text) return slot.text;
        if (!slot.text) {
            // Moves the caller's string away, so the returned pointer must be used in its place.
            slot.text = std::make_shared<const std::string>(std::move(text));
            return slot.text;
        }
    }
    slot.hash = hash;
    slot.seen = true;
    // Drops only the pool's reference; units holding the text keep it alive.
    slot.text.reset();
    return nullptr;
}

}  // namespace zarno
