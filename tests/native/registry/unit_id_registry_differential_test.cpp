// The registry against a plain map: the same random operation scripts, every
// answer equal, across the move to disk and several growths, with a disk
// table budget small enough to write a batch every few entries and leave
// the presence filter saturated, one that writes a batch every 2,048 entries
// and keeps a few hundred recently found entries (dropping them, with their
// changed counters, every few hundred searches), and the default budget.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "registry/unit_id_registry.hpp"
#include "registry/unit_id_registry_view.hpp"
#include "registry/unit_id_resolution.hpp"
#include "registry_fixture.hpp"

namespace zarno::registry {
namespace {

using namespace zarno::registry::testing;

// The reference: the registry's rules over an unordered_map.
class PlainRegistry {
public:
    io::Result<Registration> add(const std::string& id, std::uint64_t value) {
        auto [it, inserted] = map_.try_emplace(id, value);
        return Registration{inserted, it->second};
    }

    io::Result<std::optional<std::uint64_t>> lookup(const std::string& id) const {
        auto it = map_.find(id);
        if (it == map_.end()) return std::nullopt;
        return it->second;
    }

    io::Result<std::uint64_t> next_suffix(const std::string& id) {
        auto it = map_.find(id);
        if (it == map_.end()) return refusal(io::ErrorKind::NotFound, kNotRegistered);
        if (it->second >= static_cast<std::uint64_t>(INT64_MAX))
            return refusal(io::ErrorKind::InvalidData, kSuffixOverflow);
        return it->second++;
    }

    io::Result<std::string> resolve(const std::string& preferred) {
        if (add(preferred, 2)->inserted) return preferred;
        for (;;) {
            auto suffix = next_suffix(preferred);
            if (!suffix) return std::unexpected(suffix.error());
            std::string candidate = preferred + "#" + std::to_string(*suffix);
            if (add(candidate, 2)->inserted) return candidate;
        }
    }

    std::size_t size() const { return map_.size(); }

private:
    static std::unexpected<io::IoError> refusal(io::ErrorKind kind, std::string_view text) {
        return std::unexpected(io::IoError::with_message(kind, std::string(text)));
    }

    std::unordered_map<std::string, std::uint64_t> map_;
};

std::string describe(const Registration& r) {
    return (r.inserted ? "inserted " : "present ") + std::to_string(r.value);
}
std::string describe(const std::optional<std::uint64_t>& v) { return v ? std::to_string(*v) : "absent"; }
std::string describe(std::uint64_t v) { return std::to_string(v); }
std::string describe(const std::string& id) { return '"' + id + '"'; }

// One answer as text, so that values and failures compare alike.
template <class T>
std::string answer(const io::Result<T>& result) {
    if (result) return describe(*result);
    return "error " + std::to_string(static_cast<int>(result.error().kind)) + ": " + result.error().text();
}

struct Scenario {
    const char* name;
    bool long_first;             // a first identifier past the byte budget: disk from 1,024 slots
    std::uint64_t budget;        // of the disk table
    std::uint64_t operations;
    std::uint64_t min_capacity;  // the disk table's capacity must reach this
};

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

class RegistryAgainstMap : public ::testing::TestWithParam<Scenario> {};

TEST_P(RegistryAgainstMap, EveryAnswerEqual) {
    const Scenario& scenario = GetParam();
    std::mt19937_64 random(0x5eed'0000 + scenario.operations + scenario.budget);
    UnitIdRegistry registry;
    set_unit_id_registry_cache_budget(registry, scenario.budget);
    PlainRegistry plain;
    std::vector<std::string> known;  // every identifier either side holds

    if (scenario.long_first) {
        std::string long_id(kMemoryByteLimit + 1, 'L');
        ASSERT_EQ(answer(register_unit_id(registry, long_id, 2)), answer(plain.add(long_id, 2)));
        known.push_back(long_id);
        ASSERT_TRUE(inspect_unit_id_registry(registry).on_disk);
    }

    // Short dotted keys mostly; now and then an empty one, one holding NUL
    // or '#', a long one, or one longer than the key file's write buffer.
    std::uint64_t fresh = 0;
    auto new_id = [&]() {
        std::uint64_t shape = random() % 5000;
        std::string id = "k." + std::to_string(fresh++);
        if (shape == 0) return std::string();
        if (shape == 1) return id + std::string(70'000, 'w');
        if (shape < 60) return id + std::string(random() % 3000, 'm');
        if (shape < 200) return id + std::string("\0#2", 3);
        return id;
    };
    auto some_known = [&]() -> const std::string& { return known[random() % known.size()]; };
    auto absent_id = [&]() { return "absent." + std::to_string(random()); };
    auto some_value = [&]() -> std::uint64_t {
        switch (random() % 8) {
            case 0: return static_cast<std::uint64_t>(INT64_MAX) - random() % 3;
            case 1: return UINT64_MAX;
            default: return random() % 100;
        }
    };

    for (std::uint64_t step = 0; step < scenario.operations; ++step) {
        SCOPED_TRACE(step);
        const std::uint64_t pick = random() % 100;
        if (pick < 40 || known.empty()) {
            std::string id = new_id();
            std::uint64_t value = some_value();
            ASSERT_EQ(answer(register_unit_id(registry, id, value)), answer(plain.add(id, value)));
            known.push_back(std::move(id));
        } else if (pick < 50) {
            const std::string& id = some_known();
            ASSERT_EQ(answer(register_unit_id(registry, id, 7)), answer(plain.add(id, 7)));
        } else if (pick < 65) {
            std::string id = random() % 2 ? some_known() : absent_id();
            ASSERT_EQ(answer(lookup_unit_id(registry, id)), answer(plain.lookup(id)));
        } else if (pick < 80) {
            std::string id = random() % 4 ? some_known() : absent_id();
            ASSERT_EQ(answer(next_unit_id_suffix(registry, id)), answer(plain.next_suffix(id)));
        } else {
            // Repeats of recent and of old identifiers, and fresh ones.
            std::string preferred = random() % 3 ? some_known() : new_id();
            auto expected = plain.resolve(preferred);
            ASSERT_EQ(answer(resolve_unique_id(registry, preferred)), answer(expected));
            if (expected) known.push_back(std::move(*expected));
            if (random() % 2) known.push_back(std::move(preferred));
        }
    }

    auto view = inspect_unit_id_registry(registry);
    ASSERT_TRUE(view.on_disk);
    EXPECT_FALSE(view.disk_unavailable);
    EXPECT_EQ(view.disk_entries, plain.size());
    EXPECT_GE(view.disk_capacity, scenario.min_capacity);
    // Everything ever held is still found with the same value.
    for (const std::string& id : known) ASSERT_EQ(answer(lookup_unit_id(registry, id)), answer(plain.lookup(id)));
}

// With 1,024 tiny-budget bytes a batch is written every eight entries and
// the filter's 64 words are soon full. From a long first identifier the
// table doubles from 1,024 slots six times; from short ones the script
// crosses the move at the 16,385th identifier.
constexpr std::uint64_t kSmallBudget = 256 << 10;
INSTANTIATE_TEST_SUITE_P(
    Scripts, RegistryAgainstMap,
    ::testing::Values(Scenario{"GrowthsTinyBudget", true, 1024, 45'000, 65'536},
                      Scenario{"GrowthsSmallBudget", true, kSmallBudget, 45'000, 65'536},
                      Scenario{"GrowthsDefaultBudget", true, kDiskCacheBudget, 45'000, 65'536},
                      Scenario{"MoveTinyBudget", false, 1024, 45'000, 262'144},
                      Scenario{"MoveSmallBudget", false, kSmallBudget, 45'000, 262'144},
                      Scenario{"MoveDefaultBudget", false, kDiskCacheBudget, 45'000, 262'144}),
    [](const auto& info) { return std::string(info.param.name); });

// A stream shaped like a catalogue in many languages: the same identifiers
// resolved again and again, a few of them very often, between fresh ones
// that keep batches and growths coming. Every counter must survive its
// entry being kept in memory, moved between generations, dropped and moved
// by a growth.
TEST(RegistryAgainstMapRecurring, EveryResolutionEqual) {
    for (const bool long_first : {true, false}) {
        SCOPED_TRACE(long_first ? "from 1,024 slots" : "from the move");
        std::mt19937_64 random(0x5eed'0a11);
        UnitIdRegistry registry;
        set_unit_id_registry_cache_budget(registry, kSmallBudget);
        PlainRegistry plain;
        if (long_first) {
            ASSERT_TRUE(register_unit_id(registry, std::string(kMemoryByteLimit + 1, 'L'), 2));
            ASSERT_TRUE(plain.add(std::string(kMemoryByteLimit + 1, 'L'), 2));
        } else {
            fill_to(registry, Storage::DiskByEntries);
            for (std::uint64_t i = 0; i <= kMemoryEntryLimit; ++i) ASSERT_TRUE(plain.add(filler_id(i), 2));
        }
        constexpr std::uint64_t kBases = 4'000;
        constexpr std::uint64_t kHot = 150;
        for (std::uint64_t step = 0; step < 40'000; ++step) {
            SCOPED_TRACE(step);
            const std::uint64_t pick = random() % 8;
            std::string preferred = pick < 3 ? "hot." + std::to_string(random() % kHot)
                                    : pick < 7 ? "msg." + std::to_string(random() % kBases)
                                               : "fresh." + std::to_string(step);
            ASSERT_EQ(answer(resolve_unique_id(registry, preferred)), answer(plain.resolve(preferred)));
        }
        EXPECT_GE(inspect_unit_id_registry(registry).disk_capacity, 65'536u);
        for (std::uint64_t base = 0; base < kBases; ++base) {
            const std::string id = "msg." + std::to_string(base);
            ASSERT_EQ(answer(lookup_unit_id(registry, id)), answer(plain.lookup(id))) << id;
        }
    }
}

}  // namespace
}  // namespace zarno::registry
