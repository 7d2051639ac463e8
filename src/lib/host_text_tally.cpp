#include "lib/host_text_tally.hpp"

#include <utility>

namespace tarvex {

namespace {

constinit thread_local HostTextTally* active_tally __attribute__((tls_model("initial-exec"))) = nullptr;

constexpr unsigned kRegionShift = 20;                              // 1 MiB regions
constexpr unsigned kBlockShift = 4;                                // a bit per 16 bytes
constexpr std::size_t kRegionBits = std::size_t{1} << (kRegionShift - kBlockShift);
constexpr std::size_t kRegionWords = kRegionBits / 64;
constexpr std::size_t kFirstRegionSlots = 64;

std::size_t slot_of(std::uintptr_t key, std::size_t mask) noexcept {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 32) & mask;
}

}  // namespace

PyResult<void> HostTextTally::note(PyObject* text, std::size_t bytes) {
    if (bytes == 0) return {};
    if (insert(text)) distinct_ += bytes;
    if (copies_.charge(bytes, distinct_)) return {};
    return fail(PyExc_ValueError, copies_.check(0, distinct_, output_).error().display_text());
}

bool HostTextTally::insert(const void* object) {
    const auto address = reinterpret_cast<std::uintptr_t>(object);
    const std::uintptr_t key = (address >> kRegionShift) + 1;
    Region& found = last_ != nullptr && last_->key == key ? *last_ : region(key);
    last_ = &found;
    const std::size_t bit = (address >> kBlockShift) & (kRegionBits - 1);
    std::uint64_t& word = found.bits[bit / 64];
    const std::uint64_t mask = std::uint64_t{1} << (bit % 64);
    if ((word & mask) != 0) return false;
    word |= mask;
    return true;
}

HostTextTally::Region& HostTextTally::region(std::uintptr_t key) {
    if (2 * (used_ + 1) > regions_.size()) grow();
    const std::size_t mask = regions_.size() - 1;
    std::size_t slot = slot_of(key, mask);
    while (regions_[slot].key != 0 && regions_[slot].key != key) slot = (slot + 1) & mask;
    Region& found = regions_[slot];
    if (found.key == 0) {
        found.key = key;
        found.bits = std::make_unique<std::uint64_t[]>(kRegionWords);  // zeroed
        ++used_;
    }
    return found;
}

void HostTextTally::grow() {
    std::vector<Region> old =
        std::exchange(regions_, std::vector<Region>(regions_.empty() ? kFirstRegionSlots : 2 * regions_.size()));
    last_ = nullptr;
    const std::size_t mask = regions_.size() - 1;
    for (Region& moved : old) {
        if (moved.key == 0) continue;
        std::size_t slot = slot_of(moved.key, mask);
        while (regions_[slot].key != 0) slot = (slot + 1) & mask;
        regions_[slot] = std::move(moved);
    }
}

void HostTextTally::forget_objects() noexcept {
    regions_.clear();
    used_ = 0;
    last_ = nullptr;
}

ActiveHostTextTally::ActiveHostTextTally(HostTextTally& tally) noexcept : previous_(active_tally) {
    active_tally = &tally;
}

ActiveHostTextTally::~ActiveHostTextTally() { active_tally = previous_; }

HostTextTally* active_host_text_tally() noexcept { return active_tally; }

}  // namespace tarvex
