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
    return saturating_mul(shared.capacity(), sizeof(SharedTextPlace));
}

}  // namespace zarno
