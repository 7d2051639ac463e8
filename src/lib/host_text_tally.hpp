#pragma once
// What an exporter reads of host objects, for the bound on its output
// (io::OutputBound): the bytes of every str it copies, as many times as the
// document refers to it. A note that 500 units share is text the document
// holds 500 times and that the output rightly repeats as often, so the
// bound fires only where a writer itself multiplies what it was given.
//
// Only sizes are counted: no object is looked at again or kept alive, so an
// export holds nothing of the host beyond the objects it converts.
//
// An exporter makes a tally active on its thread while it reads the
// document; extract_string, which makes every copy of a host text that the
// bridge takes, adds to it. Lock held throughout.

#include <cstdint>

namespace tarvex {

class HostTextTally {
public:
    void add(std::uint64_t bytes) noexcept { total_ = bytes > UINT64_MAX - total_ ? UINT64_MAX : total_ + bytes; }
    // The bytes counted so far.
    std::uint64_t total() const noexcept { return total_; }

private:
    std::uint64_t total_ = 0;
};

// Makes `tally` the one that extract_string adds to on this thread for the
// life of the scope; the one active before comes back after, so that a
// nested export counts into its own.
class ActiveHostTextTally {
public:
    explicit ActiveHostTextTally(HostTextTally& tally) noexcept;
    ~ActiveHostTextTally();
    ActiveHostTextTally(const ActiveHostTextTally&) = delete;
    ActiveHostTextTally& operator=(const ActiveHostTextTally&) = delete;

private:
    HostTextTally* previous_;
};

// The tally active on this thread, or null.
HostTextTally* active_host_text_tally() noexcept;

}  // namespace tarvex
