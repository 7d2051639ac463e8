#include "lib/host_text_tally.hpp"

#include <algorithm>
#include <utility>

#include "lib/interchange_errors.hpp"
#include "lib/py_ref.hpp"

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
    // Room for the reference first, so that a set bit always has one held.
    if (held_.size() == held_.capacity()) held_.reserve(std::max<std::size_t>(64, 2 * held_.capacity()));
    if (insert(text)) {
        distinct_ += bytes;
        Py_INCREF(text);
        held_.push_back(text);
        if (held_.size() >= next_release_) release_unshared();
    }
    auto charged = copies_.check(bytes, distinct_, output_);
    if (!charged) return std::unexpected(interchange_error_to_python(charged.error()));
    return {};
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

void HostTextTally::erase(const void* object) noexcept {
    const auto address = reinterpret_cast<std::uintptr_t>(object);
    Region* found = find((address >> kRegionShift) + 1);
    if (found == nullptr) return;
    const std::size_t bit = (address >> kBlockShift) & (kRegionBits - 1);
    found->bits[bit / 64] &= ~(std::uint64_t{1} << (bit % 64));
}

HostTextTally::Region* HostTextTally::find(std::uintptr_t key) noexcept {
    if (regions_.empty()) return nullptr;
    const std::size_t mask = regions_.size() - 1;
    for (std::size_t slot = slot_of(key, mask); regions_[slot].key != 0; slot = (slot + 1) & mask) {
        if (regions_[slot].key == key) return &regions_[slot];
    }
    return nullptr;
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

// An object that only the tally holds is gone for everyone else: its bit
// is cleared before it is let go, so that a str made later at its address
// counts. They are found before anything changes (the list may fail to
// grow), and let go once the tally is whole again, as freeing a str
// subclass may run code that notes more.
void HostTextTally::release_unshared() {
    std::vector<PyObject*> released;
    for (PyObject* object : held_) {
        if (Py_REFCNT(object) == 1) released.push_back(object);
    }
    std::size_t kept = 0;
    for (PyObject* object : held_) {
        if (Py_REFCNT(object) == 1) {
            erase(object);
        } else {
            held_[kept++] = object;
        }
    }
    held_.resize(kept);
    next_release_ = std::max(kFirstRelease, 2 * kept);
    for (PyObject* object : released) release_reference(object);
}

// Every set bit belongs to a held object, so clearing theirs leaves the
// bitmaps empty: the time is linear in the objects held, not in the
// regions. The list is taken out before anything is let go (freeing a str
// subclass may run code), and its room kept for the next scope.
void HostTextTally::forget_objects() noexcept {
    last_ = nullptr;
    next_release_ = kFirstRelease;
    std::vector<PyObject*> released = std::exchange(held_, {});
    for (PyObject* object : released) erase(object);
    for (PyObject* object : released) release_reference(object);
    released.clear();
    if (held_.empty()) held_ = std::move(released);
}

ActiveHostTextTally::ActiveHostTextTally(HostTextTally& tally) noexcept : tally_(tally), previous_(active_tally) {
    active_tally = &tally;
}

ActiveHostTextTally::~ActiveHostTextTally() {
    active_tally = previous_;
    tally_.forget_objects();
}

HostTextTally* active_host_text_tally() noexcept { return active_tally; }

}  // namespace tarvex
