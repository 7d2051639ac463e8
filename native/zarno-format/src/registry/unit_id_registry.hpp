#pragma once
// A set of unit identifiers, each with an unsigned 64-bit value fixed when it
// is registered (for unique identifiers: the next numbered suffix). Small sets
// live in memory; a registry that passes 16,384 identifiers or 2 MiB of
// identifier text moves once and for good to an open-addressed hash table in
// two anonymous temporary files, so memory stays bounded whatever the size of
// a document: the disk table keeps at most kDiskCacheBudget bytes in memory.
// After an I/O failure the registry refuses every further use.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/file.hpp"
#include "hash/sip_hash.hpp"
#include "hash/text_arena.hpp"

namespace zarno::registry {

using hash::SipKeys;
using hash::hash_unit_id;
using hash::take_table_hash_keys;

// The memory table's bounds; the registration that would pass either one
// moves the registry to disk.
inline constexpr std::uint64_t kMemoryEntryLimit = 16'384;
inline constexpr std::uint64_t kMemoryByteLimit = 2'097'152;
// The memory a disk table keeps to spare the disk: its presence filter, the
// new entries waiting to be written in a batch, its streaming buffers. Half
// of it halves the speed at ten million identifiers; twice it gains much
// less than that, and several registries may be on disk at once.
inline constexpr std::uint64_t kDiskCacheBudget = 16ULL << 20;

inline constexpr std::string_view kRegistryUnavailable =
    "unit ID registry is unavailable after an I/O failure";
inline constexpr std::string_view kDiskTableUnavailable =
    "unit ID registry disk table is unavailable after an I/O failure";
inline constexpr std::string_view kNoVacantSlot = "unit ID registry table has no vacant slot";
inline constexpr std::string_view kSizeOverflow = "unit ID registry size overflow";
inline constexpr std::string_view kDiskTableNotInitialized =
    "unit ID registry failed to initialize its disk table";
inline constexpr std::string_view kNotRegistered = "unit ID is not registered";
inline constexpr std::string_view kSuffixOverflow = "unit ID suffix counter overflow";

// The outcome of a registration: inserted with the given value, or already
// present with the value stored earlier (the given one is dropped).
struct Registration {
    bool inserted = false;
    std::uint64_t value = 0;
    bool operator==(const Registration&) const = default;
};

// The outcome of a claim: inserted with the given value, or already present
// with the suffix it handed out (its value before it grew by one).
struct Claim {
    bool inserted = false;
    std::uint64_t suffix = 0;
    bool operator==(const Claim&) const = default;
};

class UnitIdRegistry;
struct DiskTable;
struct UnitIdRegistryInspection;

io::Result<Registration> register_unit_id(UnitIdRegistry& registry, std::string_view id,
                                          std::uint64_t value);
// The stored value, or nothing when id was never registered.
io::Result<std::optional<std::uint64_t>> lookup_unit_id(UnitIdRegistry& registry, std::string_view id);
// The stored value m, after which id's value is m + 1.
io::Result<std::uint64_t> next_unit_id_suffix(UnitIdRegistry& registry, std::string_view id);
// register_unit_id, and when id is present, next_unit_id_suffix, with one
// search: what resolving a preferred identifier asks first.
io::Result<Claim> claim_unit_id(UnitIdRegistry& registry, std::string_view id, std::uint64_t value);

// Starts loading what a search for id reads first, for a caller that will
// likely ask for id after another operation, whose cache misses then overlap
// these. No effect on any answer.
void prefetch_unit_id(UnitIdRegistry& registry, std::string_view id);

class UnitIdRegistry {
public:
    // Empty, in memory, with the thread's next hash keys; creates no file.
    UnitIdRegistry();
    // The same, with the memory budget of the disk table it makes when it
    // moves: for owners that keep several registries on disk at once.
    explicit UnitIdRegistry(std::uint64_t disk_cache_budget);
    ~UnitIdRegistry();
    UnitIdRegistry(UnitIdRegistry&&) noexcept;
    UnitIdRegistry& operator=(UnitIdRegistry&&) noexcept;
    UnitIdRegistry(const UnitIdRegistry&) = delete;
    UnitIdRegistry& operator=(const UnitIdRegistry&) = delete;

private:
    // The memory phase: identifiers side by side in one arena, each hashed
    // once per operation under the table's own keys, their values by
    // number. Numbers follow registration order.
    struct MemoryTable {
        SipKeys keys;
        hash::TextArena ids;
        std::vector<std::uint64_t> values;  // by identifier number
    };

    static MemoryTable fresh_memory_table();
    io::Result<void> move_to_disk();
    // Where a search found an identifier.
    struct Presence;
    // Inserts id with value when it is new (nothing comes back), else finds it.
    io::Result<std::optional<Presence>> insert_or_find(std::string_view id, std::uint64_t value);
    io::Result<std::optional<Presence>> find(std::string_view id);
    // The found value m, which becomes m + 1.
    io::Result<std::uint64_t> take_suffix(const Presence& presence);

    MemoryTable memory_;                // the entries while in memory
    std::uint64_t memory_bytes_ = 0;    // identifier bytes held by memory_
    std::unique_ptr<DiskTable> disk_;   // present once the entries moved to disk
    bool unavailable_ = false;          // a move to disk failed; final
    std::uint64_t cache_budget_ = kDiskCacheBudget;  // of the disk table, when it is made
    std::uint64_t entry_limit_ = kMemoryEntryLimit;  // the memory table's bounds
    std::uint64_t byte_limit_ = kMemoryByteLimit;
    bool xliff_candidate_taken_ = false;  // the last XLIFF candidate resolved was taken: a hint only

    friend io::Result<Registration> register_unit_id(UnitIdRegistry&, std::string_view, std::uint64_t);
    friend io::Result<std::optional<std::uint64_t>> lookup_unit_id(UnitIdRegistry&, std::string_view);
    friend io::Result<std::uint64_t> next_unit_id_suffix(UnitIdRegistry&, std::string_view);
    friend io::Result<Claim> claim_unit_id(UnitIdRegistry&, std::string_view, std::uint64_t);
    friend io::Result<std::string> resolve_xliff_id(UnitIdRegistry&, std::string_view, std::uint64_t);
    friend void prefetch_unit_id(UnitIdRegistry&, std::string_view);
    friend UnitIdRegistryInspection inspect_unit_id_registry(const UnitIdRegistry&);
    friend void set_unit_id_registry_cache_budget(UnitIdRegistry&, std::uint64_t);
    friend void set_unit_id_registry_memory_limits(UnitIdRegistry&, std::uint64_t, std::uint64_t);
};

}  // namespace zarno::registry
