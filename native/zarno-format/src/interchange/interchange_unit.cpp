/*
 * Compares units by value, estimates the memory one holds, and decides from such an estimate
 * whether a unit still fits its batch. The estimate is summed with saturating arithmetic, so a
 * huge unit stops at the maximum instead of wrapping to a small size that would pass the limit.
 * The batch's running total belongs to the caller and is passed in again for each unit.
 */
#include "interchange/interchange_unit.hpp"

namespace zarno::interchange {
namespace {

}  // namespace

bool InterchangeUnit::operator==(const InterchangeUnit& other) const {
    // Unit data is compared by content; units differ when just one of them has it.
    const bool same_data = data ? other.data && *data == *other.data : !other.data;
    return unit_id == other.unit_id && source == other.source && targets == other.targets && status == other.status &&
           target == other.target && target_locale == other.target_locale && raw == other.raw && metadata == other.metadata && same_data &&
           shared_texts == other.shared_texts && has_semantic_data == other.has_semantic_data &&
           ignorable == other.ignorable && source_unread == other.source_unread;
}

std::uint64_t interchange_unit_size(const InterchangeUnit& unit) noexcept {
    std::uint64_t size = sizeof(InterchangeUnit);
    auto add = [&size](std::uint64_t bytes) { size = saturating_add(size, bytes); };
    add(string_heap_size(unit.unit_id));
    add(string_heap_size(unit.source));
    add(string_heap_size(unit.status));
    if (unit.target) add(string_heap_size(*unit.target));
    if (unit.target_locale) add(string_heap_size(*unit.target_locale));
    if (unit.raw) add(string_heap_size(*unit.raw));
    // Capacity rather than size, since reserved slots take memory too.
    add(saturating_mul(unit.targets.capacity(), sizeof(InterchangeTarget)));
    for (const InterchangeTarget& target : unit.targets) {
        add(string_heap_size(target.locale));
        add(string_heap_size(target.text));
    }
    add(saturating_mul(unit.metadata.capacity(), sizeof(UnitMetadata::value_type)));
    for (const auto& [key, value] : unit.metadata) {
        add(string_heap_size(key));
        if (!value.shared()) add(string_heap_size(value.str()));
    }
    if (unit.data) {
        add(unit_heap_size(*unit.data));
        add(sizeof(UnitData));
    }
    // Shared texts are held once, by the reader (so are shared metadata
    // values); a unit holds its places.
    add(shared_texts_heap_size(unit.shared_texts));
    return size;
}

BatchAdmission admit_to_batch(std::uint64_t& total, std::uint64_t unit_size, std::size_t collected) noexcept {
    const std::uint64_t with_unit = saturating_add(total, unit_size);
    // The first unit is taken whatever its size, or one above the limit could never be delivered.
    // A unit held back leaves the total as it was. With 10 MiB collected, a unit of 7 MiB is held
    // back, while one of 6 MiB reaches 16 MiB exactly and ends the batch.
    if (collected > 0 && with_unit > kBatchMemoryLimit) return BatchAdmission::HoldBack;
    total = with_unit;
    return total >= kBatchMemoryLimit ? BatchAdmission::AppendAndEnd : BatchAdmission::Append;
}

}  // namespace zarno::interchange
