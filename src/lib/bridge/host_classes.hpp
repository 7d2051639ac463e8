#pragma once
// The host package's classes and status members, looked up afresh by every
// call that builds host objects and released when that call ends, with a
// small cache that makes each recurring short text of the call one shared
// str. Nothing of the host package outlives the call, so the module imports
// without it and a reloaded package is always seen.

#include <Python.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "lib/lazy_exception.hpp"
#include "lib/py_ref.hpp"
#include "model/unit_model.hpp"

namespace tarvex {

// Text to a shared str. Bounded, never evicts: the first admissible texts of
// the call stay for the rest of it. Lock held throughout.
class StringCache {
public:
    static constexpr std::size_t kMaxEntries = 256;
    static constexpr std::size_t kMaxTextBytes = 128;

    explicit StringCache(std::uint64_t seed) : seed_(seed) {}

    // A new reference to a str holding `text` (valid UTF-8).
    Ref intern(std::string_view text);
    std::size_t size() const noexcept { return size_; }

private:
    // Open addressing with linear probing, at most half full; made on the
    // first insertion, since many calls never cache a text.
    static constexpr std::size_t kSlots = 2 * kMaxEntries;
    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t offset = 0;  // of the text in texts_
        std::uint32_t length = 0;
        Ref object;  // empty for a free slot
    };
    // Seeded per table so that no output can come to depend on the layout.
    std::uint64_t hash(std::string_view text) const noexcept;

    std::uint64_t seed_;
    std::unique_ptr<Slot[]> slots_;
    std::string texts_;  // the cached texts back to back
    std::size_t size_ = 0;
    bool in_use_ = false;  // set for the duration of one intern()
};

struct HostClasses {
    explicit HostClasses(std::uint64_t cache_seed) : strings(cache_seed) {}

    Ref adjacent_context;
    Ref base_structure;
    Ref code_part;
    Ref comment;
    Ref data;
    Ref meta;
    Ref origin;
    Ref plural;
    Ref plural_category;
    // TranslationStatus members, indexed by UnitStatus.
    std::array<Ref, zarno::kUnitStatusNames.size()> statuses;
    Ref tags;
    Ref target_data;
    Ref target_tags;
    Ref text_part;
    Ref tie_data;
    Ref tie_type;
    StringCache strings;

    PyObject* status_member(zarno::UnitStatus status) const noexcept {
        return statuses[static_cast<std::size_t>(status)].get();
    }
};

// Imports zarno.data.structure and zarno.data.tag_types and looks up every
// entry in a fixed order; the first failure is returned unchanged and
// nothing of the partial table survives.
PyResult<HostClasses> import_host_classes();

// A new reference to a str of `text`, shared through the table's cache.
Ref intern_string(HostClasses& table, std::string_view text);

}  // namespace tarvex
