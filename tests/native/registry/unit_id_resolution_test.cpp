/*
 * Checks how repeated unit identifiers are made unique on top of the registry. A resolver returns
 * the wanted identifier when it is new and otherwise tries numbered forms such as a#2, registering
 * what it hands out so that it is not given twice. The XLIFF resolver first tries the resource
 * number as a prefix, and the TMX one generates a name for an empty identifier.
 * IdentityRegistryState puts these behind one shared registry and counter, so its results depend
 * on the calls made before.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "registry/identity_registry.hpp"
#include "registry/unit_id_resolution.hpp"
#include "registry_fixture.hpp"

namespace zarno::registry {
namespace {

using namespace zarno::registry::testing;

class ResolutionInEachStorage : public ::testing::TestWithParam<Storage> {};

// Each case runs on a fresh registry; the preferred identifiers are resolved
// in order and every result is checked.
TEST_P(ResolutionInEachStorage, NumberedSuffixRules) {
    struct Case {
        const char* name;
        std::vector<std::string> preferred;
        std::vector<std::string> expected;
    };
    // In the second case the repeated a tries a#2, which an input already holds, and gets a#3; the
    // second a#2 then counts on its own and gives a#2#2. In the fourth, b skips #2 and #3 to reach
    // b#4, and the next repeat goes on at b#5 instead of starting from 2.
    const std::vector<Case> cases = {
        {"repeats count from 2", {"a", "a", "a"}, {"a", "a#2", "a#3"}},
        {"a suffixed-looking input is taken first", {"a#2", "a", "a", "a#2"}, {"a#2", "a", "a#3", "a#2#2"}},
        {"a handed-out identifier gets its own suffixes", {"a", "a", "a#2", "a#2"}, {"a", "a#2", "a#2#2", "a#2#3"}},
        {"several taken candidates are skipped", {"b#3", "b#2", "b", "b", "b"}, {"b#3", "b#2", "b", "b#4", "b#5"}},
        {"the empty identifier", {"", "", ""}, {"", "#2", "#3"}},
        {"no normalisation", {"x", "X", " x", "x "}, {"x", "X", " x", "x "}},
    };
    // The identifier borrowed, and handed over (it comes back when it is new).
    for (const bool owned : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (owned ? ", handed over" : ""));
            UnitIdRegistry registry;
            fill_to(registry, GetParam());
            for (std::size_t i = 0; i < c.preferred.size(); ++i) {
                // The owned call is given a temporary copy, so the table of cases stays intact for
                // the other round.
                auto id = owned ? resolve_owned_unique_id(registry, std::string(c.preferred[i]))
                                : resolve_unique_id(registry, c.preferred[i]);
                ASSERT_TRUE(id) << id.error().text();
                EXPECT_EQ(*id, c.expected[i]) << "step " << i;
            }
        }
    }
}

// Files joined into one number their units alike: a taken candidate gives
// way to its resource-qualified form, also when taken and new candidates
// alternate.
TEST_P(ResolutionInEachStorage, JoinedXliffFilesQualifyTakenCandidates) {
    // The resource number is used only when the plain candidate is taken: 1 in resource 1 gives
    // 1:1. The next 1 in resource 1 finds that taken too and becomes 1:1#2. The input 1:1 collides
    // with the identifier handed out earlier and becomes 5:1:1.
    struct Step { const char* candidate; std::uint64_t resource; const char* expected; };
    const Step steps[] = {
        {"1", 0, "1"},   {"2", 0, "2"},   {"1", 1, "1:1"}, {"2", 1, "1:2"},    {"3", 1, "3"},
        {"1", 2, "2:1"}, {"4", 2, "4"},   {"1", 1, "1:1#2"}, {"1:1", 5, "5:1:1"}, {"3", 9, "9:3"},
    };
    UnitIdRegistry registry;
    fill_to(registry, GetParam());
    for (const Step& step : steps) {
        auto id = resolve_xliff_id(registry, step.candidate, step.resource);
        ASSERT_TRUE(id) << id.error().text();
        EXPECT_EQ(*id, step.expected) << step.candidate << " in resource " << step.resource;
    }
}

INSTANTIATE_TEST_SUITE_P(Storages, ResolutionInEachStorage,
                         ::testing::Values(Storage::Memory, Storage::DiskByEntries, Storage::DiskByBytes),
                         [](const auto& info) { return std::string(storage_name(info.param)); });

// A registry that moves to disk between two repeats keeps every counter.
TEST(UnitIdResolution, SuffixesContinueAcrossTheSpill) {
    UnitIdRegistry registry;
    EXPECT_EQ(*resolve_unique_id(registry, "a"), "a");
    EXPECT_EQ(*resolve_unique_id(registry, "a"), "a#2");
    // At this point the counter of a stands at 3 and a#2 is an entry of its own. Both must reach
    // the disk table, or a#2 could be handed out a second time.
    fill_to(registry, Storage::DiskByEntries);
    EXPECT_EQ(*resolve_unique_id(registry, "a"), "a#3");
    EXPECT_EQ(*resolve_unique_id(registry, "a#2"), "a#2#2");
}

// With v2 a non-empty parent goes in front of the raw identifier; without v2 the parent is
// ignored. An empty raw identifier falls back to the parent under v2, and otherwise to the
// resource number, printed in full up to UINT64_MAX.
TEST(UnitIdResolution, XliffCandidates) {
    struct Case { const char* raw; const char* parent; std::uint64_t resource; bool v2; const char* expected; };
    const Case cases[] = {
        {"s", "u", 0, true, "u:s"},
        {"s", "u", 0, false, "s"},
        {"s", "", 3, true, "s"},
        {"", "p", 7, true, "p"},
        {"", "p", 7, false, "7"},
        {"", "", 7, true, "7"},
        {"", "", 7, false, "7"},
        {"", "", 18446744073709551615ULL, false, "18446744073709551615"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(xliff_id_candidate(c.raw, c.parent, c.resource, c.v2), c.expected)
            << c.raw << "|" << c.parent << "|" << c.resource << "|" << c.v2;
}

TEST(UnitIdResolution, XliffAndTmxForms) {
    UnitIdRegistry registry;
    EXPECT_EQ(*resolve_xliff_id(registry, "u:s", 0), "u:s");
    EXPECT_EQ(*resolve_xliff_id(registry, "u:s", 0), "0:u:s");
    EXPECT_EQ(*resolve_xliff_id(registry, "u:s", 0), "0:u:s#2");
    EXPECT_EQ(*resolve_xliff_id(registry, "u:s", 4), "4:u:s");

    // Only an empty identifier spends a generated number. The raw auto_0 leaves the counter at 0,
    // so the first generated name collides with it and becomes auto_0#2; the next is auto_1, and
    // the counter ends at 2.
    std::uint64_t counter = 0;
    EXPECT_EQ(*resolve_tmx_id(registry, counter, "auto_0"), "auto_0");
    EXPECT_EQ(*resolve_tmx_id(registry, counter, ""), "auto_0#2");
    EXPECT_EQ(*resolve_tmx_id(registry, counter, "t"), "t");
    EXPECT_EQ(*resolve_tmx_id(registry, counter, ""), "auto_1");
    EXPECT_EQ(counter, 2u);
}

TEST(IdentityRegistryState, EveryMethod) {
    IdentityRegistryState state;
    struct Step { const char* call; io::Result<std::string> result; const char* expected; };
    std::vector<std::string_view> empty_path;
    std::vector<std::string_view> path = {"a", "b", ""};
    // The calls run while the array is built, in the order written, because a braced list is
    // evaluated left to right. Moving a row changes the expected results: resolve_path of nothing
    // takes the empty identifier, so resolve("") after it gets #2.
    const Step steps[] = {
        {"resolve", state.resolve("id"), "id"},
        {"resolve again", state.resolve("id"), "id#2"},
        {"resolve_path of nothing", state.resolve_path(empty_path), ""},
        {"resolve of the empty identifier", state.resolve(""), "#2"},
        {"resolve_path", state.resolve_path(path), "a.b."},
        {"resolve_path again", state.resolve_path(path), "a.b.#2"},
        {"tmx generated", state.tmx(""), "auto_0"},
        {"tmx raw", state.tmx("r"), "r"},
        {"tmx generated again", state.tmx(""), "auto_1"},
        {"xliff v2", state.xliff("s", "u", 0, true), "u:s"},
        {"xliff v2 repeat", state.xliff("s", "u", 0, true), "0:u:s"},
        {"xliff v2 third", state.xliff("s", "u", 0, true), "0:u:s#2"},
        {"xliff without raw or parent", state.xliff("", "", 7, false), "7"},
        {"xliff only parent, v2", state.xliff("", "p", 8, true), "p"},
        {"xliff only parent, v1", state.xliff("", "p", 9, false), "9"},
        {"tabular cell", state.resolve_tabular("cell", 5, "csv"), "cell"},
        {"tabular empty cell", state.resolve_tabular("", 5, "csv"), "csv:5"},
        {"tabular empty cell again", state.resolve_tabular("", 5, "csv"), "csv:5#2"},
        {"tabular cell repeated", state.resolve_tabular("cell", 6, "csv"), "cell#2"},
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(step.result) << step.call;
        EXPECT_EQ(*step.result, step.expected) << step.call;
    }
    EXPECT_EQ(state.generated_counter(), 2u);
}

// A failed generated identifier still uses up its number, and the failure
// of the registry is final for every method.
TEST(IdentityRegistryState, RegistryFailureReachesEveryMethod) {
    IdentityRegistryState state;
    ScopedTmpdir tmpdir("/nonexistent-zarno-dir");
    // One byte over the memory budget, so this first call already needs a temporary file, which
    // cannot be created.
    auto failed = state.resolve(std::string(kMemoryByteLimit + 1, 'z'));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().os_errno, ENOENT);

    std::vector<std::string_view> path = {"a"};
    // Of these calls only tmx("") draws a generated number, which is why the counter ends at 1
    // although no identifier came back.
    io::Result<std::string> later[] = {
        state.resolve("a"), state.resolve_path(path), state.tmx(""),
        state.xliff("s", "", 1, false), state.resolve_tabular("", 1, "csv"),
    };
    for (const auto& result : later) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text(), "unit ID registry is unavailable after an I/O failure");
    }
    EXPECT_EQ(state.generated_counter(), 1u);
}

}  // namespace
}  // namespace zarno::registry
