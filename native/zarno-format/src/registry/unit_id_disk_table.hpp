#pragma once
// The registry's disk table: an open-addressed hash table of 32-byte slots
// in one temporary file, the identifier bytes appended to a second one.
//
// Its memory stays within a fixed budget however many entries it holds, and
// it touches the disk as little as it can within that budget:
// - new entries wait in a bounded in-memory set and reach the slot file in
//   batches, one pass in slot order per batch, instead of one write each;
// - a presence filter over every entry answers most searches for an
//   identifier the table does not hold without reading the slot file;
// - entries that searches found lately are kept with their identifier
//   bytes, so that identifiers a document repeats are answered, and their
//   counters advanced, in memory;
// - resolving a taken identifier finds it once for its registration and
//   its next suffix (claim_unit_id).
// The files are reserved when they are created or grown, so a full device
// shows there rather than at a deferred write. The files are private and
// vanish with the table, so nothing is written when it is released.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hash/sip_hash.hpp"
#include "io/file.hpp"
#include "registry/unit_id_registry.hpp"

namespace zarno::registry {

// One slot of the slot file: four words in the machine's byte order. A
// length of 0 marks a vacant slot, so a stored length is the identifier's
// length plus one and the empty identifier is still an entry.
struct Slot {
    std::uint64_t hash = 0;
    std::uint64_t offset = 0;           // of the identifier's bytes in the key file
    std::uint64_t length_plus_one = 0;
    std::uint64_t value = 0;

    bool vacant() const noexcept { return length_plus_one == 0; }
};
static_assert(sizeof(Slot) == 32);

inline constexpr std::uint64_t kMinDiskCapacity = 1024;
// Capacities from here on would make the slot file's length overflow.
inline constexpr std::uint64_t kDiskCapacityBound = 1ULL << 59;

// The most entries a table of this capacity takes before it grows: 70 %.
std::uint64_t load_limit(std::uint64_t capacity) noexcept;

// How a memory budget is shared out: about three eighths to the waiting
// entries, a little to the buffers that stream the slot file, an eighth to
// what no share counts (the allocator's own, passing lists), and the rest
// (the spare bytes) to the presence filter and the entries kept in memory. The filter takes one byte per slot, up to half the budget, so a
// table of a few million slots keeps its filter in the processor's caches
// and the rest of its share for identifier bytes; as the table grows the
// filter takes that share back. Every count is a power of two. A small
// budget also keeps the key file's reservations small.
struct DiskBudget {
    std::uint64_t filter_word_limit = 1;   // 64-bit words of the presence filter at most
    std::uint64_t pending_limit = 1;       // entries that wait before a batch is written
    std::uint64_t window_slots = 128;      // slots read or written by one call in a batch or growth
    std::uint64_t growth_page_slots = 16;  // slots of each of the pages growth places entries in
    std::uint64_t key_reserve_step = 4ULL << 20;  // bytes of the key file reserved at least at a time
    std::uint64_t spare_bytes = 0;         // shared by the filter and the kept entries

    std::uint64_t filter_words(std::uint64_t capacity) const noexcept;
    // Each of the two generations of recently found entries: half of what
    // the filter leaves of the spare bytes.
    std::uint64_t recent_bytes(std::uint64_t capacity) const noexcept;
};
DiskBudget disk_budget_for(std::uint64_t bytes) noexcept;

// The identifier bytes, back to back, behind a 65,536-byte write buffer.
class KeyLog {
public:
    KeyLog(io::File file, std::uint64_t reserve_step);
    std::uint64_t length() const noexcept { return length_; }
    // Appends id at the logical end; the caller checked the length for overflow.
    io::Result<void> append(std::string_view id);
    // Whether the stored bytes at offset are id (the length already matched).
    io::Result<bool> equals(std::uint64_t offset, std::string_view id);

private:
    io::Result<void> flush();
    io::Result<void> reserve_for(std::uint64_t end);

    io::File file_;
    std::string buffer_;          // appends not yet written to file_
    std::uint64_t written_ = 0;   // bytes of file_ already written
    std::uint64_t length_ = 0;    // logical length: written_ + buffer_
    std::uint64_t reserved_ = 0;  // bytes of file_ reserved so far
    std::uint64_t reserve_step_;  // reserved at least at a time
};

// Entries not yet written to the slot file, found by hash.
class PendingEntries {
public:
    explicit PendingEntries(std::uint64_t limit) noexcept : limit_(limit) {}
    bool full() const noexcept { return records_.size() >= limit_; }
    std::uint64_t size() const noexcept { return records_.size(); }
    // The index of the entry with this hash and length for which
    // equal(entry) holds, or nothing.
    template <class Equal>
    io::Result<std::optional<std::size_t>> find(std::uint64_t hash, std::uint64_t length_plus_one,
                                                Equal equal) const;
    void add(const Slot& slot);
    // Starts loading the index cell a search or addition for this hash
    // begins at, so that its cache miss overlaps the filter's.
    void prefetch(std::uint64_t hash) const noexcept {
        if (!index_.empty()) __builtin_prefetch(&index_[position(hash)]);
    }
    Slot& at(std::size_t index) noexcept { return records_[index]; }
    // The entries, in any order, for a growth that reads their hashes.
    std::span<const Slot> records() const noexcept { return records_; }
    // The entries ordered by home slot (hash & mask), for a batch written in
    // slot order; the index no longer matches them, so clear() follows.
    std::span<Slot> records_by_home(std::uint64_t mask);
    void clear() noexcept;

private:
    // An entry enters the index this many additions after it arrived, so
    // that the index cell prefetched at its arrival is in the cache by then,
    // and searches look at the entries not yet indexed one by one.
    static constexpr std::size_t kIndexLag = 16;

    std::uint64_t position(std::uint64_t hash) const noexcept;
    void index_record(std::size_t number) noexcept;

    std::uint64_t limit_;
    std::vector<Slot> records_;
    std::size_t indexed_ = 0;  // records_ before this are in index_
    // Twice limit_ cells, open-addressed: the hash's high half above the
    // record's index plus one; 0 marks an empty cell.
    std::vector<std::uint64_t> index_;
};

// A one-word-per-key Bloom filter over the hashes of every entry: "no" is
// certain, "maybe" sends the search to the slot file. A filter that fills up
// answers "maybe" more often; the answers stay right. An entry's word
// follows its home slot, so a filter is made anew in slot order, word after
// word, while the table grows.
class PresenceFilter {
public:
    PresenceFilter(std::uint64_t words, std::uint64_t capacity) { reset(words, capacity); }
    // Empties the filter and gives it this many words for a table of this
    // capacity; both are powers of two, and there are fewer words than slots.
    void reset(std::uint64_t words, std::uint64_t capacity);
    void add(std::uint64_t hash) noexcept;
    bool may_contain(std::uint64_t hash) const noexcept;
    void prefetch(std::uint64_t hash) const noexcept { __builtin_prefetch(&words_[word_of(hash)]); }

private:
    std::size_t word_of(std::uint64_t hash) const noexcept { return (hash & slot_mask_) >> slot_shift_; }
    static std::uint64_t bits_of(std::uint64_t hash) noexcept;
    std::vector<std::uint64_t> words_;
    std::uint64_t slot_mask_ = 0;  // a hash's home slot
    int slot_shift_ = 0;           // home slots per word, as a power of two
};

// Entries that searches lately found, with their identifier bytes, place
// and value, so that the identifiers a document repeats (the same message in
// every language of a catalogue) are answered, and their counters advanced,
// without the disk. Two generations within a byte bound each: when the
// newer one is full the older is dropped, and an entry found in the older
// moves to the newer, so entries in use stay. For an entry in the slot file
// a value changed here reaches the file when the entry is dropped or the
// table grows: the entry holds the value's only fresh copy until then. An
// entry still waiting to be written keeps its value in the waiting set too,
// and learns its slot when its batch is written.
class RecentEntries {
public:
    static constexpr std::uint32_t kNone = UINT32_MAX;

    struct Place {
        std::uint64_t hash = 0;
        std::uint64_t index = 0;   // slot index, or waiting entry
        std::uint64_t offset = 0;  // of the identifier in the key file
        std::uint64_t value = 0;
        std::uint32_t at = 0;      // of the identifier in its generation's bytes
        std::uint32_t size = 0;    // of the identifier
        bool waiting = false;      // not yet in the slot file
        bool changed = false;      // value not yet in the slot file
    };

    struct Hit {
        std::uint64_t index = 0;  // slot index, or waiting entry
        Slot slot;
        std::uint32_t number = kNone;  // in the newer generation
        bool waiting = false;
    };

    explicit RecentEntries(io::File& slot_file) noexcept : slot_file_(slot_file) {}

    // Each generation keeps at most `bytes` from now on (none: nothing is
    // kept). A change drops the older generation and what of the newer one
    // no longer fits.
    io::Result<void> set_limit(std::uint64_t bytes);
    io::Result<std::optional<Hit>> find(std::string_view id, std::uint64_t hash);
    // Keeps an entry a search found; its number in the newer generation, or
    // kNone when it is not kept.
    io::Result<std::uint32_t> add(std::string_view id, std::uint64_t index, const Slot& slot, bool waiting);
    // Changes the value of the entry numbered by the last find() or add().
    void set_value(std::uint32_t number, std::uint64_t value) noexcept {
        Place& place = newer_.place(number);
        place.value = value;
        place.changed = !place.waiting;
    }
    // Every entry in the slot file, in ascending slot order, for a growth
    // that moves the slots: it takes each changed value along and gives the
    // new index.
    std::vector<Place*> by_slot();
    // Gives every waiting entry the slot index slot_of(place) its batch
    // wrote it to.
    template <class SlotOf>
    void settle_waiting(SlotOf slot_of);
    // Starts loading the index cells a search for this hash begins at.
    void prefetch(std::uint64_t hash) const noexcept {
        newer_.prefetch(hash);
        older_.prefetch(hash);
    }
    // The bytes each generation holds, newer first.
    std::pair<std::uint64_t, std::uint64_t> bytes() const noexcept { return {newer_.used(), older_.used()}; }

private:
    // Identifiers back to back, their places, and an open-addressed index of
    // place numbers by hash, all within one byte limit. The storage is made
    // at the first entry and kept when the generation is emptied, so that
    // generations take turns without allocating.
    class Generation {
    public:
        Generation() = default;
        explicit Generation(std::uint64_t limit) noexcept : limit_(limit) {}
        std::uint64_t used() const noexcept;
        bool fits(std::string_view id) const noexcept;
        std::uint32_t find(std::string_view id, std::uint64_t hash) const noexcept;
        void prefetch(std::uint64_t hash) const noexcept {
            if (!cells_.empty()) __builtin_prefetch(&cells_[(hash >> 32) & (cells_.size() - 1)]);
        }
        // Adds an identifier it does not hold and that fits.
        std::uint32_t add(std::string_view id, Place place);
        void clear() noexcept;
        Place& place(std::uint32_t number) noexcept { return places_[number]; }
        std::vector<Place>& places() noexcept { return places_; }
        std::string_view text(const Place& place) const noexcept { return {bytes_.data() + place.at, place.size}; }

    private:
        std::uint64_t limit_ = 0;
        std::string bytes_;                 // the identifiers
        std::vector<Place> places_;         // by number
        std::vector<std::uint32_t> cells_;  // number + 1; 0 for an empty cell
    };

    io::Result<std::uint32_t> keep(std::string_view id, const Place& place);
    // Writes the changed values of a generation about to be dropped.
    io::Result<void> write_changed(Generation& generation);

    io::File& slot_file_;
    std::uint64_t limit_ = 0;  // bytes of one generation
    Generation newer_;
    Generation older_;
};

struct DiskTable {
    // Where a search found an identifier.
    struct Found {
        enum class Place { Absent, Pending, SlotFile } place = Place::Absent;
        std::uint64_t index = 0;  // pending entry or slot index
        Slot slot;
        std::uint32_t recent = RecentEntries::kNone;  // its number among the recent entries
    };

    // An empty table of capacity slots; the caller sets its keys.
    static io::Result<std::unique_ptr<DiskTable>> create(std::uint64_t capacity, std::uint64_t budget_bytes);

    io::Result<Found> find(std::string_view id, std::uint64_t hash);
    // Starts loading what find() and add_absent() read first for this hash,
    // so that their cache misses overlap rather than follow each other.
    void prefetch(std::uint64_t hash) const noexcept {
        filter_.prefetch(hash);
        recent_.prefetch(hash);
        pending_.prefetch(hash);
    }
    // Takes an entry for an identifier known to be absent: grows first when
    // this entry would pass 70 % load.
    io::Result<void> add_absent(std::string_view id, std::uint64_t hash, std::uint64_t value);
    // Replaces the value of an entry that find() returned.
    io::Result<void> store_value(const Found& found, std::uint64_t value);

    // Every failure of a disk operation ends the table's use.
    template <class Operation>
    auto guarded(Operation operation) -> decltype(operation());

    SipKeys keys;
    std::uint64_t capacity = 0;  // slots; a power of two
    std::uint64_t entries = 0;   // pending and written
    bool unavailable = false;    // a disk operation failed; final

    std::uint64_t pending_entries() const noexcept { return pending_.size(); }
    std::uint64_t key_length() const noexcept { return key_log_.length(); }

private:
    DiskTable(io::File slot_file, io::File key_file, std::uint64_t capacity, const DiskBudget& budget);

    io::Result<Found> search_slot_file(std::string_view id, std::uint64_t hash);
    io::Result<void> write_pending();
    io::Result<void> grow();

    DiskBudget budget_;
    io::File slot_file_;
    KeyLog key_log_;
    PendingEntries pending_;
    PresenceFilter filter_;
    RecentEntries recent_;
    std::vector<Slot> window_;  // the streaming buffer of batches and growth
};

template <class Equal>
io::Result<std::optional<std::size_t>> PendingEntries::find(std::uint64_t hash, std::uint64_t length_plus_one,
                                                            Equal equal) const {
    if (records_.empty()) return std::nullopt;
    for (std::size_t index = indexed_; index < records_.size(); ++index) {
        const Slot& entry = records_[index];
        if (entry.hash != hash || entry.length_plus_one != length_plus_one) continue;
        auto same = equal(entry);
        if (!same) return std::unexpected(same.error());
        if (*same) return index;
    }
    const std::uint64_t mask = index_.size() - 1;
    for (std::uint64_t cell = position(hash); index_[cell] != 0; cell = (cell + 1) & mask) {
        if ((index_[cell] >> 32) != (hash >> 32)) continue;
        const std::size_t index = (index_[cell] & 0xffff'ffffULL) - 1;
        const Slot& entry = records_[index];
        if (entry.hash != hash || entry.length_plus_one != length_plus_one) continue;
        auto same = equal(entry);
        if (!same) return std::unexpected(same.error());
        if (*same) return index;
    }
    return std::nullopt;
}

template <class SlotOf>
void RecentEntries::settle_waiting(SlotOf slot_of) {
    for (Generation* generation : {&newer_, &older_}) {
        for (Place& place : generation->places()) {
            if (!place.waiting) continue;
            place.index = slot_of(place);
            place.waiting = false;
        }
    }
}

template <class Operation>
auto DiskTable::guarded(Operation operation) -> decltype(operation()) {
    if (unavailable) return std::unexpected(io::IoError::with_message(io::ErrorKind::Other,
                                                                      std::string(kDiskTableUnavailable)));
    auto result = operation();
    if (!result) unavailable = true;
    return result;
}

}  // namespace zarno::registry
