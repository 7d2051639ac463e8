#pragma once
// What an exporter reads of host objects, for the bound on its output
// (io::OutputBound): the text of every str once, by identity, which is the
// distinct text the document holds and what the output is measured
// against; and every copy made of one, which stays within the same bound
// of that text. A text that many objects share is copied for each of them,
// so a document of a few megabytes could otherwise fill the memory with
// copies before anything is written.
//
// An exporter makes a tally active on its thread while it reads the
// document; extract_string, which makes every copy of a host text that the
// bridge takes, notes each str in it. Lock held throughout.

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "io/output_bound.hpp"
#include "lib/lazy_exception.hpp"

namespace tarvex {

class HostTextTally {
public:
    // `output` names what the exporter writes, for the refusal: "PO file",
    // "XLIFF file", "TMX file", "Zarno document".
    explicit HostTextTally(std::string_view output) : output_(output) {}

    // One str copied as `bytes` bytes of UTF-8. Once the copies pass the
    // bound of the distinct text: ValueError "{output}: output exceeds 100
    // times the input".
    PyResult<void> note(PyObject* text, std::size_t bytes);

    std::uint64_t distinct() const noexcept { return distinct_; }

    // Forgets which objects were seen, keeping the counts. A writer that
    // lives over several calls does this at each: the strs of one call may
    // be gone by the next, and their addresses taken by new ones.
    void forget_objects() noexcept;

private:
    // Which objects were seen: a bit per 16 bytes of address space (no two
    // objects begin in the same 16 bytes), in bitmaps of 1 MiB regions
    // found through a small open-addressing table. Objects made together
    // lie together, so a document's texts touch few regions, and most
    // look-ups hit the region of the one before.
    struct Region {
        std::uintptr_t key = 0;  // the region's number plus one; 0: empty slot
        std::unique_ptr<std::uint64_t[]> bits;
    };
    // Sets the object's bit; false when it was set already.
    bool insert(const void* object);
    Region& region(std::uintptr_t key);
    void grow();

    std::string output_;
    std::vector<Region> regions_;
    std::size_t used_ = 0;            // regions in the table
    Region* last_ = nullptr;          // the region of the last look-up
    std::uint64_t distinct_ = 0;
    zarno::io::OutputBound copies_;
};

// Makes `tally` the one that extract_string notes into on this thread for
// the life of the scope; the one active before comes back after, so that a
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
