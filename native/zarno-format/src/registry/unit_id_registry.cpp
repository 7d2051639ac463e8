/*
 * Keeps a counter for each identifier, first in an in-memory arena and, once a new one no longer
 * fits there, in a DiskTable. The free functions that register, look up or claim go through
 * insert_or_find or find, which pick the table in use and return a Presence, or nothing when the
 * identifier was new or unknown; take_suffix advances the counter behind a Presence. A Presence
 * refers to the table it came from, so it is used up before the registry changes again. Two flags
 * end use after a failure: unavailable_ for a failed move, and the DiskTable's own, set by
 * guarded, for a later disk operation.
 */
#include "registry/unit_id_registry.hpp"

#include <climits>
#include <utility>

#include "registry/unit_id_disk_table.hpp"
#include "registry/unit_id_registry_view.hpp"

namespace zarno::registry {
namespace {

using io::ErrorKind;

std::unexpected<io::IoError> fail(ErrorKind kind, std::string_view message) {
    return std::unexpected(io::IoError::with_message(kind, std::string(message)));
}

}  // namespace

UnitIdRegistry::MemoryTable UnitIdRegistry::fresh_memory_table() {
    MemoryTable table;
    table.keys = take_table_hash_keys();
    return table;
}

UnitIdRegistry::UnitIdRegistry() : memory_(fresh_memory_table()) {}
UnitIdRegistry::UnitIdRegistry(std::uint64_t disk_cache_budget)
    : memory_(fresh_memory_table()), cache_budget_(disk_cache_budget) {}
// Defaulted here because the header only declares DiskTable, and destroying a unique_ptr to it
// needs the complete type.
UnitIdRegistry::~UnitIdRegistry() = default;
UnitIdRegistry::UnitIdRegistry(UnitIdRegistry&&) noexcept = default;
UnitIdRegistry& UnitIdRegistry::operator=(UnitIdRegistry&&) noexcept = default;

io::Result<void> UnitIdRegistry::move_to_disk() {
    auto built = [&]() -> io::Result<std::unique_ptr<DiskTable>> {
        std::uint64_t n = static_cast<std::uint64_t>(memory_.ids.size()) + 1;
        // n counts the identifier that caused the move as well. Below 2^61, the product 8 * n
        // still fits in 64 bits.
        if (n >= (1ULL << 61)) return fail(ErrorKind::InvalidData, kSizeOverflow);
        // A registry that filled its memory is likely to keep growing: room
        // for eight times as many saves the first few doublings.
        std::uint64_t wanted = n < 4096 ? n : 8 * n;
        // With 16,384 identifiers held, n is 16,385 and wanted is 131,080. At 70 % load 131,072
        // slots take about 91,750 entries, too few, so the capacity becomes 262,144.
        std::uint64_t capacity = kMinDiskCapacity;
        while (load_limit(capacity) < wanted && capacity < kDiskCapacityBound) capacity *= 2;
        auto table = DiskTable::create(capacity, cache_budget_);
        if (!table) return std::unexpected(table.error());
        (*table)->keys = take_table_hash_keys();
        // The entries live on in old while they are copied. A failure from here on does not put
        // them back, so the registry is then closed for good.
        MemoryTable old = std::exchange(memory_, fresh_memory_table());
        memory_bytes_ = 0;
        for (std::uint32_t number = 0; number < old.ids.size(); ++number) {
            const std::string_view id = old.ids.text(number);
            std::uint64_t hash = hash_unit_id((*table)->keys, id);
            // No search is needed first: insert_or_find adds an identifier to the arena only when
            // its probe did not find it there.
            if (auto ok = (*table)->add_absent(id, hash, old.values[number]); !ok) return std::unexpected(ok.error());
        }
        return std::move(*table);
    }();
    if (!built) {
        unavailable_ = true;
        // This table gets no fresh keys, since every operation that hashes checks unavailable_
        // first.
        memory_ = MemoryTable();
        memory_bytes_ = 0;
        return std::unexpected(built.error());
    }
    // Set only after every entry was copied, so no operation sees a partly filled table.
    disk_ = std::move(*built);
    return {};
}

// Its value in the memory table, or its place in the disk table.
struct UnitIdRegistry::Presence {
    // Points into memory_.values, so it holds only until a value is appended or the entries move
    // to disk.
    std::uint64_t* stored = nullptr;  // in memory
    DiskTable::Found on_disk;         // otherwise

    std::uint64_t value() const noexcept { return stored != nullptr ? *stored : on_disk.slot.value; }

    static std::optional<Presence> in_memory(MemoryTable& memory, const hash::TextArena::Probe& probe) {
        if (!probe.found()) return std::nullopt;
        return Presence{&memory.values[probe.number], {}};
    }
    static std::optional<Presence> on(const DiskTable::Found& found) {
        if (found.place == DiskTable::Found::Place::Absent) return std::nullopt;
        return Presence{nullptr, found};
    }
};

auto UnitIdRegistry::insert_or_find(std::string_view id, std::uint64_t value)
    -> io::Result<std::optional<Presence>> {
    if (unavailable_) return fail(ErrorKind::Other, kRegistryUnavailable);
    if (!disk_) {
        const std::uint64_t hash = hash_unit_id(memory_.keys, id);
        const hash::TextArena::Probe probe = memory_.ids.find(id, hash);
        if (probe.found()) return Presence::in_memory(memory_, probe);
        // The limit can be lowered below what is already held, and the plain subtraction would
        // then wrap around. With 2,097,150 of 2,097,152 bytes held, a 2-byte identifier still fits
        // and a 3-byte one causes the move.
        std::uint64_t remaining = memory_bytes_ > byte_limit_ ? 0 : byte_limit_ - memory_bytes_;
        if (memory_.ids.size() < entry_limit_ && id.size() <= remaining) {
            // The probe comes from the search just above, with nothing added in between.
            // Identifier and value are appended together, so that the identifier's number also
            // indexes its value.
            memory_.ids.add(id, hash, probe);
            memory_.values.push_back(value);
            memory_bytes_ += id.size();
            return std::nullopt;
        }
        if (auto moved = move_to_disk(); !moved) return std::unexpected(moved.error());
        if (!disk_) return fail(ErrorKind::Other, kDiskTableNotInitialized);
    }
    DiskTable& table = *disk_;
    return table.guarded([&]() -> io::Result<std::optional<Presence>> {
        // An identifier that caused the move arrives here too: it was not among the copied
        // entries, and its earlier hash was made with the memory table's keys.
        const std::uint64_t hash = hash_unit_id(table.keys, id);
        auto found = table.find(id, hash);
        if (!found) return std::unexpected(found.error());
        if (found->place != DiskTable::Found::Place::Absent) return Presence::on(*found);
        if (auto ok = table.add_absent(id, hash, value); !ok) return std::unexpected(ok.error());
        return std::nullopt;
    });
}

auto UnitIdRegistry::find(std::string_view id) -> io::Result<std::optional<Presence>> {
    if (unavailable_) return fail(ErrorKind::Other, kRegistryUnavailable);
    if (!disk_) {
        if (memory_.ids.size() == 0) return std::nullopt;
        return Presence::in_memory(memory_, memory_.ids.find(id, hash_unit_id(memory_.keys, id)));
    }
    DiskTable& table = *disk_;
    return table.guarded([&]() -> io::Result<std::optional<Presence>> {
        auto found = table.find(id, hash_unit_id(table.keys, id));
        if (!found) return std::unexpected(found.error());
        return Presence::on(*found);
    });
}

// A spent counter is a refusal, not a failure: the table stays usable.
io::Result<std::uint64_t> UnitIdRegistry::take_suffix(const Presence& presence) {
    const std::uint64_t current = presence.value();
    // The last suffix handed out is INT64_MAX - 1, which leaves INT64_MAX stored; the next call is
    // refused and changes nothing.
    if (current >= static_cast<std::uint64_t>(INT64_MAX)) return fail(ErrorKind::InvalidData, kSuffixOverflow);
    if (presence.stored != nullptr) {
        *presence.stored = current + 1;
        return current;
    }
    // A suffix whose successor could not be stored is not handed out, and guarded then closes the
    // disk table.
    auto written = disk_->guarded([&] { return disk_->store_value(presence.on_disk, current + 1); });
    if (!written) return std::unexpected(written.error());
    return current;
}

io::Result<Registration> register_unit_id(UnitIdRegistry& registry, std::string_view id, std::uint64_t value) {
    auto present = registry.insert_or_find(id, value);
    if (!present) return std::unexpected(present.error());
    if (!*present) return Registration{true, value};
    // The value is the current counter, not the first one: registered with 2 and claimed once, an
    // identifier reports 3 here.
    return Registration{false, (*present)->value()};
}

io::Result<std::optional<std::uint64_t>> lookup_unit_id(UnitIdRegistry& registry, std::string_view id) {
    auto present = registry.find(id);
    if (!present) return std::unexpected(present.error());
    if (!*present) return std::nullopt;
    return (*present)->value();
}

io::Result<std::uint64_t> next_unit_id_suffix(UnitIdRegistry& registry, std::string_view id) {
    auto present = registry.find(id);
    if (!present) return std::unexpected(present.error());
    // An unknown identifier is a refusal too.
    if (!*present) return fail(ErrorKind::NotFound, kNotRegistered);
    return registry.take_suffix(**present);
}

io::Result<Claim> claim_unit_id(UnitIdRegistry& registry, std::string_view id, std::uint64_t value) {
    auto present = registry.insert_or_find(id, value);
    if (!present) return std::unexpected(present.error());
    // The 0 is no suffix handed out; the counter still holds the caller's value. Claiming a new
    // identifier twice with 2 gives {true, 0}, then {false, 2}, and leaves 3 stored.
    if (!*present) return Claim{true, 0};
    auto suffix = registry.take_suffix(**present);
    if (!suffix) return std::unexpected(suffix.error());
    return Claim{false, *suffix};
}

// Only the disk table is large enough for its first reads to miss the cache.
void prefetch_unit_id(UnitIdRegistry& registry, std::string_view id) {
    if (registry.unavailable_ || !registry.disk_ || registry.disk_->unavailable) return;
    // The hash must use the disk table's keys to reach the cells the later search reads; that
    // search computes it again.
    registry.disk_->prefetch(hash_unit_id(registry.disk_->keys, id));
}

void set_unit_id_registry_cache_budget(UnitIdRegistry& registry, std::uint64_t bytes) {
    // Only move_to_disk reads this, so a table already on disk keeps the budget it was made with.
    registry.cache_budget_ = bytes;
}

void set_unit_id_registry_memory_limits(UnitIdRegistry& registry, std::uint64_t entries, std::uint64_t bytes) {
    // Nothing moves at this point; the limits are checked when the next new identifier arrives in
    // memory. With entries at 0, the first one goes to disk, into a table of 1,024 slots.
    registry.entry_limit_ = entries;
    registry.byte_limit_ = bytes;
}

UnitIdRegistryInspection inspect_unit_id_registry(const UnitIdRegistry& registry) {
    UnitIdRegistryInspection view;
    view.unavailable = registry.unavailable_;
    // Both memory counts are 0 after a move, whether it succeeded or failed.
    view.memory_entries = registry.memory_.ids.size();
    view.memory_bytes = registry.memory_bytes_;
    if (registry.disk_) {
        view.on_disk = true;
        view.disk_unavailable = registry.disk_->unavailable;
        view.disk_capacity = registry.disk_->capacity;
        view.disk_entries = registry.disk_->entries;
        view.disk_pending = registry.disk_->pending_entries();
        view.key_file_length = registry.disk_->key_length();
    }
    return view;
}

}  // namespace zarno::registry
