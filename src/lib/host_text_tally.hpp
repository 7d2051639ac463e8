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
//
// Identity by address holds only while the object lives: a str made on
// access (a property, a stream's items) dies once copied, and the next one
// may take its address. So the tally keeps a reference to every object it
// has seen, and lets go of those that only it still holds (forgetting
// their addresses) whenever the held ones have doubled: what it keeps
// alive stays within twice what the host holds anyway.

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
    ~HostTextTally() { forget_objects(); }
    HostTextTally(HostTextTally&&) noexcept = default;  // the moved-from one holds nothing
    HostTextTally(const HostTextTally&) = delete;
    HostTextTally& operator=(const HostTextTally&) = delete;

    // One str copied as `bytes` bytes of UTF-8. Once the copies pass the
    // bound of the distinct text: ValueError "{output}: output exceeds 100
    // times the input".
    PyResult<void> note(PyObject* text, std::size_t bytes);

    std::uint64_t distinct() const noexcept { return distinct_; }

    // Forgets which objects were seen and lets go of them, keeping the
    // counts and the bitmaps (cleared bit by bit, so that a writer called
    // per unit does not build them again each call); the end of an active
    // scope does this.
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
    void erase(const void* object) noexcept;
    Region& region(std::uintptr_t key);
    Region* find(std::uintptr_t key) noexcept;
    void grow();
    // Lets go of the held objects that nothing else holds.
    void release_unshared();

    std::string output_;
    static constexpr std::size_t kFirstRelease = 4096;  // held objects before the first look for unshared ones
    std::vector<PyObject*> held_;                       // a reference to each object whose bit is set
    std::size_t next_release_ = kFirstRelease;          // the size of held_ that calls release_unshared
    std::vector<Region> regions_;
    std::size_t used_ = 0;            // regions in the table
    Region* last_ = nullptr;          // the region of the last look-up
    std::uint64_t distinct_ = 0;
    zarno::io::OutputBound copies_;
};

// Makes `tally` the one that extract_string notes into on this thread for
// the life of the scope, at whose end it forgets the objects seen; the one
// active before comes back after, so that a nested export counts into its
// own.
class ActiveHostTextTally {
public:
    explicit ActiveHostTextTally(HostTextTally& tally) noexcept;
    ~ActiveHostTextTally();
    ActiveHostTextTally(const ActiveHostTextTally&) = delete;
    ActiveHostTextTally& operator=(const ActiveHostTextTally&) = delete;

private:
    HostTextTally& tally_;
    HostTextTally* previous_;
};

// The tally active on this thread, or null.
HostTextTally* active_host_text_tally() noexcept;

}  // namespace tarvex
