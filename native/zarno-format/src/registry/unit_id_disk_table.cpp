#include "registry/unit_id_disk_table.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstring>
#include <utility>

namespace zarno::registry {
namespace {

using io::ErrorKind;

constexpr std::size_t kKeyBufferBytes = 65'536;
constexpr std::size_t kComparePiece = 8'192;
// The key file is reserved ahead of its appends, at least a quarter of the
// table's budget at a time, within these bounds.
constexpr std::uint64_t kMinKeyReserveStep = 64ULL << 10;
constexpr std::uint64_t kMaxKeyReserveStep = 4ULL << 20;
// A search reads this many slots at a time: a probe sequence is a run of
// neighbouring slots, so one read usually serves a whole search.
constexpr std::uint64_t kProbeWindowSlots = 8;
// A batch reads and writes the slot file in whole 4 KiB pages, and one call
// covers the pages of further entries while they are no more than four
// pages apart: reading a few pages more costs less than another call.
constexpr std::uint64_t kBatchPageSlots = 128;
constexpr std::uint64_t kBatchGapSlots = 4 * kBatchPageSlots;
constexpr std::size_t kGrowthPages = 8;
// Odd multipliers that spread a hash over a table of a power-of-two size
// from its high bits, apart from the low bits that pick the home slot.
constexpr std::uint64_t kPendingSpread = 0x9e37'79b9'7f4a'7c15ULL;
constexpr std::uint64_t kFilterBitsSpread = 0x1656'67b1'9e37'79f9ULL;

std::unexpected<io::IoError> fail(ErrorKind kind, std::string_view message) {
    return std::unexpected(io::IoError::with_message(kind, std::string(message)));
}

std::span<char> bytes_of(std::span<Slot> slots) noexcept {
    return {reinterpret_cast<char*>(slots.data()), slots.size() * sizeof(Slot)};
}

std::uint64_t floor_power_of_two(std::uint64_t n) noexcept { return n == 0 ? 1 : std::bit_floor(n); }

// A new slot file of capacity vacant slots: reserved, not written, and read
// as zeros.
io::Result<io::File> create_slot_file(std::uint64_t capacity) {
    if (capacity >= kDiskCapacityBound) return fail(ErrorKind::InvalidData, kSizeOverflow);
    std::uint64_t length = capacity * sizeof(Slot);
    if (length > static_cast<std::uint64_t>(INT64_MAX))
        return std::unexpected(io::IoError::bare(ErrorKind::InvalidInput));
    auto file = io::create_temporary_file();
    if (!file) return std::unexpected(file.error());
    if (auto ok = file->reserve(length); !ok) return std::unexpected(ok.error());
    return std::move(*file);
}

// A stretch of the slot file held in memory while a batch is written.
class SlotWindow {
public:
    SlotWindow(io::File& file, std::span<Slot> buffer) noexcept : file_(file), buffer_(buffer) {}

    bool holds(std::uint64_t index) const noexcept { return index - first_ < count_; }
    Slot& at(std::uint64_t index) noexcept { return buffer_[index - first_]; }
    void mark_dirty() noexcept { dirty_ = true; }

    io::Result<void> load(std::uint64_t first, std::uint64_t count) {
        if (auto ok = flush(); !ok) return ok;
        count_ = 0;
        if (auto ok = file_.read_exact_at(bytes_of(buffer_.first(count)), first * sizeof(Slot)); !ok) return ok;
        first_ = first;
        count_ = count;
        return {};
    }

    io::Result<void> flush() {
        if (!dirty_) return {};
        if (auto ok = file_.write_all_at(bytes_of(buffer_.first(count_)), first_ * sizeof(Slot)); !ok) return ok;
        dirty_ = false;
        return {};
    }

private:
    io::File& file_;
    std::span<Slot> buffer_;
    std::uint64_t first_ = 0;  // slot index of buffer_[0]
    std::uint64_t count_ = 0;  // slots loaded
    bool dirty_ = false;       // changed since loaded
};

// The new slot file while a table grows. Copying in old slot order touches
// the new file near two slowly moving positions (an entry's home in either
// half of the doubled table), so a few pages held in memory replace two
// system calls per entry with two per page. A page past every page loaded
// so far in its half was never written, so it starts as zeros unread.
class GrowthPages {
public:
    GrowthPages(io::File& file, std::uint64_t page_slots, std::uint64_t capacity) noexcept
        : file_(file), page_slots_(page_slots), capacity_(capacity), fresh_from_{0, capacity / 2} {}

    // Copies one slot to the first vacant slot from its home; its index there.
    io::Result<std::uint64_t> place(const Slot& slot) {
        std::uint64_t mask = capacity_ - 1;
        std::uint64_t index = slot.hash & mask;
        for (std::uint64_t visit = 0; visit < capacity_; ++visit, index = (index + 1) & mask) {
            auto page = page_of(index);
            if (!page) return std::unexpected(page.error());
            Slot& target = (*page)->slots[index - (*page)->first];
            if (target.vacant()) {
                target = slot;
                (*page)->dirty = true;
                return index;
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
        std::vector<Slot> slots;
    };

    io::Result<void> write_back(Page& page) {
        if (!page.dirty) return {};
        if (auto ok = file_.write_all_at(bytes_of(page.slots), page.first * sizeof(Slot)); !ok) return ok;
        page.dirty = false;
        return {};
    }

    // Grown tables have at least 2,048 slots and are powers of two, so a page
    // never passes the end of the file or the middle.
    io::Result<Page*> page_of(std::uint64_t index) {
        std::uint64_t first = index & ~(page_slots_ - 1);
        Page* victim = &pages_[0];
        for (Page& page : pages_) {
            if (page.first == first) {
                page.last_use = ++clock_;
                return &page;
            }
            if (page.last_use < victim->last_use) victim = &page;
        }
        if (auto ok = write_back(*victim); !ok) return std::unexpected(ok.error());
        victim->first = UINT64_MAX;
        std::uint64_t& fresh_from = fresh_from_[first >= capacity_ / 2 ? 1 : 0];
        if (first >= fresh_from) {
            victim->slots.assign(page_slots_, Slot{});
            fresh_from = first + page_slots_;
        } else {
            victim->slots.resize(page_slots_);
            if (auto ok = file_.read_exact_at(bytes_of(victim->slots), first * sizeof(Slot)); !ok)
                return std::unexpected(ok.error());
        }
        victim->first = first;
        victim->last_use = ++clock_;
        return victim;
    }

    io::File& file_;
    std::uint64_t page_slots_;
    std::uint64_t capacity_;
    std::array<Page, kGrowthPages> pages_;
    std::uint64_t clock_ = 0;
    // Per half of the file: pages from here on were never loaded.
    std::array<std::uint64_t, 2> fresh_from_;
};

}  // namespace

std::uint64_t load_limit(std::uint64_t capacity) noexcept {
    std::uint64_t product = 0;
    if (__builtin_mul_overflow(capacity, std::uint64_t{7}, &product)) product = UINT64_MAX;
    return product / 10;
}

DiskBudget disk_budget_for(std::uint64_t bytes) noexcept {
    DiskBudget budget;
    budget.filter_word_limit = floor_power_of_two(bytes / 2 / sizeof(std::uint64_t));
    // Each waiting entry takes its slot and two cells of the index, whose
    // low half numbers it.
    constexpr std::uint64_t kPendingEntryBytes = sizeof(Slot) + 2 * sizeof(std::uint64_t);
    budget.pending_limit =
        std::min<std::uint64_t>(floor_power_of_two(bytes / 8 * 3 / kPendingEntryBytes), 1ULL << 31);
    budget.window_slots = std::clamp<std::uint64_t>(floor_power_of_two(bytes / 32 / sizeof(Slot)), kBatchPageSlots,
                                                    32'768);
    budget.growth_page_slots = std::min<std::uint64_t>(2'048, budget.window_slots / kGrowthPages);
    budget.key_reserve_step = std::clamp<std::uint64_t>(floor_power_of_two(bytes / 4), kMinKeyReserveStep,
                                                        kMaxKeyReserveStep);
    const std::uint64_t fixed = budget.pending_limit * kPendingEntryBytes +
                                (budget.window_slots + kGrowthPages * budget.growth_page_slots) * sizeof(Slot) +
                                bytes / 8;
    budget.spare_bytes = bytes > fixed ? bytes - fixed : 0;
    return budget;
}

std::uint64_t DiskBudget::filter_words(std::uint64_t capacity) const noexcept {
    return std::clamp<std::uint64_t>(capacity / sizeof(std::uint64_t), 1, filter_word_limit);
}

std::uint64_t DiskBudget::recent_bytes(std::uint64_t capacity) const noexcept {
    const std::uint64_t filter_bytes = filter_words(capacity) * sizeof(std::uint64_t);
    return spare_bytes > filter_bytes ? (spare_bytes - filter_bytes) / 2 : 0;
}

KeyLog::KeyLog(io::File file, std::uint64_t reserve_step) : file_(std::move(file)), reserve_step_(reserve_step) {
    buffer_.reserve(kKeyBufferBytes);
}

io::Result<void> KeyLog::flush() {
    if (buffer_.empty()) return {};
    if (auto ok = file_.write_all_at(buffer_, written_); !ok) return ok;
    written_ += buffer_.size();
    buffer_.clear();
    return {};
}

io::Result<void> KeyLog::reserve_for(std::uint64_t end) {
    std::uint64_t step = std::max(reserve_step_, length_ / 8);
    std::uint64_t target = 0;
    if (__builtin_add_overflow(end, step, &target)) target = end;
    if (auto ok = file_.reserve(target); !ok) return ok;
    reserved_ = target;
    return {};
}

// Appends go to the logical end with positioned writes, so comparison reads
// in between never disturb them. An identifier lies wholly in the buffer or
// wholly in the file.
io::Result<void> KeyLog::append(std::string_view id) {
    const std::uint64_t end = length_ + id.size();
    if (end > reserved_) {
        if (auto ok = reserve_for(end); !ok) return ok;
    }
    if (buffer_.size() + id.size() > kKeyBufferBytes) {
        if (auto ok = flush(); !ok) return ok;
    }
    if (id.size() >= kKeyBufferBytes) {
        if (auto ok = file_.write_all_at(id, written_); !ok) return ok;
        written_ += id.size();
    } else {
        buffer_.append(id);
    }
    length_ = end;
    return {};
}

io::Result<bool> KeyLog::equals(std::uint64_t offset, std::string_view id) {
    if (id.empty()) return true;
    if (offset >= written_) return std::memcmp(buffer_.data() + (offset - written_), id.data(), id.size()) == 0;
    char piece[kComparePiece];
    for (std::size_t done = 0; done < id.size();) {
        std::size_t n = std::min(kComparePiece, id.size() - done);
        if (auto ok = file_.read_exact_at(std::span<char>(piece, n), offset + done); !ok)
            return std::unexpected(ok.error());
        if (std::memcmp(piece, id.data() + done, n) != 0) return false;
        done += n;
    }
    return true;
}

std::uint64_t PendingEntries::position(std::uint64_t hash) const noexcept {
    return ((hash * kPendingSpread) >> 24) & (index_.size() - 1);
}

void PendingEntries::add(const Slot& slot) {
    if (index_.empty()) {
        index_.assign(2 * limit_, 0);
        records_.reserve(limit_);
    }
    records_.push_back(slot);
    __builtin_prefetch(&index_[position(slot.hash)], 1);
    if (records_.size() - indexed_ > kIndexLag) index_record(indexed_++);
}

void PendingEntries::index_record(std::size_t number) noexcept {
    const std::uint64_t hash = records_[number].hash;
    const std::uint64_t mask = index_.size() - 1;
    std::uint64_t cell = position(hash);
    while (index_[cell] != 0) cell = (cell + 1) & mask;
    index_[cell] = (hash >> 32 << 32) | (number + 1);
}

std::span<Slot> PendingEntries::records_by_home(std::uint64_t mask) {
    std::sort(records_.begin(), records_.end(),
              [mask](const Slot& a, const Slot& b) { return (a.hash & mask) < (b.hash & mask); });
    return records_;
}

void PendingEntries::clear() noexcept {
    records_.clear();
    indexed_ = 0;
    std::fill(index_.begin(), index_.end(), 0);
}

// Four of the word's 64 bits.
std::uint64_t PresenceFilter::bits_of(std::uint64_t hash) noexcept {
    std::uint64_t mixed = (hash ^ (hash >> 29)) * kFilterBitsSpread;
    return (1ULL << (mixed >> 58)) | (1ULL << ((mixed >> 52) & 63)) | (1ULL << ((mixed >> 46) & 63)) |
           (1ULL << ((mixed >> 40) & 63));
}

void PresenceFilter::reset(std::uint64_t words, std::uint64_t capacity) {
    words_ = std::vector<std::uint64_t>();
    words_.assign(words, 0);
    slot_mask_ = capacity - 1;
    slot_shift_ = std::countr_zero(capacity / words);
}

void PresenceFilter::add(std::uint64_t hash) noexcept { words_[word_of(hash)] |= bits_of(hash); }

bool PresenceFilter::may_contain(std::uint64_t hash) const noexcept {
    std::uint64_t bits = bits_of(hash);
    return (words_[word_of(hash)] & bits) == bits;
}

// An entry takes its place and two to four index cells besides its bytes;
// a generation has room for at most one entry per kRecentEntryBytes of its
// limit, and its index twice as many cells, rounded up to a power of two.
constexpr std::uint64_t kRecentEntryBytes = 64;

std::uint64_t recent_cells(std::uint64_t limit) noexcept {
    const std::uint64_t most = limit / kRecentEntryBytes;
    return most == 0 ? 0 : std::bit_ceil(2 * most);
}

std::uint64_t RecentEntries::Generation::used() const noexcept {
    if (places_.empty()) return 0;
    return recent_cells(limit_) * sizeof(std::uint32_t) + places_.size() * sizeof(Place) + bytes_.size();
}

bool RecentEntries::Generation::fits(std::string_view id) const noexcept {
    const std::uint64_t cells = recent_cells(limit_);
    return places_.size() < limit_ / kRecentEntryBytes &&
           cells * sizeof(std::uint32_t) + (places_.size() + 1) * sizeof(Place) + bytes_.size() + id.size() <= limit_;
}

std::uint32_t RecentEntries::Generation::find(std::string_view id, std::uint64_t hash) const noexcept {
    if (cells_.empty()) return kNone;
    const std::uint64_t mask = cells_.size() - 1;
    for (std::uint64_t cell = (hash >> 32) & mask; cells_[cell] != 0; cell = (cell + 1) & mask) {
        const Place& place = places_[cells_[cell] - 1];
        if (place.hash == hash && place.size == id.size() &&
            (id.empty() || std::memcmp(bytes_.data() + place.at, id.data(), id.size()) == 0))
            return cells_[cell] - 1;
    }
    return kNone;
}

std::uint32_t RecentEntries::Generation::add(std::string_view id, Place place) {
    if (cells_.empty()) {
        cells_.assign(recent_cells(limit_), 0);
        places_.reserve(limit_ / kRecentEntryBytes);
        bytes_.reserve(limit_);
    }
    place.at = static_cast<std::uint32_t>(bytes_.size());
    place.size = static_cast<std::uint32_t>(id.size());
    bytes_.append(id);
    const auto number = static_cast<std::uint32_t>(places_.size());
    places_.push_back(place);
    const std::uint64_t mask = cells_.size() - 1;
    std::uint64_t cell = (place.hash >> 32) & mask;
    while (cells_[cell] != 0) cell = (cell + 1) & mask;
    cells_[cell] = number + 1;
    return number;
}

void RecentEntries::Generation::clear() noexcept {
    bytes_.clear();
    places_.clear();
    std::fill(cells_.begin(), cells_.end(), 0);
}

// The newer generation is made anew for the new limit with what of it fits,
// after the older one is gone, so that no more than two generations' worth
// is ever held.
io::Result<void> RecentEntries::set_limit(std::uint64_t bytes) {
    if (bytes == limit_) return {};
    limit_ = bytes;
    if (auto ok = write_changed(older_); !ok) return ok;
    older_ = Generation(bytes);
    Generation previous = std::exchange(newer_, Generation(bytes));
    for (Place& place : previous.places()) {
        const std::string_view id = previous.text(place);
        if (newer_.fits(id)) {
            newer_.add(id, place);
            place.changed = false;
        }
    }
    return write_changed(previous);
}

std::vector<RecentEntries::Place*> RecentEntries::by_slot() {
    std::vector<Place*> places;
    places.reserve(newer_.places().size() + older_.places().size());
    for (Generation* generation : {&newer_, &older_}) {
        for (Place& place : generation->places()) {
            if (!place.waiting) places.push_back(&place);
        }
    }
    std::sort(places.begin(), places.end(), [](const Place* a, const Place* b) { return a->index < b->index; });
    return places;
}

io::Result<void> RecentEntries::write_changed(Generation& generation) {
    for (Place& place : generation.places()) {
        if (!place.changed) continue;
        Slot slot{place.hash, place.offset, std::uint64_t{place.size} + 1, place.value};
        if (auto ok = slot_file_.write_all_at(bytes_of(std::span<Slot>(&slot, 1)), place.index * sizeof(Slot)); !ok)
            return ok;
        place.changed = false;
    }
    return {};
}

io::Result<std::optional<RecentEntries::Hit>> RecentEntries::find(std::string_view id, std::uint64_t hash) {
    const auto length_plus_one = static_cast<std::uint64_t>(id.size()) + 1;
    if (const std::uint32_t number = newer_.find(id, hash); number != kNone) {
        const Place& place = newer_.place(number);
        return Hit{place.index, Slot{hash, place.offset, length_plus_one, place.value}, number, place.waiting};
    }
    const std::uint32_t number = older_.find(id, hash);
    if (number == kNone) return std::nullopt;
    // The copy in the newer generation takes the value over.
    const Place place = older_.place(number);
    older_.place(number).changed = false;
    auto kept = keep(id, place);
    if (!kept) return std::unexpected(kept.error());
    return Hit{place.index, Slot{hash, place.offset, length_plus_one, place.value}, *kept, place.waiting};
}

io::Result<std::uint32_t> RecentEntries::add(std::string_view id, std::uint64_t index, const Slot& slot,
                                             bool waiting) {
    // A long identifier would push out many short ones.
    if (limit_ < kRecentEntryBytes || id.size() > limit_ / 64) return kNone;
    return keep(id, Place{slot.hash, index, slot.offset, slot.value, 0, 0, waiting, false});
}

// An entry that fits an empty generation: it came from one of the same limit.
io::Result<std::uint32_t> RecentEntries::keep(std::string_view id, const Place& place) {
    if (!newer_.fits(id)) {
        if (auto ok = write_changed(older_); !ok) return std::unexpected(ok.error());
        std::swap(older_, newer_);
        newer_.clear();
    }
    return newer_.add(id, place);
}

DiskTable::DiskTable(io::File slot_file, io::File key_file, std::uint64_t capacity_, const DiskBudget& budget)
    : capacity(capacity_),
      budget_(budget),
      slot_file_(std::move(slot_file)),
      key_log_(std::move(key_file), budget.key_reserve_step),
      pending_(budget.pending_limit),
      filter_(budget.filter_words(capacity_), capacity_),
      recent_(slot_file_) {
    // Nothing is kept yet, so nothing is written.
    (void)recent_.set_limit(budget.recent_bytes(capacity_));
}

io::Result<std::unique_ptr<DiskTable>> DiskTable::create(std::uint64_t capacity, std::uint64_t budget_bytes) {
    auto slots = create_slot_file(capacity);
    if (!slots) return std::unexpected(slots.error());
    auto key_file = io::create_temporary_file();
    if (!key_file) return std::unexpected(key_file.error());
    return std::unique_ptr<DiskTable>(
        new DiskTable(std::move(*slots), std::move(*key_file), capacity, disk_budget_for(budget_bytes)));
}

io::Result<DiskTable::Found> DiskTable::find(std::string_view id, std::uint64_t hash) {
    prefetch(hash);
    if (!filter_.may_contain(hash)) return Found{};
    auto recent = recent_.find(id, hash);
    if (!recent) return std::unexpected(recent.error());
    if (const auto& hit = *recent)
        return Found{hit->waiting ? Found::Place::Pending : Found::Place::SlotFile, hit->index, hit->slot, hit->number};
    const std::uint64_t length_plus_one = static_cast<std::uint64_t>(id.size()) + 1;
    auto pending = pending_.find(hash, length_plus_one,
                                 [&](const Slot& entry) { return key_log_.equals(entry.offset, id); });
    if (!pending) return std::unexpected(pending.error());
    io::Result<Found> found = *pending ? Found{Found::Place::Pending, **pending, pending_.at(**pending)}
                                       : search_slot_file(id, hash);
    if (found && found->place != Found::Place::Absent) {
        auto number = recent_.add(id, found->index, found->slot, found->place == Found::Place::Pending);
        if (!number) return std::unexpected(number.error());
        found->recent = *number;
    }
    return found;
}

// Probes from id's home slot until a vacant slot or a match; identifier
// bytes are read only when hash and length both match.
io::Result<DiskTable::Found> DiskTable::search_slot_file(std::string_view id, std::uint64_t hash) {
    const std::uint64_t mask = capacity - 1;
    const std::uint64_t wanted_length = static_cast<std::uint64_t>(id.size()) + 1;
    Slot run[kProbeWindowSlots];
    std::uint64_t index = hash & mask;
    for (std::uint64_t visit = 0; visit < capacity;) {
        const std::uint64_t count = std::min(kProbeWindowSlots, capacity - index);
        if (auto ok = slot_file_.read_exact_at(bytes_of(std::span<Slot>(run, count)), index * sizeof(Slot)); !ok)
            return std::unexpected(ok.error());
        for (std::uint64_t i = 0; i < count && visit < capacity; ++i, ++visit) {
            const Slot& slot = run[i];
            if (slot.vacant()) return Found{};
            if (slot.hash == hash && slot.length_plus_one == wanted_length) {
                auto equal = key_log_.equals(slot.offset, id);
                if (!equal) return std::unexpected(equal.error());
                if (*equal) return Found{Found::Place::SlotFile, index + i, slot};
            }
        }
        index = (index + count) & mask;
    }
    return fail(ErrorKind::InvalidData, kNoVacantSlot);
}

io::Result<void> DiskTable::add_absent(std::string_view id, std::uint64_t hash, std::uint64_t value) {
    if (entries + 1 > load_limit(capacity)) {
        if (auto ok = grow(); !ok) return ok;
    }
    auto length = static_cast<std::uint64_t>(id.size());
    std::uint64_t end = 0;
    if (length == UINT64_MAX || __builtin_add_overflow(key_log_.length(), length, &end) || entries == UINT64_MAX)
        return fail(ErrorKind::InvalidData, kSizeOverflow);
    if (pending_.full()) {
        if (auto ok = write_pending(); !ok) return ok;
    }
    std::uint64_t offset = key_log_.length();
    if (auto ok = key_log_.append(id); !ok) return ok;
    pending_.add(Slot{hash, offset, length + 1, value});
    filter_.add(hash);
    ++entries;
    return {};
}

io::Result<void> DiskTable::store_value(const Found& found, std::uint64_t value) {
    // A kept entry in the slot file holds the value until it is dropped.
    if (found.recent != RecentEntries::kNone) recent_.set_value(found.recent, value);
    if (found.place == Found::Place::Pending) {
        pending_.at(found.index).value = value;
        return {};
    }
    if (found.recent != RecentEntries::kNone) return {};
    Slot slot = found.slot;
    slot.value = value;
    return slot_file_.write_all_at(bytes_of(std::span<Slot>(&slot, 1)), found.index * sizeof(Slot));
}

// Writes every waiting entry into the slot file in one pass in slot order.
// Sorted by home slot, each entry goes to the first vacant slot from its
// home, and never before the slot after the previous entry's: the slots in
// between are occupied, the previous entry's probe run having passed them.
// Positions count on past the last slot while a run wraps to slot 0.
io::Result<void> DiskTable::write_pending() {
    if (pending_.size() == 0) return {};
    if (window_.empty()) window_.resize(budget_.window_slots);
    const std::uint64_t mask = capacity - 1;
    const std::uint64_t window_limit = std::min<std::uint64_t>(window_.size(), capacity);
    std::span<Slot> records = pending_.records_by_home(mask);
    SlotWindow window(slot_file_, window_);
    std::uint64_t next_start = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::uint64_t home = records[i].hash & mask;
        std::uint64_t position = std::max(home, next_start);
        for (;; ++position) {
            if (position - home >= capacity) return fail(ErrorKind::InvalidData, kNoVacantSlot);
            const std::uint64_t index = position & mask;
            if (!window.holds(index)) {
                const std::uint64_t first = index & ~(kBatchPageSlots - 1);
                const std::uint64_t limit = std::min(first + window_limit, capacity);
                std::uint64_t end = std::min(first + kBatchPageSlots, capacity);
                for (std::size_t next = i + 1; next < records.size(); ++next) {
                    const std::uint64_t next_home = records[next].hash & mask;
                    if (next_home < end) continue;
                    if (next_home >= limit || next_home - end >= kBatchGapSlots) break;
                    end = std::min((next_home & ~(kBatchPageSlots - 1)) + kBatchPageSlots, limit);
                }
                if (auto ok = window.load(first, end - first); !ok) return ok;
            }
            Slot& slot = window.at(index);
            if (slot.vacant()) {
                slot = records[i];
                window.mark_dirty();
                break;
            }
        }
        next_start = position + 1;
        // Written out, the record keeps its slot index in place of its value
        // for the kept entries to learn below.
        records[i].value = position & mask;
    }
    if (auto ok = window.flush(); !ok) return ok;
    // A kept waiting entry is one of these records, among those of its home.
    recent_.settle_waiting([&](const RecentEntries::Place& place) {
        auto record = std::lower_bound(records.begin(), records.end(), place.hash & mask,
                                       [mask](const Slot& slot, std::uint64_t home) { return (slot.hash & mask) < home; });
        while (record + 1 != records.end() && (record->hash != place.hash || record->offset != place.offset)) ++record;
        return record->value;
    });
    pending_.clear();
    return {};
}

// Doubles the slot file, copying every written slot unchanged into the new
// file at its first vacant slot from the new home position. Waiting entries
// stay where they are: their home is taken when they are written. The
// filter is made anew for the grown table from the hashes passing by, after
// the recent entries gave back the memory the larger filter takes.
io::Result<void> DiskTable::grow() {
    if (capacity >= (1ULL << 63)) return fail(ErrorKind::InvalidData, kSizeOverflow);
    const std::uint64_t grown = capacity * 2;
    auto file = create_slot_file(grown);
    if (!file) return std::unexpected(file.error());
    if (auto ok = recent_.set_limit(budget_.recent_bytes(grown)); !ok) return ok;
    filter_.reset(budget_.filter_words(grown), grown);
    for (const Slot& entry : pending_.records()) filter_.add(entry.hash);
    if (window_.empty()) window_.resize(budget_.window_slots);
    const std::uint64_t chunk_slots = std::min<std::uint64_t>(capacity, window_.size());
    GrowthPages pages(*file, budget_.growth_page_slots, grown);
    // Slots [from, to) of the old file, a chunk at a time; calls take(index, slot).
    auto each_slot = [&](std::uint64_t from, std::uint64_t to, auto take) -> io::Result<bool> {
        for (std::uint64_t first = from; first < to; first += chunk_slots) {
            std::span<Slot> chunk(window_.data(), std::min(chunk_slots, to - first));
            if (auto ok = slot_file_.read_exact_at(bytes_of(chunk), first * sizeof(Slot)); !ok)
                return std::unexpected(ok.error());
            for (std::uint64_t i = 0; i < chunk.size(); ++i) {
                auto done = take(first + i, chunk[i]);
                if (!done) return std::unexpected(done.error());
                if (*done) return true;
            }
        }
        return false;
    };
    // Starting after a vacant slot, no run wraps into the first slots copied,
    // so the new pages are met in order in each half and read as zeros.
    std::uint64_t start = 0;
    auto found = each_slot(0, capacity, [&](std::uint64_t index, const Slot& slot) -> io::Result<bool> {
        start = index;
        return slot.vacant();
    });
    if (!found) return std::unexpected(found.error());
    // The recent entries follow their slots, their changed values with
    // them. The copy meets the old slots in two ascending runs, from start
    // and then from 0.
    const std::vector<RecentEntries::Place*> recent = recent_.by_slot();
    const auto split = std::lower_bound(recent.begin(), recent.end(), start,
                                        [](const RecentEntries::Place* place, std::uint64_t at) { return place->index < at; });
    auto next_recent = split;
    auto recent_end = recent.end();
    auto copy = [&](std::uint64_t index, const Slot& old_slot) -> io::Result<bool> {
        if (old_slot.vacant()) return false;
        Slot slot = old_slot;
        auto same = next_recent;
        for (; same != recent_end && (*same)->index == index; ++same) {
            if ((*same)->changed) slot.value = (*same)->value;
            (*same)->changed = false;
        }
        filter_.add(slot.hash);
        auto placed = pages.place(slot);
        if (!placed) return std::unexpected(placed.error());
        for (; next_recent != same; ++next_recent) (*next_recent)->index = *placed;
        return false;
    };
    if (auto ok = each_slot(start, capacity, copy); !ok) return std::unexpected(ok.error());
    next_recent = recent.begin();
    recent_end = split;
    if (auto ok = each_slot(0, start, copy); !ok) return std::unexpected(ok.error());
    if (auto ok = pages.flush(); !ok) return ok;
    slot_file_ = std::move(*file);
    capacity = grown;
    return {};
}

}  // namespace zarno::registry
