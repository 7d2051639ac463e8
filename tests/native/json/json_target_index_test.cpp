/*
 * Checks the index that maps a string's path in a target document, written as a compact JSON
 * array, to its text. Entries collect in a map until they pass 16,384 in number or 2 MiB of keys
 * and values; then all of them move to a spill file, and later inserts go there through a write
 * buffer. Lookups must answer alike in both states, with a value, with nothing for an absent key,
 * or with an error. The tests fill the index by direct inserts or from a JSON file, for which a
 * root can narrow it to one branch.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "io/file.hpp"
#include "json_fixture.hpp"
#include "json/json_target_index.hpp"
#include "json/structural_key.hpp"
#include "registry/registry_fixture.hpp"

namespace zarno::json {
namespace {

using namespace std::string_literals;
using testing::write_file;
using registry::testing::ScopedTmpdir;

TEST(StructuralKey, CompactArrayWithJsonEscapes) {
    struct Case {
        std::vector<std::string> path;
        std::string key;
    };
    const Case cases[] = {
        {{}, "[]"},
        {{"a"}, R"(["a"])"},
        {{"a", "b"}, R"(["a","b"])"},
        {{""}, R"([""])"},
        {{"q\"b\\t\t\x01"}, R"(["q\"b\\t\t\u0001"])"},
        {{"\b\f\n\r\x1f\x0b"s + '\0'}, R"(["\b\f\n\r\u001f\u000b\u0000"])"},
        {{"/ \x7f \xC3\xA9 \xF0\x9F\x98\x80"}, "[\"/ \x7f \xC3\xA9 \xF0\x9F\x98\x80\"]"},
        // Never thrown over: ill-formed UTF-8 is replaced.
        {{"a\xFFz"}, "[\"a\xEF\xBF\xBDz\"]"},
    };
    for (const Case& c : cases) EXPECT_EQ(structural_key(c.path), c.key);
}

// Groups the numbers by hundreds: 1234 gives ["g12","1234"].
std::string key_of(int n) { return structural_key(std::vector<std::string>{"g" + std::to_string(n / 100), std::to_string(n)}); }
std::string value_of(int n) { return "value " + std::to_string(n) + " \xC3\xA9"; }

// Records a failed lookup as a test failure before turning it into nullopt; otherwise an error
// would pass for an absent key.
std::optional<std::string> lookup(JsonTargetIndex& index, std::string_view key) {
    auto found = lookup_structural_target(index, key);
    EXPECT_TRUE(found) << (found ? "" : found.error().text());
    return found ? *found : std::nullopt;
}

// The number of entries causes the spill here, not their size: a key and its value take at most 16
// + 14 bytes, so 16,384 of them stay below 500,000 bytes.
TEST(JsonTargetIndex, SpillsAtThe16385thEntryAndKeepsEveryLookup) {
    JsonTargetIndex index;
    for (int n = 0; n < 16'384; ++n) ASSERT_TRUE(insert_structural_target(index, key_of(n), value_of(n)));
    EXPECT_FALSE(index.spill);
    // In order (each found after the one before) and backwards (each hashed).
    for (int n = 0; n < 16'384; ++n) ASSERT_EQ(lookup(index, key_of(n)), value_of(n)) << n;
    for (int n = 16'383; n >= 0; --n) ASSERT_EQ(lookup(index, key_of(n)), value_of(n)) << n;
    EXPECT_EQ(lookup(index, key_of(7)), value_of(7));
    EXPECT_EQ(lookup(index, "[\"absent\"]"), std::nullopt);

    ASSERT_TRUE(insert_structural_target(index, key_of(16'384), value_of(16'384)));
    ASSERT_TRUE(index.spill);
    // The entries already held move out along with the new one, and the byte count starts over at
    // zero.
    EXPECT_TRUE(index.map.empty());
    EXPECT_EQ(index.bytes_used, 0u);
    for (int n = 16'385; n < 20'000; ++n) ASSERT_TRUE(insert_structural_target(index, key_of(n), value_of(n)));
    // Lookups interleave with what the write buffer still holds.
    for (int n : {19'999, 0, 16'384, 12'345, 19'998, 16'383})
        EXPECT_EQ(lookup(index, key_of(n)), value_of(n)) << n;
    for (int n = 0; n < 20'000; ++n) ASSERT_EQ(lookup(index, key_of(n)), value_of(n)) << n;
    EXPECT_EQ(lookup(index, "[\"absent\"]"), std::nullopt);
    // An empty text is not the key of any path, and is reported as absent, not as an error.
    EXPECT_EQ(lookup(index, ""), std::nullopt);

    // Key 3 was inserted while the index was still in memory, so repeats are also found among the
    // entries that were moved to disk.
    auto again = insert_structural_target(index, key_of(3), "x");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().text(), "Duplicate structural JSON target");
}

TEST(JsonTargetIndex, OneEntryOverTwoMebibytesSpillsAtOnce) {
    JsonTargetIndex index;
    const std::string key = R"(["big"])";
    // Key and value together are one byte over the limit: 7 + 2,097,146 = 2,097,153.
    const std::string value(kIndexByteLimit - key.size() + 1, 'v');
    ASSERT_TRUE(insert_structural_target(index, key, value));
    ASSERT_TRUE(index.spill);
    EXPECT_EQ(lookup(index, key), value);
    EXPECT_EQ(lookup(index, "[\"other\"]"), std::nullopt);

    // Exactly at the budget stays in memory; the empty value is a value.
    JsonTargetIndex fits;
    // Leaves 5 bytes, just what the key ["e"] with its empty value needs. The 3 bytes of "[]" and
    // "x" then go over the limit.
    ASSERT_TRUE(insert_structural_target(fits, key, std::string(kIndexByteLimit - key.size() - 5, 'v')));
    ASSERT_TRUE(insert_structural_target(fits, "[\"e\"]", ""));
    EXPECT_FALSE(fits.spill);
    EXPECT_EQ(lookup(fits, "[\"e\"]"), "");
    ASSERT_TRUE(insert_structural_target(fits, "[]", "x"));
    ASSERT_TRUE(fits.spill);
    // The empty value must stay distinct from an absent key on disk too.
    EXPECT_EQ(lookup(fits, "[\"e\"]"), "");
    EXPECT_EQ(lookup(fits, "[]"), "x");
}

TEST(JsonTargetIndex, FailedSpillFileLeavesTheIndexInMemory) {
    JsonTargetIndex index;
    for (int n = 0; n < 16'384; ++n) ASSERT_TRUE(insert_structural_target(index, key_of(n), value_of(n)));
    {
        // The spill file cannot be created in a missing directory, so the insert that has to spill
        // fails.
        ScopedTmpdir missing("/nonexistent/zarno-tmp");
        auto failed = insert_structural_target(index, key_of(16'384), value_of(16'384));
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().error_class, JsonErrorClass::Io);
        EXPECT_EQ(failed.error().io.kind, io::ErrorKind::NotFound);
    }
    EXPECT_FALSE(index.spill);
    // The failed insert left nothing behind: the earlier entries are all there and the new one is
    // not.
    EXPECT_EQ(index.map.size(), 16'384u);
    EXPECT_EQ(lookup(index, key_of(5)), value_of(5));
}

// Damage to the spill file shows as errors, never as wrong values.
TEST(JsonTargetIndex, DamagedRecordsAreRefused) {
    auto damaged = [](std::string_view record_bytes) {
        JsonTargetIndex index;
        EXPECT_TRUE(insert_structural_target(index, "[\"k\"]", std::string(kIndexByteLimit, 'v')));
        EXPECT_TRUE(index.spill);
        // The record has to be in the file before it is overwritten; a later flush of the buffer
        // would write over the damage.
        EXPECT_TRUE(index.spill->output.flush());
        auto& file = static_cast<io::FileSink&>(index.spill->output.sink()).file();
        EXPECT_TRUE(file.write_all_at({record_bytes.data(), record_bytes.size()}, 0));
        auto found = lookup_structural_target(index, "[\"k\"]");
        EXPECT_FALSE(found);
        return found ? "found" : found.error().text();
    };
    // The head of a record starts with the value's length, low byte first: 0x04000001 is 64 MiB
    // and one byte.
    EXPECT_EQ(damaged("\x01\x00\x00\x04\x00\x00\x00\x00"s), "JSON index value exceeds 64 MiB");
    // The literal is split because \x00 followed by an "a" would be read as one longer hex escape.
    EXPECT_EQ(damaged("\x03\x00\x00\x00\x00\x00\x00\x00" "a\xE2\x82"s), "incomplete utf-8 byte sequence from index 1");
    EXPECT_EQ(damaged("\x02\x00\x00\x00\x00\x00\x00\x00" "\xFFv"s), "invalid utf-8 sequence of 1 bytes from index 0");
    // A length of 0x01000000, 16 MiB, is allowed but reaches past the end of a file of about 2
    // MiB.
    EXPECT_EQ(damaged("\x00\x00\x00\x01\x00\x00\x00\x00"s), "failed to fill whole buffer");
}

TEST(JsonTargetIndex, BuiltFromATargetFileWithOrWithoutRoot) {
    const std::string path =
        write_file("zarno_json_target.json", R"({"fr": {"a": "A", "g": {"b": "B"}}, "de": {"a": "X"}, "x": "y"})");
    auto all = build_json_target_index({"fr", path, std::nullopt});
    ASSERT_TRUE(all);
    EXPECT_EQ(all->locale, "fr");
    EXPECT_EQ(all->map.size(), 4u);
    EXPECT_EQ(lookup(*all, R"(["fr","g","b"])"), "B");
    EXPECT_EQ(lookup(*all, R"(["x"])"), "y");

    auto rooted = build_json_target_index({"fr", path, "fr"});
    ASSERT_TRUE(rooted);
    // With a root, its name is dropped from the keys, and the strings outside it, de.a and x, are
    // left out.
    EXPECT_EQ(rooted->map.size(), 2u);
    EXPECT_EQ(lookup(*rooted, R"(["a"])"), "A");
    EXPECT_EQ(lookup(*rooted, R"(["g","b"])"), "B");

    // A top-level string named like the root has the empty path.
    auto string_root = build_json_target_index({"", path, "x"});
    ASSERT_TRUE(string_root);
    EXPECT_EQ(string_root->map.size(), 1u);
    EXPECT_EQ(lookup(*string_root, "[]"), "y");

    auto broken = build_json_target_index({"fr", write_file("zarno_json_broken.json", R"({"a": "x" "b": 1})"), {}});
    ASSERT_FALSE(broken);
    // The scanner's error comes through with its text and byte unchanged.
    EXPECT_EQ(broken.error().text(), "Expected ',' at JSON byte 11");
}

// A file's keys count at the length of their texts, escapes included,
// though the index never writes them: two keys under a name that starts
// with a tab (two bytes as \t) fill the 2 MiB exactly; a byte more spills.
TEST(JsonTargetIndex, BuiltKeysCountAtTheLengthOfTheirText) {
    for (const std::size_t extra : {0, 1}) {
        SCOPED_TRACE(extra);
        // ["\tg...","a"] is 8 bytes beside the name's 2 + m.
        const std::string group = "\t" + std::string((kIndexByteLimit - 2 * 10) / 2 + extra, 'g');
        // The name as the file spells it, with the tab as an escape.
        const std::string written = "\\t" + group.substr(1);
        const std::string path =
            write_file("zarno_json_exact.json", "{\"" + written + "\": {\"a\": \"\", \"b\": \"\"}}");
        auto index = build_json_target_index({"fr", path, std::nullopt});
        ASSERT_TRUE(index);
        // Without the extra byte each key text is 10 + 1,048,566 = 1,048,576 bytes, and two make 2
        // MiB. If the tab counted as one byte, the longer names would just fit and not spill.
        EXPECT_EQ(static_cast<bool>(index->spill), extra == 1);
        EXPECT_EQ(index->bytes_used, extra == 1 ? 0 : kIndexByteLimit);
        EXPECT_EQ(lookup(*index, structural_key(std::vector<std::string>{group, "a"})), "");
        EXPECT_EQ(lookup(*index, structural_key(std::vector<std::string>{group, "b"})), "");
        EXPECT_EQ(lookup(*index, structural_key(std::vector<std::string>{group})), std::nullopt);
    }
}

// Deep paths in branches that close and open again, built with and without
// a root: past 16,384 entries the index is on disk, and every key still
// finds its value, while the paths of groups and of absent strings find
// none.
TEST(JsonTargetIndex, DeepPathsOfASpilledIndexAllFound) {
    using Path = std::vector<std::string>;
    std::string document = "{\"fr\": {";
    auto open = [&](Path& path, std::string name, bool first) {
        // The key of a one-name path is `["name"]`; dropping its first bracket and turning the
        // last into a colon gives the member's name, properly escaped.
        document += (first ? "" : ",") + structural_key(Path{name}).substr(1);
        document.back() = ':';
        document += "{";
        path.push_back(std::move(name));
    };
    std::vector<std::pair<Path, std::string>> entries;
    for (int branch = 0; branch < 3; ++branch) {
        Path path;
        // The same names under each branch's own first group.
        open(path, "branch " + std::to_string(branch), branch == 0);
        // The branches have 11, 19 and 27 levels; every seventh name carries a non-ASCII letter
        // and a quote, which needs escaping.
        for (int level = 1; level < 12 + 8 * branch; ++level)
            open(path, "level " + std::to_string(level) + (level % 7 == 0 ? " \xC3\xA9\"" : ""), true);
        // Strings in groups of 500 side by side at the bottom.
        for (int k = 0; k < 5'500; ++k) {
            // Closes the group of 500 before and opens the next, 11 groups in each branch. Three
            // branches of 5,500 strings make 16,500 entries, enough to spill even without "top".
            if (k % 500 == 0) {
                if (k != 0) {
                    document += "}";
                    path.pop_back();
                }
                open(path, "part " + std::to_string(k / 500), k == 0);
            }
            const std::string value = "v" + std::to_string(branch) + "." + std::to_string(k);
            document += (k % 500 ? ",\"k" : "\"k") + std::to_string(k) + "\":\"" + value + "\"";
            path.push_back("k" + std::to_string(k));
            entries.emplace_back(path, value);
            path.pop_back();
        }
        // `path` still holds the branch, its levels and the last group, one brace for each.
        document += std::string(path.size(), '}');
    }
    document += "}, \"top\": \"t\"}";
    const std::string file = write_file("zarno_json_deep.json", document);

    auto rooted = build_json_target_index({"fr", file, "fr"});
    ASSERT_TRUE(rooted) << rooted.error().text();
    auto whole = build_json_target_index({"fr", file, std::nullopt});
    ASSERT_TRUE(whole) << whole.error().text();
    ASSERT_TRUE(rooted->spill);
    ASSERT_TRUE(whole->spill);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& [path, value] = entries[i];
        ASSERT_EQ(lookup(*rooted, structural_key(path)), value);
        Path full = path;
        full.insert(full.begin(), "fr");
        ASSERT_EQ(lookup(*whole, structural_key(full)), value);
        // Without "fr" in front the path does not exist in the whole document; a sample is enough
        // here.
        if (i % 50 == 0) ASSERT_EQ(lookup(*whole, structural_key(path)), std::nullopt);
    }
    EXPECT_EQ(lookup(*whole, R"(["top"])"), "t");
    EXPECT_EQ(lookup(*rooted, R"(["top"])"), std::nullopt);
    // The last group's own path, which leads to an object and so has no value.
    Path group = entries.back().first;
    group.pop_back();
    EXPECT_EQ(lookup(*rooted, structural_key(group)), std::nullopt);
    group.push_back("k5500");  // absent
    EXPECT_EQ(lookup(*rooted, structural_key(group)), std::nullopt);
}

}  // namespace
}  // namespace zarno::json
