#pragma once
// The entries of one PO output while they are built and written, by number.
// They stay in memory until what they hold passes a limit; from then on the
// oldest go to an anonymous temporary file, so that an export of a large
// document holds about the limit besides the batch it converts, whatever
// the size of the document. An entry a later unit changes (a plural form
// far from its family, a comment of a late unit of its group) comes back,
// and goes to disk again, oldest first, while what the store wrote again
// stays within a few times what the units brought: what is written again
// and read back grows with the document, however the units are ordered.
// Walks in order read the entries on disk back one at a time.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "io/interchange_error.hpp"
#include "po/po_entry.hpp"

namespace zarno::po {

// What the entries of one output hold in memory before the oldest go to
// disk: far above any ordinary catalogue, which never touches the disk.
inline constexpr std::uint64_t kPoEntryMemoryLimit = 32 * 1024 * 1024;

class PoEntryStore {
public:
    explicit PoEntryStore(std::uint64_t memory_limit = kPoEntryMemoryLimit) noexcept;
    ~PoEntryStore();
    PoEntryStore(PoEntryStore&&) noexcept;
    PoEntryStore& operator=(PoEntryStore&&) noexcept;

    std::size_t size() const noexcept { return slots_.size(); }
    bool empty() const noexcept { return slots_.empty(); }
    void reserve(std::size_t count) { slots_.reserve(count); }

    // Appends an entry, in memory; `held` is what it holds (see grew).
    void push_back(PoEntry entry, std::uint64_t held = 0);
    // The entry at `number`, to change: one on disk comes back. The
    // address stays valid until the next call of grew.
    io::InterchangeResult<PoEntry*> change(std::size_t number);
    // Counts `bytes` more held by the entry at `number`, which is in
    // memory; then, while the entries in memory hold more than the limit,
    // moves to disk the oldest of those not yet passed, then the oldest of
    // those that came back while the credit pays for it, calling
    // on_stored(number) for each.
    template <class OnStored>
    io::InterchangeResult<void> grew(std::size_t number, std::uint64_t bytes, OnStored on_stored) {
        count(number, bytes);
        while (held_ > limit_) {
            const std::optional<std::size_t> next = next_to_store();
            if (!next) break;
            if (auto stored = store_held(*next); !stored) return stored;
            on_stored(*next);
        }
        return {};
    }
    io::InterchangeResult<void> grew(std::size_t number, std::uint64_t bytes) {
        return grew(number, bytes, [](std::size_t) {});
    }
    // What the entries in memory hold.
    std::uint64_t held() const noexcept { return held_; }

    // The entry at `number` to read: the one in memory, or the one on disk
    // read into `scratch`.
    io::InterchangeResult<const PoEntry*> read(std::size_t number, PoEntry& scratch) const;
    // change(PoEntry&) -> InterchangeResult<bool>, whether it changed the
    // entry, on the entry at `number`; one on disk is read, and written
    // again when changed, and stays there.
    template <class Change>
    io::InterchangeResult<void> update(std::size_t number, Change change) {
        if (PoEntry* held = slots_[number].entry.get()) {
            auto changed = change(*held);
            if (!changed) return std::unexpected(std::move(changed.error()));
            return {};
        }
        PoEntry entry;
        if (auto loaded = load(number, entry); !loaded) return loaded;
        auto changed = change(entry);
        if (!changed) return std::unexpected(std::move(changed.error()));
        if (!*changed) return {};
        return store(number, entry);
    }
    // visit(const PoEntry&, number) for each entry in order, until one fails.
    template <class Visit>
    io::InterchangeResult<void> for_each(Visit visit) const {
        PoEntry scratch;
        for (std::size_t number = 0; number < slots_.size(); ++number) {
            auto entry = read(number, scratch);
            if (!entry) return std::unexpected(std::move(entry.error()));
            if (auto visited = visit(**entry, std::uint64_t{number}); !visited) return visited;
        }
        return {};
    }
    // The same, each entry let go once visited.
    template <class Visit>
    io::InterchangeResult<void> drain(Visit visit) {
        auto visited = for_each([&](const PoEntry& entry, std::uint64_t number) {
            auto result = visit(entry, number);
            slots_[number].entry.reset();
            return result;
        });
        slots_.clear();
        return visited;
    }
    // Every entry, in memory.
    io::InterchangeResult<std::vector<PoEntry>> take_all() &&;

private:
    // An entry in memory, with what it holds; or where it stands on disk.
    struct Slot {
        std::unique_ptr<PoEntry> entry;
        std::uint64_t offset = 0;  // on disk: where its record begins
        std::uint64_t size = 0;    // in memory: what it holds; on disk: its record's length
    };
    class Spill;

    io::InterchangeResult<void> load(std::size_t number, PoEntry& into) const;
    // Writes the entry as the record of `number`, which is then on disk.
    io::InterchangeResult<void> store(std::size_t number, const PoEntry& entry);
    // The same for the entry in memory at `number`, no longer counted.
    io::InterchangeResult<void> store_held(std::size_t number);
    void count(std::size_t number, std::uint64_t bytes) noexcept;
    // The entry to move to disk next, if any may go.
    std::optional<std::size_t> next_to_store();

    std::vector<Slot> slots_;
    std::uint64_t limit_;
    std::uint64_t held_ = 0;     // by the entries in memory
    std::size_t passed_ = 0;     // the next entry to go to disk, when it is still in memory
    // Entries that came back from disk, oldest first (one no longer in
    // memory would be skipped).
    std::deque<std::size_t> returned_;
    // kReturnCredit times what the units counted hold, less what entries
    // that came back took to disk again.
    static constexpr std::uint64_t kReturnCredit = 4;
    std::uint64_t credit_ = 0;
    std::unique_ptr<Spill> spill_;  // once an entry went to disk
    // The texts that entries on disk hold by reference, each once, by the
    // number its records name it with: an entry that comes back shares them
    // again, as it did before it went.
    std::vector<SharedText> shared_;
    std::unordered_map<const std::string*, std::uint64_t> shared_numbers_;
};

}  // namespace zarno::po
