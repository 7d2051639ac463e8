/*
 * Checks a table that maps unit identifiers to 64-bit counters and moves from memory to temporary
 * files once it outgrows its limits. The parameterised tests start from one of three storage
 * states and expect the same answers in each. The spill and growth tests step to the exact entry
 * or byte where storage changes and read the switch from inspect_unit_id_registry. One test drives
 * RecentEntries directly against a slot file, and the failure tests provoke a real I/O error and
 * check that later calls are refused.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "registry/unit_id_disk_table.hpp"
#include "registry/unit_id_registry.hpp"
#include "registry/unit_id_registry_view.hpp"
#include "registry_fixture.hpp"

namespace zarno::registry {
namespace {

using namespace zarno::registry::testing;

// ASSERT_FALSE returns from this helper only: error() is not read on a success, but the calling
// test carries on.
void expect_error(const io::Result<Registration>& result, io::ErrorKind kind, std::string_view text) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, kind);
    EXPECT_EQ(result.error().text(), text);
}

class RegistryInEachStorage : public ::testing::TestWithParam<Storage> {
protected:
    void SetUp() override { fill_to(registry, GetParam()); }
    UnitIdRegistry registry;
};

TEST_P(RegistryInEachStorage, KeepsTheFirstValueAndComparesBytesExactly) {
    struct Step { std::string id; std::uint64_t value; Registration expected; };
    std::string beyond_buffer(70'000, 'k');  // longer than the key file's write buffer
    std::string beyond_buffer_other = beyond_buffer;
    // Same length and same first 69,999 bytes, so a comparison that stopped early would merge the
    // two keys.
    beyond_buffer_other.back() = 'l';
    // A repeat keeps the first value: "unit" with 9 after 7 gives {false, 7}. The two spellings of
    // café, with a composed letter and with a combining accent, differ in bytes and so count as
    // two identifiers.
    const std::vector<Step> steps = {
        {"unit", 7, {true, 7}},
        {"unit", 9, {false, 7}},
        {"Unit", 3, {true, 3}},
        {"unit ", 8, {true, 8}},
        {"", 4, {true, 4}},
        {" ", 5, {true, 5}},
        {"", 6, {false, 4}},
        {"caf\xc3\xa9", 1, {true, 1}},
        {"cafe\xcc\x81", 2, {true, 2}},
        {beyond_buffer, 11, {true, 11}},
        {beyond_buffer_other, 12, {true, 12}},
        {beyond_buffer, 13, {false, 11}},
        {"unit", 0, {false, 7}},
    };
    for (const Step& step : steps) {
        auto result = register_unit_id(registry, step.id, step.value);
        ASSERT_TRUE(result) << result.error().text();
        EXPECT_EQ(*result, step.expected) << step.id.substr(0, 10);
    }
    // For a repeated identifier expected.value is still the first value, so this pass also shows
    // that the refused 9, 6, 13 and 0 left no trace.
    for (const Step& step : steps) {
        auto found = lookup_unit_id(registry, step.id);
        ASSERT_TRUE(found);
        EXPECT_EQ(*found, std::optional<std::uint64_t>(step.expected.value)) << step.id.substr(0, 10);
    }
    for (std::string_view missing : {"missing", "UNIT", "unit  ", "\t"}) {
        auto found = lookup_unit_id(registry, missing);
        ASSERT_TRUE(found);
        EXPECT_FALSE(*found) << missing;
    }
}

TEST_P(RegistryInEachStorage, NextSuffixCountsUpAndRefusesWithoutHarm) {
    ASSERT_TRUE(register_unit_id(registry, "a", 2));
    // The stored value is the next suffix to hand out: a call returns it and stores one more.
    // Starting at 2, three calls give 2, 3 and 4 and leave 5 behind.
    for (std::uint64_t expected : {2, 3, 4}) {
        auto suffix = next_unit_id_suffix(registry, "a");
        ASSERT_TRUE(suffix);
        EXPECT_EQ(*suffix, expected);
    }
    EXPECT_EQ(*lookup_unit_id(registry, "a"), std::optional<std::uint64_t>(5));

    auto unknown = next_unit_id_suffix(registry, "never");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().kind, io::ErrorKind::NotFound);
    EXPECT_EQ(unknown.error().text(), "unit ID is not registered");

    // The ceiling is INT64_MAX although the counter is unsigned. A stored INT64_MAX - 1 can still
    // be handed out and becomes INT64_MAX; from there on the call is refused and the value stays
    // as it is.
    const auto last = static_cast<std::uint64_t>(INT64_MAX) - 1;
    ASSERT_TRUE(register_unit_id(registry, "nearly spent", last));
    EXPECT_EQ(*next_unit_id_suffix(registry, "nearly spent"), last);
    ASSERT_TRUE(register_unit_id(registry, "spent", UINT64_MAX));
    for (std::string_view id : {"nearly spent", "spent"}) {
        auto spent = next_unit_id_suffix(registry, id);
        ASSERT_FALSE(spent);
        EXPECT_EQ(spent.error().kind, io::ErrorKind::InvalidData);
        EXPECT_EQ(spent.error().text(), "unit ID suffix counter overflow");
    }
    EXPECT_EQ(*lookup_unit_id(registry, "nearly spent"), std::optional<std::uint64_t>(last + 1));
    EXPECT_EQ(*lookup_unit_id(registry, "spent"), std::optional<std::uint64_t>(UINT64_MAX));

    // Refusals leave the registry usable.
    EXPECT_EQ(*register_unit_id(registry, "b", 2), (Registration{true, 2}));
    EXPECT_EQ(*next_unit_id_suffix(registry, "a"), 5u);
}

INSTANTIATE_TEST_SUITE_P(Storages, RegistryInEachStorage,
                         ::testing::Values(Storage::Memory, Storage::DiskByEntries, Storage::DiskByBytes),
                         [](const auto& info) { return std::string(storage_name(info.param)); });

TEST(UnitIdRegistrySpill, The16385thIdentifierMovesAllTo262144Slots) {
    UnitIdRegistry registry;
    for (std::uint64_t i = 0; i < kMemoryEntryLimit; ++i)
        ASSERT_TRUE(register_unit_id(registry, "id" + std::to_string(i), i));
    auto before = inspect_unit_id_registry(registry);
    EXPECT_FALSE(before.on_disk);
    EXPECT_EQ(before.memory_entries, kMemoryEntryLimit);

    // One more entry moves the whole table: the old entries are counted on disk with the new one,
    // and both memory totals fall to zero.
    ASSERT_TRUE(register_unit_id(registry, "id" + std::to_string(kMemoryEntryLimit), kMemoryEntryLimit));
    auto after = inspect_unit_id_registry(registry);
    EXPECT_TRUE(after.on_disk);
    EXPECT_EQ(after.disk_capacity, 262'144u);
    EXPECT_EQ(after.disk_entries, kMemoryEntryLimit + 1);
    EXPECT_EQ(after.memory_entries, 0u);
    EXPECT_EQ(after.memory_bytes, 0u);
    for (std::uint64_t i = 0; i <= kMemoryEntryLimit; ++i)
        ASSERT_EQ(*lookup_unit_id(registry, "id" + std::to_string(i)), std::optional<std::uint64_t>(i)) << i;
}

TEST(UnitIdRegistrySpill, ByteBudgetEdge) {
    struct Case {
        const char* name;
        std::uint64_t left;      // budget left by one earlier identifier
        std::uint64_t length;    // of the identifier that follows
        bool stays_in_memory;
        std::uint64_t capacity;  // of the disk table when it moved
    };
    // A left of kMemoryByteLimit means there is no earlier identifier. With left 10, a length of
    // 10 brings the total to exactly kMemoryByteLimit and stays; 11 goes one byte over and moves
    // both identifiers to disk. A capacity of 0 means there is no disk table.
    const Case cases[] = {
        {"exactly fits", 10, 10, true, 0},
        {"one byte more", 10, 11, false, 1024},
        {"empty identifier in a spent budget", 0, 0, true, 0},
        {"first identifier of the whole budget", kMemoryByteLimit, kMemoryByteLimit, true, 0},
        {"first identifier past the budget", kMemoryByteLimit, kMemoryByteLimit + 1, false, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UnitIdRegistry registry;
        std::string earlier(kMemoryByteLimit - c.left, 'p');
        // The empty string is a valid identifier and would become an entry of its own, so it is
        // not registered here.
        if (!earlier.empty()) {
            ASSERT_TRUE(register_unit_id(registry, earlier, 1));
        }
        std::string id(c.length, 'q');
        auto result = register_unit_id(registry, id, 2);
        ASSERT_TRUE(result) << result.error().text();
        EXPECT_TRUE(result->inserted);
        auto view = inspect_unit_id_registry(registry);
        EXPECT_EQ(view.on_disk, !c.stays_in_memory);
        EXPECT_EQ(view.disk_capacity, c.capacity);
        if (c.stays_in_memory) {
            EXPECT_EQ(view.memory_bytes, kMemoryByteLimit - c.left + c.length);
        }
        EXPECT_EQ(*lookup_unit_id(registry, id), std::optional<std::uint64_t>(2));
        if (!earlier.empty()) {
            EXPECT_EQ(*lookup_unit_id(registry, earlier), std::optional<std::uint64_t>(1));
        }
        EXPECT_FALSE(*lookup_unit_id(registry, std::string(c.length + 1, 'q')));
    }
}

// The numbers fit a fill limit of seven tenths: 0.7 times 1,024 is 716.8, so 716 entries fit and
// the 717th doubles the table. The filler entry counts too, which is why the first loop stops at
// 715.
TEST(UnitIdRegistryGrowth, A1024SlotTableGrowsAtIts717thEntry) {
    UnitIdRegistry registry;
    fill_to(registry, Storage::DiskByBytes);  // one entry in 1,024 slots
    ASSERT_EQ(inspect_unit_id_registry(registry).disk_capacity, 1024u);
    auto id = [](std::uint64_t i) { return "g" + std::to_string(i); };
    for (std::uint64_t i = 0; i < 715; ++i) ASSERT_TRUE(register_unit_id(registry, id(i), i));
    EXPECT_EQ(inspect_unit_id_registry(registry).disk_entries, 716u);
    EXPECT_EQ(inspect_unit_id_registry(registry).disk_capacity, 1024u);

    ASSERT_TRUE(register_unit_id(registry, id(715), 715));
    EXPECT_EQ(inspect_unit_id_registry(registry).disk_entries, 717u);
    EXPECT_EQ(inspect_unit_id_registry(registry).disk_capacity, 2048u);

    // With the filler, 3,001 entries exceed seven tenths of 4,096, which is 2,867, so the table
    // ends at 8,192 slots.
    for (std::uint64_t i = 716; i < 3000; ++i) ASSERT_TRUE(register_unit_id(registry, id(i), i));
    EXPECT_EQ(inspect_unit_id_registry(registry).disk_capacity, 8192u);
    for (std::uint64_t i = 0; i < 3000; ++i)
        ASSERT_EQ(*lookup_unit_id(registry, id(i)), std::optional<std::uint64_t>(i)) << i;
    // The filler entry, a key of zero bytes with value 2, was stored before the first growth and
    // must still be found after the last.
    EXPECT_EQ(*lookup_unit_id(registry, std::string(kMemoryByteLimit + 1, '\0')), std::optional<std::uint64_t>(2));
    EXPECT_EQ(*register_unit_id(registry, id(5), 99), (Registration{false, 5}));
}

// Growth of a table larger than one read chunk: the spilled 262,144-slot
// table grows at its 183,501st entry.
TEST(UnitIdRegistryGrowth, SpilledTableGrowsAcrossReadChunks) {
    UnitIdRegistry registry;
    const std::uint64_t count = 183'501;
    for (std::uint64_t i = 0; i < count; ++i) ASSERT_TRUE(register_unit_id(registry, std::to_string(i), i));
    auto view = inspect_unit_id_registry(registry);
    EXPECT_EQ(view.disk_capacity, 524'288u);
    EXPECT_EQ(view.disk_entries, count);
    for (std::uint64_t i = 0; i < count; ++i)
        ASSERT_EQ(*lookup_unit_id(registry, std::to_string(i)), std::optional<std::uint64_t>(i)) << i;
}

// The entries a disk table keeps after finding them hold the only fresh copy
// of a changed counter: a generation that is dropped, or a change of limit
// that leaves no room for an entry, writes it to the slot file, and a copy
// left behind in the older generation when the entry moved to the newer one
// never answers once the newer one is gone.
TEST(RecentEntriesGenerations, DroppedChangesReachTheSlotFileAndNoStaleCopyAnswers) {
    auto file = io::create_temporary_file();
    ASSERT_TRUE(file);
    // The file needs its full length up front, because stored_value also reads slots that have not
    // been written. Those give zero, which the checks below take to mean "not written yet".
    ASSERT_TRUE(file->reserve(64 * sizeof(Slot)));
    auto hash_of = [](std::string_view id) { return std::hash<std::string_view>()(id); };
    auto add = [&](RecentEntries& recent, const std::string& id, std::uint64_t index) {
        auto kept = recent.add(id, index, Slot{hash_of(id), index * 100, id.size() + 1, 2}, false);
        ASSERT_TRUE(kept);
        ASSERT_NE(*kept, RecentEntries::kNone);
    };
    // Reads straight from the file, past RecentEntries, and so sees what was written and not what
    // is held in memory. It uses EXPECT because a fatal assertion needs a function that returns
    // void.
    auto stored_value = [&](std::uint64_t index) {
        Slot slot;
        EXPECT_TRUE(file->read_exact_at(std::span<char>(reinterpret_cast<char*>(&slot), sizeof slot),
                                        index * sizeof(Slot)));
        return slot.value;
    };
    // find can move the entry to the newer generation, so set_value gets the number from this very
    // find and not the one add returned.
    auto change = [&](RecentEntries& recent, const std::string& id, std::uint64_t expected, std::uint64_t value) {
        auto hit = recent.find(id, hash_of(id));
        ASSERT_TRUE(hit && *hit) << id;
        EXPECT_EQ((*hit)->slot.value, expected) << id;
        recent.set_value((*hit)->number, value);
    };

    RecentEntries recent(*file);
    ASSERT_TRUE(recent.set_limit(4096));
    add(recent, "a", 5);
    add(recent, "b", 6);
    change(recent, "b", 2, 7);
    // Adds fillers until the second byte total is non-zero, which shows that a and b are now in
    // the older generation. The fillers share slot 9 and so stay clear of the watched slots 5 and
    // 6.
    for (int i = 0; recent.bytes().second == 0; ++i) add(recent, "x" + std::to_string(i), 9);
    change(recent, "a", 2, 3);  // moves from the older generation to the newer
    EXPECT_EQ(stored_value(5), 0u);  // held back
    // Another turn drops the older generation, with b and a's old copy.
    for (int i = 0; i < 1000 && stored_value(6) == 0; ++i) add(recent, "y" + std::to_string(i), 9);
    // b was changed to 7 and not used again, so dropping its generation writes it. a had moved on,
    // so its old copy goes without a write and slot 5 stays zero.
    EXPECT_EQ(stored_value(6), 7u);
    EXPECT_EQ(stored_value(5), 0u);
    change(recent, "a", 3, 4);

    // A limit too small for anything drops every entry and writes a's count.
    ASSERT_TRUE(recent.set_limit(32));
    EXPECT_EQ(stored_value(5), 4u);
    for (std::string id : {"a", "b"}) {
        auto after = recent.find(id, hash_of(id));
        ASSERT_TRUE(after);
        EXPECT_FALSE(*after) << id << " still answered";
    }
}

TEST(UnitIdRegistryFailure, FailingTmpdirMakesTheRegistryUnavailable) {
    struct Trigger { const char* name; Storage storage; };
    for (Trigger trigger : {Trigger{"byte budget", Storage::DiskByBytes}, Trigger{"entry count", Storage::DiskByEntries}}) {
        SCOPED_TRACE(trigger.name);
        // Has to be set before the registry first needs a temporary file; "kept" goes into memory
        // and does not need one.
        ScopedTmpdir tmpdir("/nonexistent-zarno-dir/sub");
        UnitIdRegistry registry;
        ASSERT_TRUE(register_unit_id(registry, "kept", 2));
        io::Result<Registration> first;
        if (trigger.storage == Storage::DiskByBytes) {
            first = register_unit_id(registry, std::string(kMemoryByteLimit + 1, 'x'), 2);
        } else {
            // "kept" takes one place in memory, so the filler with index kMemoryEntryLimit - 1 is
            // the one entry too many. The loop stops at the first failure to keep its error, and
            // it relies on a default-constructed Result counting as a success.
            for (std::uint64_t i = 0; i < kMemoryEntryLimit && first; ++i)
                first = register_unit_id(registry, filler_id(i), 2);
        }
        ASSERT_FALSE(first);
        EXPECT_EQ(first.error().os_errno, ENOENT);
        EXPECT_EQ(first.error().kind, io::ErrorKind::NotFound);
        EXPECT_EQ(first.error().text(),
                  "/nonexistent-zarno-dir/sub: cannot create a temporary file: No such file or directory (os error 2)");
        EXPECT_TRUE(inspect_unit_id_registry(registry).unavailable);

        constexpr std::string_view unavailable = "unit ID registry is unavailable after an I/O failure";
        expect_error(register_unit_id(registry, "new", 2), io::ErrorKind::Other, unavailable);
        // "kept" was stored before the failure, yet it is no longer answered: one failed move
        // shuts the registry for reads as well.
        auto lookup = lookup_unit_id(registry, "kept");
        ASSERT_FALSE(lookup);
        EXPECT_EQ(lookup.error().text(), unavailable);
        auto suffix = next_unit_id_suffix(registry, "kept");
        ASSERT_FALSE(suffix);
        EXPECT_EQ(suffix.error().text(), unavailable);
    }
}

// A write refused by the file-size limit stands for any failing disk write.
TEST(UnitIdRegistryFailure, FailedDiskWriteMakesTheDiskTableUnavailable) {
    UnitIdRegistry registry;
    fill_to(registry, Storage::DiskByBytes);  // the key file is already 2 MiB long
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ ends the process by default; when it is ignored, the write fails with EFBIG and the
    // registry can report it.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered, since an unprivileged process could not raise the hard limit
    // again. 1 MiB lies below the present end of the key file, so an append is refused.
    rlimit low = saved;
    low.rlim_cur = 1 << 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
    // The identifier is longer than the key file's write buffer, so the write happens within this
    // call and not at a later flush.
    auto failed = register_unit_id(registry, std::string(70'000, 'w'), 2);
    // Limit and handler are restored before the next assertion, because a failing ASSERT returns
    // at once and would leave them changed for later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);

    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().os_errno, EFBIG);
    EXPECT_TRUE(inspect_unit_id_registry(registry).disk_unavailable);
    constexpr std::string_view unavailable = "unit ID registry disk table is unavailable after an I/O failure";
    expect_error(register_unit_id(registry, "new", 2), io::ErrorKind::Other, unavailable);
    auto lookup = lookup_unit_id(registry, std::string(kMemoryByteLimit + 1, '\0'));
    ASSERT_FALSE(lookup);
    EXPECT_EQ(lookup.error().text(), unavailable);
    auto suffix = next_unit_id_suffix(registry, "new");
    ASSERT_FALSE(suffix);
    EXPECT_EQ(suffix.error().text(), unavailable);
}

}  // namespace
}  // namespace zarno::registry
