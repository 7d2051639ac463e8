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

    // Seeded from the process's random source.
    StringCache();
    explicit StringCache(std::uint64_t seed) noexcept : seed_(seed) {}
    StringCache(StringCache&& other) noexcept;
    StringCache& operator=(StringCache&&) = delete;
    // Releases the cached strs and hands the storage back for the thread's
    // next cache.
    ~StringCache();

    // A new reference to a str holding `text` (valid UTF-8).
    Ref intern(std::string_view text);
    std::size_t size() const noexcept { return size_; }

    // Open addressing with linear probing, at most half full, and the texts
    // back to back beside it. Made on the first insertion, since many calls
    // never cache a text; kept per thread from one cache to the next, so a
    // batch read does not allocate and clear it anew.
    static constexpr std::size_t kSlots = 2 * kMaxEntries;
    struct Slot {
        std::uint64_t hash;
        std::uint32_t offset;  // of the text in texts
        std::uint32_t length;
        PyObject* object;  // owned; null for a free slot
    };
    struct Storage {
        Slot slots[kSlots];
        char texts[kMaxEntries * kMaxTextBytes];
    };

private:
    // Seeded per cache so that no output can come to depend on the layout.
    std::uint64_t hash(std::string_view text) const noexcept;

    std::uint64_t seed_;
    std::unique_ptr<Storage> storage_;
    std::uint32_t texts_size_ = 0;
    std::size_t size_ = 0;
    // The slots in use, so that releasing touches only those.
    std::uint16_t used_[kMaxEntries];
    bool in_use_ = false;  // set for the duration of one intern()
};

// The last value str under each extension key of a call, so that a value
// that recurs from unit to unit under its key (the file around every unit
// of an XLIFF file, say) is one str however many texts the string cache
// already holds. Only keys and values of ASCII text are remembered: their
// strs hold the bytes to compare as they are. Keys are found by the str's
// own hash, which the dict the value goes into takes too. Lock held
// throughout.
class RecurringValues {
public:
    static constexpr std::size_t kMaxKeys = 48;

    RecurringValues() noexcept = default;
    RecurringValues(RecurringValues&& other) noexcept;
    RecurringValues& operator=(RecurringValues&&) = delete;
    ~RecurringValues();

    // The str of `value` under the extension key `key` (whose str is
    // `key_object`): the last one under that key when its text is the same,
    // else one from `strings`, then remembered as the last.
    Ref get(std::string_view key, PyObject* key_object, std::string_view value, StringCache& strings);

private:
    static constexpr std::size_t kSlots = 64;
    struct Slot {
        Py_hash_t hash = 0;
        PyObject* key = nullptr;    // owned; null for a free slot
        PyObject* value = nullptr;  // owned
    };
    Slot slots_[kSlots];
    std::size_t size_ = 0;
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
    RecurringValues values;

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
// The str of an extension value under the key `key` (whose str is
// `key_object`): the last one under that key when the text recurs, else one
// from the cache.
Ref extension_value(HostClasses& table, std::string_view key, const Ref& key_object, std::string_view value);

}  // namespace tarvex
