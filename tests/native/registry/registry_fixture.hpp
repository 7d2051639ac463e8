#pragma once
// Shared helpers of the registry tests: registries in each storage mode and
// a scoped TMPDIR.

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "registry/unit_id_registry.hpp"
#include "registry/unit_id_registry_view.hpp"

namespace zarno::registry::testing {

// Where the registry under test keeps its entries.
enum class Storage {
    Memory,         // untouched limits
    DiskByEntries,  // 16,385 filler identifiers moved it to disk
    DiskByBytes,    // one identifier longer than the byte budget moved it
};

inline const char* storage_name(Storage storage) {
    switch (storage) {
        case Storage::Memory: return "Memory";
        case Storage::DiskByEntries: return "DiskByEntries";
        case Storage::DiskByBytes: return "DiskByBytes";
    }
    return "?";
}

// An identifier no test case uses: NUL bytes never appear in case texts.
inline std::string filler_id(std::uint64_t n) { return std::string("\0filler.", 8) + std::to_string(n); }

inline void fill_to(UnitIdRegistry& registry, Storage storage) {
    if (storage == Storage::DiskByEntries) {
        for (std::uint64_t i = 0; i <= kMemoryEntryLimit; ++i)
            ASSERT_TRUE(register_unit_id(registry, filler_id(i), 2));
    } else if (storage == Storage::DiskByBytes) {
        std::string long_id(kMemoryByteLimit + 1, '\0');
        ASSERT_TRUE(register_unit_id(registry, long_id, 2));
    }
    ASSERT_EQ(inspect_unit_id_registry(registry).on_disk, storage != Storage::Memory);
}

class ScopedTmpdir {
public:
    explicit ScopedTmpdir(const char* value) {
        if (const char* old = std::getenv("TMPDIR")) saved_ = old;
        setenv("TMPDIR", value, 1);
    }
    ~ScopedTmpdir() {
        if (saved_) setenv("TMPDIR", saved_->c_str(), 1);
        else unsetenv("TMPDIR");
    }
    ScopedTmpdir(const ScopedTmpdir&) = delete;
    ScopedTmpdir& operator=(const ScopedTmpdir&) = delete;

private:
    std::optional<std::string> saved_;
};

}  // namespace zarno::registry::testing
