#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hash/text_arena.hpp"

namespace zarno::hash {
namespace {

// Adds every text the probe finds absent; returns the numbers of all.
std::vector<std::uint32_t> add_all(TextArena& arena, const std::vector<std::string>& texts,
                                   std::uint64_t (*hash_of)(const std::string&)) {
    std::vector<std::uint32_t> numbers;
    for (const std::string& text : texts) {
        const std::uint64_t hash = hash_of(text);
        const TextArena::Probe probe = arena.find(text, hash);
        numbers.push_back(probe.found() ? probe.number : arena.add(text, hash, probe));
    }
    return numbers;
}

// The owner's hash decides the slots and the arena trusts it only to
// narrow the search: texts that all share one hash, or hashes that differ
// only above the index bits, must each still be found, across growths.
TEST(TextArena, FindsEveryTextWhateverTheHashesCollide) {
    struct Case { const char* name; std::uint64_t (*hash)(const std::string&); };
    const Case cases[] = {
        {"one hash for all", [](const std::string&) -> std::uint64_t { return 42; }},
        {"same low bits", [](const std::string& t) -> std::uint64_t { return std::uint64_t{t.size()} << 40; }},
        {"spread", [](const std::string& t) -> std::uint64_t { return std::hash<std::string>{}(t); }},
    };
    for (const Case& c : cases) {
        TextArena arena;
        std::vector<std::string> texts = {"", " ", "a", "A", "ab", "ba"};
        for (int i = 0; i < 300; ++i) texts.push_back("id." + std::to_string(i));
        const auto numbers = add_all(arena, texts, c.hash);
        ASSERT_EQ(arena.size(), texts.size()) << c.name;
        for (std::uint32_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(numbers[i], i) << c.name;
            EXPECT_EQ(arena.text(i), texts[i]) << c.name;
            EXPECT_EQ(arena.hash(i), c.hash(texts[i])) << c.name;
        }
        // A second pass finds each one under its number and adds nothing.
        EXPECT_EQ(add_all(arena, texts, c.hash), numbers) << c.name;
        EXPECT_EQ(arena.size(), texts.size()) << c.name;
        EXPECT_FALSE(arena.find("id.300", c.hash("id.300")).found()) << c.name;
    }
}

TEST(TextArena, EmptyArenaFindsNothing) {
    const TextArena arena;
    EXPECT_FALSE(arena.find("", 0).found());
    EXPECT_EQ(arena.size(), 0u);
    EXPECT_EQ(arena.bytes(), 0u);
}

}  // namespace
}  // namespace zarno::hash
