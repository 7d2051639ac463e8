#pragma once
// A read-only view of a registry's mode and table sizes, for tests and
// benchmarks that check when it moves to disk and when the disk table grows,
// and the two knobs they turn. Nothing in the product depends on them.

#include <cstdint>

#include "registry/unit_id_registry.hpp"

namespace zarno::registry {

struct UnitIdRegistryInspection {
    bool unavailable = false;          // a move to disk failed
    bool on_disk = false;              // the disk table is in place
    bool disk_unavailable = false;     // a disk operation failed
    std::uint64_t memory_entries = 0;
    std::uint64_t memory_bytes = 0;
    std::uint64_t disk_capacity = 0;   // slots of the disk table
    std::uint64_t disk_entries = 0;    // entries, written or waiting
    std::uint64_t disk_pending = 0;    // entries waiting in memory to be written
    std::uint64_t key_file_length = 0; // identifier bytes appended on disk
};

UnitIdRegistryInspection inspect_unit_id_registry(const UnitIdRegistry& registry);

// The memory budget of the disk table the registry makes when it moves
// (kDiskCacheBudget unless set): small ones force frequent batches and
// make the presence filter answer "maybe" often.
void set_unit_id_registry_cache_budget(UnitIdRegistry& registry, std::uint64_t bytes);

// The memory table's bounds (kMemoryEntryLimit and kMemoryByteLimit unless
// set), for a registry still in memory: small ones bring the move to disk
// within a few hundred identifiers.
void set_unit_id_registry_memory_limits(UnitIdRegistry& registry, std::uint64_t entries, std::uint64_t bytes);

}  // namespace zarno::registry
