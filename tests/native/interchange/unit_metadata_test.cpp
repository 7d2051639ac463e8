// A unit's metadata: keys found by comparison while the list is short and
// through its index once long, the index kept right as entries are added,
// replaced, moved by growth, copied and erased.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "interchange/unit_metadata.hpp"

namespace zarno::interchange {
namespace {

// The value of every key "k{i}" is "v{i}" unless `replaced` says otherwise.
void expect_entries(const UnitMetadata& metadata, int count, int replaced = -1) {
    ASSERT_EQ(metadata.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const auto found = metadata.find("k" + std::to_string(i));
        ASSERT_NE(found, metadata.end()) << i;
        EXPECT_EQ(found->second, i == replaced ? "new" : "v" + std::to_string(i)) << i;
    }
    EXPECT_FALSE(metadata.contains("absent"));
}

TEST(UnitMetadata, KeysStayFoundShortAndLong) {
    // Below, at and past the length where the index takes over.
    for (const int count : {3, 16, 17, 200}) {
        SCOPED_TRACE(count);
        UnitMetadata metadata;
        for (int i = 0; i < count; ++i) metadata.insert_or_assign("k" + std::to_string(i), "v" + std::to_string(i));
        expect_entries(metadata, count);

        // Setting a key again replaces its value in place; emplace keeps it.
        metadata.insert_or_assign("k" + std::to_string(count - 1), std::string("new"));
        EXPECT_FALSE(metadata.emplace("k0", "other"));
        expect_entries(metadata, count, count - 1);

        // A copy finds its own entries; the original still finds its own.
        UnitMetadata copy = metadata;
        copy.insert_or_assign("k0", "copied");
        EXPECT_EQ(copy.find("k0")->second, "copied");
        EXPECT_EQ(metadata.find("k0")->second, "v0");

        // A move keeps every key findable.
        UnitMetadata moved = std::move(copy);
        EXPECT_EQ(moved.find("k0")->second, "copied");
        EXPECT_EQ(moved.size(), static_cast<std::size_t>(count));
    }
}

TEST(UnitMetadata, ErasingAndAddingKeepTheIndexRight) {
    UnitMetadata metadata;
    for (int i = 0; i < 40; ++i) metadata.append("k" + std::to_string(i), "v" + std::to_string(i));
    ASSERT_EQ(metadata.find("k39")->second, "v39");  // the index exists now
    metadata.erase_if([](const auto& entry) { return entry.first.size() == 2; });  // k0..k9 go
    EXPECT_EQ(metadata.size(), 30u);
    EXPECT_FALSE(metadata.contains("k5"));
    EXPECT_EQ(metadata.find("k25")->second, "v25");
    // Growth past the capacity moves the entries: later keys still found.
    for (int i = 100; i < 300; ++i) metadata.emplace("k" + std::to_string(i), "v" + std::to_string(i));
    EXPECT_EQ(metadata.find("k10")->second, "v10");
    EXPECT_EQ(metadata.find("k299")->second, "v299");
    EXPECT_TRUE(metadata.emplace("k5", "back"));
    EXPECT_EQ(metadata.find("k5")->second, "back");
}

TEST(UnitMetadata, EqualityIgnoresOrder) {
    UnitMetadata a, b;
    a.append("x", "1");
    a.append("y", "2");
    b.append("y", "2");
    b.append("x", "1");
    EXPECT_EQ(a, b);
    b.insert_or_assign("x", "3");
    EXPECT_NE(a, b);
    b.insert_or_assign("x", "1");
    b.append("z", "");
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace zarno::interchange
