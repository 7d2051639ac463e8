#include "registry/unit_id_registry.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "registry/unit_id_registry_view.hpp"

namespace zarno::registry {
namespace {

using io::ErrorKind;

constexpr std::uint64_t kSlotBytes = 32;
constexpr std::uint64_t kMinCapacity = 1024;
// Capacities from here on would make the slot file's length overflow.
constexpr std::uint64_t kCapacityBound = 1ULL << 59;
constexpr std::size_t kKeyBufferBytes = 65'536;
constexpr std::size_t kComparePiece = 8'192;
// Growth reads the old slot file 1 MiB at a time and keeps eight 64 KiB
// pages of the new one.
constexpr std::uint64_t kGrowthChunkSlots = 32'768;
constexpr std::uint64_t kGrowthPageSlots = 2'048;
constexpr std::size_t kGrowthPages = 8;
constexpr std::uint64_t kProbeWindowSlots = 8;

std::unexpected<io::IoError> fail(ErrorKind kind, std::string_view message) {
    return std::unexpected(io::IoError::with_message(kind, std::string(message)));
}

// One slot of the disk table: four words in the machine's byte order.
// A length of 0 marks a vacant slot, so a stored length is the identifier's
// length plus one and the empty identifier is still an entry.
struct Slot {
    std::uint64_t hash = 0;
    std::uint64_t offset = 0;           // of the identifier's bytes in the key file
    std::uint64_t length_plus_one = 0;
    std::uint64_t value = 0;

    bool vacant() const noexcept { return length_plus_one == 0; }

    static Slot decode(const char* bytes) noexcept {
        Slot slot;
        std::memcpy(&slot.hash, bytes, 8);
        std::memcpy(&slot.offset, bytes + 8, 8);
        std::memcpy(&slot.length_plus_one, bytes + 16, 8);
        std::memcpy(&slot.value, bytes + 24, 8);
        return slot;
    }

    void encode(char* bytes) const noexcept {
        std::memcpy(bytes, &hash, 8);
        std::memcpy(bytes + 8, &offset, 8);
        std::memcpy(bytes + 16, &length_plus_one, 8);
        std::memcpy(bytes + 24, &value, 8);
    }
};

// The most entries a table of this capacity takes before it grows: 70 %.
std::uint64_t load_limit(std::uint64_t capacity) noexcept {
    std::uint64_t product = 0;
    if (__builtin_mul_overflow(capacity, std::uint64_t{7}, &product)) product = UINT64_MAX;
    return product / 10;
}

io::Result<void> write_slot(io::File& file, std::uint64_t index, const Slot& slot) {
    char bytes[kSlotBytes];
    slot.encode(bytes);
    return file.write_all_at(bytes, index * kSlotBytes);
}

// A new slot file of capacity vacant slots: the file is sized, not written,
// and reads as zeros.
io::Result<io::File> create_slot_file(std::uint64_t capacity) {
    if (capacity >= kCapacityBound) return fail(ErrorKind::InvalidData, kSizeOverflow);
    std::uint64_t length = capacity * kSlotBytes;
    if (length > static_cast<std::uint64_t>(INT64_MAX))
        return std::unexpected(io::IoError::bare(ErrorKind::InvalidInput));
    auto file = io::create_temporary_file();
    if (!file) return std::unexpected(file.error());
    if (auto ok = file->truncate(length); !ok) return std::unexpected(ok.error());
    return std::move(*file);
}

// Reads the slots a probe visits a few at a time: a probe sequence is a run
// of neighbouring slots, so one read usually serves a whole search.
class ProbeCursor {
public:
    ProbeCursor(io::File& file, std::uint64_t capacity) noexcept : file_(file), capacity_(capacity) {}

    io::Result<Slot> read(std::uint64_t index) {
        if (index < first_ || index - first_ >= count_) {
            std::uint64_t count = std::min(kProbeWindowSlots, capacity_ - index);
            std::span<char> bytes(window_, count * kSlotBytes);
            if (auto ok = file_.read_exact_at(bytes, index * kSlotBytes); !ok) return std::unexpected(ok.error());
            first_ = index;
            count_ = count;
        }
        return Slot::decode(window_ + (index - first_) * kSlotBytes);
    }

private:
    io::File& file_;
    std::uint64_t capacity_;
    std::uint64_t first_ = 0;  // slot index of window_[0]
    std::uint64_t count_ = 0;  // slots held in window_
    char window_[kProbeWindowSlots * kSlotBytes];
};

// The first vacant slot from hash's home position; used where the identifier
// is known to be absent, so nothing is compared.
io::Result<std::uint64_t> find_vacant(io::File& file, std::uint64_t capacity, std::uint64_t hash) {
    ProbeCursor cursor(file, capacity);
    std::uint64_t mask = capacity - 1;
    std::uint64_t index = hash & mask;
    for (std::uint64_t visit = 0; visit < capacity; ++visit, index = (index + 1) & mask) {
        auto slot = cursor.read(index);
        if (!slot) return std::unexpected(slot.error());
        if (slot->vacant()) return index;
    }
    return fail(ErrorKind::InvalidData, kNoVacantSlot);
}

// The new slot file while a table grows. Copying in old slot order touches
// the new file near two slowly moving positions (an entry's home in either
// half of the doubled table), so a few pages held in memory replace two
// system calls per entry with two per page.
class GrowthPages {
public:
    explicit GrowthPages(io::File& file) noexcept : file_(file) {}

    // Copies one 32-byte slot to the first vacant slot from its home.
    io::Result<void> place(const char* slot, std::uint64_t hash, std::uint64_t capacity) {
        std::uint64_t mask = capacity - 1;
        std::uint64_t index = hash & mask;
        for (std::uint64_t visit = 0; visit < capacity; ++visit, index = (index + 1) & mask) {
            auto page = page_of(index);
            if (!page) return std::unexpected(page.error());
            char* target = (*page)->bytes.data() + (index - (*page)->first) * kSlotBytes;
            if (Slot::decode(target).vacant()) {
                std::memcpy(target, slot, kSlotBytes);
                (*page)->dirty = true;
                return {};
            }
        }
        return fail(ErrorKind::InvalidData, kNoVacantSlot);
    }

    io::Result<void> flush() {
        for (Page& page : pages_) {
            if (auto ok = write_back(page); !ok) return ok;
        }
        return {};
    }

private:
    struct Page {
        std::uint64_t first = UINT64_MAX;  // slot index of the page's first slot; none yet
        std::uint64_t last_use = 0;
        bool dirty = false;
        std::vector<char> bytes;
    };

    io::Result<void> write_back(Page& page) {
        if (!page.dirty) return {};
        if (auto ok = file_.write_all_at(page.bytes, page.first * kSlotBytes); !ok) return ok;
        page.dirty = false;
        return {};
    }

    // Grown tables have at least 2,048 slots and are powers of two, so a page
    // never passes the end of the file.
    io::Result<Page*> page_of(std::uint64_t index) {
        std::uint64_t first = index & ~(kGrowthPageSlots - 1);
        Page* victim = &pages_[0];
        for (Page& page : pages_) {
            if (page.first == first) {
                page.last_use = ++clock_;
                return &page;
            }
            if (page.last_use < victim->last_use) victim = &page;
        }
        if (auto ok = write_back(*victim); !ok) return std::unexpected(ok.error());
        victim->bytes.resize(kGrowthPageSlots * kSlotBytes);
        victim->first = UINT64_MAX;
        if (auto ok = file_.read_exact_at(victim->bytes, first * kSlotBytes); !ok) return std::unexpected(ok.error());
        victim->first = first;
        victim->last_use = ++clock_;
        return victim;
    }

    io::File& file_;
    std::array<Page, kGrowthPages> pages_;
    std::uint64_t clock_ = 0;
};

}  // namespace

struct DiskTable {
    io::File key_file;              // identifier bytes back to back
    std::string key_buffer;         // appends not yet written to key_file
    std::uint64_t key_written = 0;  // bytes of key_file already written
    std::uint64_t key_length = 0;   // logical length: key_written + key_buffer
    SipKeys keys;
    std::uint64_t capacity = 0;     // slots; a power of two
    std::uint64_t entries = 0;      // occupied slots
    io::File slot_file;
    bool unavailable = false;       // a disk operation failed; final

    struct Search {
        bool found = false;
        std::uint64_t index = 0;    // the match, or the vacant slot that ended the search
        Slot slot;
    };

    io::Result<void> flush_keys() {
        if (key_buffer.empty()) return {};
        if (auto ok = key_file.write_all_at(key_buffer, key_written); !ok) return ok;
        key_written += key_buffer.size();
        key_buffer.clear();
        return {};
    }

    // Appends go to the logical end with positioned writes, so comparison
    // reads in between never disturb them.
    io::Result<void> append_key(std::string_view id) {
        if (key_buffer.size() + id.size() > kKeyBufferBytes) {
            if (auto ok = flush_keys(); !ok) return ok;
        }
        if (id.size() >= kKeyBufferBytes) {
            if (auto ok = key_file.write_all_at(id, key_written); !ok) return ok;
            key_written += id.size();
        } else {
            key_buffer.append(id);
        }
        key_length += id.size();
        return {};
    }

    io::Result<bool> key_equals(std::uint64_t offset, std::string_view id) {
        if (auto ok = flush_keys(); !ok) return std::unexpected(ok.error());
        char piece[kComparePiece];
        for (std::size_t done = 0; done < id.size();) {
            std::size_t n = std::min(kComparePiece, id.size() - done);
            if (auto ok = key_file.read_exact_at(std::span<char>(piece, n), offset + done); !ok)
                return std::unexpected(ok.error());
            if (std::memcmp(piece, id.data() + done, n) != 0) return false;
            done += n;
        }
        return true;
    }

    // Probes from id's home slot until a vacant slot or a match; identifier
    // bytes are read only when hash and length both match.
    io::Result<Search> search(std::string_view id, std::uint64_t hash) {
        std::uint64_t mask = capacity - 1;
        std::uint64_t index = hash & mask;
        std::uint64_t wanted_length = static_cast<std::uint64_t>(id.size()) + 1;
        ProbeCursor cursor(slot_file, capacity);
        for (std::uint64_t visit = 0; visit < capacity; ++visit, index = (index + 1) & mask) {
            auto slot = cursor.read(index);
            if (!slot) return std::unexpected(slot.error());
            if (slot->vacant()) return Search{false, index, *slot};
            if (slot->hash == hash && slot->length_plus_one == wanted_length) {
                auto equal = key_equals(slot->offset, id);
                if (!equal) return std::unexpected(equal.error());
                if (*equal) return Search{true, index, *slot};
            }
        }
        return fail(ErrorKind::InvalidData, kNoVacantSlot);
    }

    // Doubles the slot file, copying every occupied slot unchanged into the
    // new file at its first vacant slot from the new home position.
    io::Result<void> grow() {
        if (capacity >= (1ULL << 63)) return fail(ErrorKind::InvalidData, kSizeOverflow);
        std::uint64_t grown = capacity * 2;
        auto file = create_slot_file(grown);
        if (!file) return std::unexpected(file.error());
        std::uint64_t chunk_slots = std::min(capacity, kGrowthChunkSlots);
        std::vector<char> chunk(chunk_slots * kSlotBytes);
        GrowthPages pages(*file);
        for (std::uint64_t first = 0; first < capacity; first += chunk_slots) {
            std::uint64_t count = std::min(chunk_slots, capacity - first);
            std::span<char> bytes(chunk.data(), count * kSlotBytes);
            if (auto ok = slot_file.read_exact_at(bytes, first * kSlotBytes); !ok) return ok;
            for (std::uint64_t i = 0; i < count; ++i) {
                const char* raw = chunk.data() + i * kSlotBytes;
                Slot slot = Slot::decode(raw);
                if (slot.vacant()) continue;
                if (auto ok = pages.place(raw, slot.hash, grown); !ok) return ok;
            }
        }
        if (auto ok = pages.flush(); !ok) return ok;
        slot_file = std::move(*file);
        capacity = grown;
        return {};
    }

    // Takes a slot for an identifier known to be absent: grows first when
    // this entry would pass 70 % load. vacant is the slot the search ended
    // at, or nothing when there was no search.
    io::Result<void> add_absent(std::string_view id, std::uint64_t hash, std::uint64_t value,
                                std::optional<std::uint64_t> vacant) {
        if (entries + 1 > load_limit(capacity)) {
            if (auto ok = grow(); !ok) return ok;
            vacant.reset();
        }
        if (!vacant) {
            auto index = find_vacant(slot_file, capacity, hash);
            if (!index) return std::unexpected(index.error());
            vacant = *index;
        }
        auto length = static_cast<std::uint64_t>(id.size());
        std::uint64_t end = 0;
        if (length == UINT64_MAX || __builtin_add_overflow(key_length, length, &end) || entries == UINT64_MAX)
            return fail(ErrorKind::InvalidData, kSizeOverflow);
        std::uint64_t offset = key_length;
        if (auto ok = append_key(id); !ok) return ok;
        if (auto ok = write_slot(slot_file, *vacant, Slot{hash, offset, length + 1, value}); !ok) return ok;
        ++entries;
        return {};
    }

    io::Result<Registration> insert(std::string_view id, std::uint64_t value) {
        std::uint64_t hash = hash_unit_id(keys, id);
        auto found = search(id, hash);
        if (!found) return std::unexpected(found.error());
        if (found->found) return Registration{false, found->slot.value};
        if (auto ok = add_absent(id, hash, value, found->index); !ok) return std::unexpected(ok.error());
        return Registration{true, value};
    }

    // Every failure of a disk operation ends the table's use.
    template <class Operation>
    auto guarded(Operation operation) -> decltype(operation()) {
        if (unavailable) return fail(ErrorKind::Other, kDiskTableUnavailable);
        auto result = operation();
        if (!result) unavailable = true;
        return result;
    }
};

UnitIdRegistry::MemoryTable UnitIdRegistry::fresh_memory_table() {
    return MemoryTable(0, MemoryHash{take_table_hash_keys()});
}

UnitIdRegistry::UnitIdRegistry() : memory_(fresh_memory_table()) {}
UnitIdRegistry::~UnitIdRegistry() = default;
UnitIdRegistry::UnitIdRegistry(UnitIdRegistry&&) noexcept = default;
UnitIdRegistry& UnitIdRegistry::operator=(UnitIdRegistry&&) noexcept = default;

io::Result<void> UnitIdRegistry::move_to_disk() {
    auto built = [&]() -> io::Result<std::unique_ptr<DiskTable>> {
        std::uint64_t n = static_cast<std::uint64_t>(memory_.size()) + 1;
        if (n >= (1ULL << 61)) return fail(ErrorKind::InvalidData, kSizeOverflow);
        // A registry that filled its memory is likely to keep growing: room
        // for eight times as many saves the first few doublings.
        std::uint64_t wanted = n < 4096 ? n : 8 * n;
        std::uint64_t capacity = kMinCapacity;
        while (load_limit(capacity) < wanted && capacity < kCapacityBound) capacity *= 2;
        auto slots = create_slot_file(capacity);
        if (!slots) return std::unexpected(slots.error());
        auto key_file = io::create_temporary_file();
        if (!key_file) return std::unexpected(key_file.error());
        auto table = std::make_unique<DiskTable>();
        table->slot_file = std::move(*slots);
        table->key_file = std::move(*key_file);
        table->key_buffer.reserve(kKeyBufferBytes);
        table->capacity = capacity;
        table->keys = take_table_hash_keys();
        MemoryTable old = std::exchange(memory_, fresh_memory_table());
        memory_bytes_ = 0;
        for (const auto& [id, value] : old) {
            std::uint64_t hash = hash_unit_id(table->keys, id);
            if (auto ok = table->add_absent(id, hash, value, std::nullopt); !ok) return std::unexpected(ok.error());
        }
        return table;
    }();
    if (!built) {
        unavailable_ = true;
        memory_ = MemoryTable();
        memory_bytes_ = 0;
        return std::unexpected(built.error());
    }
    disk_ = std::move(*built);
    return {};
}

io::Result<Registration> register_unit_id(UnitIdRegistry& registry, std::string_view id, std::uint64_t value) {
    if (registry.unavailable_) return fail(ErrorKind::Other, kRegistryUnavailable);
    if (!registry.disk_) {
        if (!registry.memory_.empty()) {
            auto it = registry.memory_.find(id);
            if (it != registry.memory_.end()) return Registration{false, it->second};
        }
        std::uint64_t remaining =
            registry.memory_bytes_ > kMemoryByteLimit ? 0 : kMemoryByteLimit - registry.memory_bytes_;
        if (registry.memory_.size() < kMemoryEntryLimit && id.size() <= remaining) {
            registry.memory_.emplace(std::string(id), value);
            registry.memory_bytes_ += id.size();
            return Registration{true, value};
        }
        if (auto moved = registry.move_to_disk(); !moved) return std::unexpected(moved.error());
        if (!registry.disk_) return fail(ErrorKind::Other, kDiskTableNotInitialized);
    }
    DiskTable& table = *registry.disk_;
    return table.guarded([&] { return table.insert(id, value); });
}

io::Result<std::optional<std::uint64_t>> lookup_unit_id(UnitIdRegistry& registry, std::string_view id) {
    if (registry.unavailable_) return fail(ErrorKind::Other, kRegistryUnavailable);
    if (!registry.disk_) {
        if (registry.memory_.empty()) return std::nullopt;
        auto it = registry.memory_.find(id);
        if (it == registry.memory_.end()) return std::nullopt;
        return it->second;
    }
    DiskTable& table = *registry.disk_;
    return table.guarded([&]() -> io::Result<std::optional<std::uint64_t>> {
        auto found = table.search(id, hash_unit_id(table.keys, id));
        if (!found) return std::unexpected(found.error());
        if (!found->found) return std::nullopt;
        return found->slot.value;
    });
}

io::Result<std::uint64_t> next_unit_id_suffix(UnitIdRegistry& registry, std::string_view id) {
    if (registry.unavailable_) return fail(ErrorKind::Other, kRegistryUnavailable);
    if (!registry.disk_) {
        auto it = registry.memory_.find(id);
        if (it == registry.memory_.end()) return fail(ErrorKind::NotFound, kNotRegistered);
        if (it->second >= static_cast<std::uint64_t>(INT64_MAX)) return fail(ErrorKind::InvalidData, kSuffixOverflow);
        return it->second++;
    }
    // An unknown identifier and a spent counter are refusals, not failures:
    // the table stays usable after them.
    DiskTable& table = *registry.disk_;
    auto found = table.guarded([&] { return table.search(id, hash_unit_id(table.keys, id)); });
    if (!found) return std::unexpected(found.error());
    if (!found->found) return fail(ErrorKind::NotFound, kNotRegistered);
    Slot slot = found->slot;
    if (slot.value >= static_cast<std::uint64_t>(INT64_MAX)) return fail(ErrorKind::InvalidData, kSuffixOverflow);
    std::uint64_t current = slot.value;
    slot.value = current + 1;
    auto written = table.guarded([&] { return write_slot(table.slot_file, found->index, slot); });
    if (!written) return std::unexpected(written.error());
    return current;
}

UnitIdRegistryInspection inspect_unit_id_registry(const UnitIdRegistry& registry) {
    UnitIdRegistryInspection view;
    view.unavailable = registry.unavailable_;
    view.memory_entries = registry.memory_.size();
    view.memory_bytes = registry.memory_bytes_;
    if (registry.disk_) {
        view.on_disk = true;
        view.disk_unavailable = registry.disk_->unavailable;
        view.disk_capacity = registry.disk_->capacity;
        view.disk_entries = registry.disk_->entries;
        view.key_file_length = registry.disk_->key_length;
    }
    return view;
}

}  // namespace zarno::registry
