#include "lib/host_text_tally.hpp"

#include <algorithm>
#include <utility>

namespace tarvex {

namespace {

constinit thread_local HostTextTally* active_tally __attribute__((tls_model("initial-exec"))) = nullptr;

constexpr std::size_t kFirstSlots = 1024;

// Objects are at least 16-byte aligned: the low bits say nothing.
std::size_t slot_of(std::uintptr_t address, std::size_t mask) noexcept {
    return static_cast<std::size_t>(((address >> 4) * 0x9E3779B97F4A7C15ULL) >> 20) & mask;
}

}  // namespace

PyResult<void> HostTextTally::note(PyObject* text, std::size_t bytes) {
    if (bytes == 0) return {};
    if (insert(text)) distinct_ += bytes;
    if (auto charged = copies_.check(bytes, distinct_, output_); !charged) {
        return fail(PyExc_ValueError, charged.error().display_text());
    }
    return {};
}

bool HostTextTally::insert(const void* object) {
    if (2 * (used_ + 1) > slots_.size()) grow();
    const auto address = reinterpret_cast<std::uintptr_t>(object);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = slot_of(address, mask);; slot = (slot + 1) & mask) {
        if (slots_[slot] == address) return false;
        if (slots_[slot] == 0) {
            slots_[slot] = address;
            ++used_;
            return true;
        }
    }
}

void HostTextTally::grow() {
    std::vector<std::uintptr_t> old = std::exchange(slots_, std::vector<std::uintptr_t>(
                                                                 slots_.empty() ? kFirstSlots : 2 * slots_.size()));
    const std::size_t mask = slots_.size() - 1;
    for (const std::uintptr_t address : old) {
        if (address == 0) continue;
        std::size_t slot = slot_of(address, mask);
        while (slots_[slot] != 0) slot = (slot + 1) & mask;
        slots_[slot] = address;
    }
}

void HostTextTally::forget_objects() noexcept {
    // A large table goes, a small one is kept for the next call.
    if (slots_.size() > kFirstSlots) {
        slots_ = {};
    } else {
        std::fill(slots_.begin(), slots_.end(), 0);
    }
    used_ = 0;
}

ActiveHostTextTally::ActiveHostTextTally(HostTextTally& tally) noexcept : previous_(active_tally) {
    active_tally = &tally;
}

ActiveHostTextTally::~ActiveHostTextTally() { active_tally = previous_; }

HostTextTally* active_host_text_tally() noexcept { return active_tally; }

}  // namespace tarvex
