#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "json/structural_digest.hpp"
#include "json/structural_key.hpp"

namespace zarno::json {
namespace {

using namespace std::string_literals;
using Path = std::vector<std::string>;

// The first names two paths share, the last name of each (a string's own)
// aside: what a scan reports for consecutive entries.
std::size_t shared_objects(const Path& before, const Path& path) {
    const std::size_t objects = std::min(before.size(), path.size()) - (before.empty() || path.empty() ? 0 : 1);
    std::size_t n = 0;
    while (n < objects && before[n] == path[n]) ++n;
    return n;
}

// Digests made level by level, in the order of a scan, equal those of the
// whole key texts, and the lengths are the texts' lengths: names of every
// length around the 8-byte words of the hash, escapes, non-ASCII, the
// empty path, and paths that leave objects and enter new ones of the same
// names.
TEST(StructuralDigest, LevelByLevelEqualsTheWholeKeyText) {
    const std::string long_name(300, 'n');
    const std::vector<Path> scan = {
        {},
        {"a"},
        {"a", "b"},
        {"a", "c", "d"},
        {"a", "c", "e"},
        {"a", "x", "d"},
        {"a", "x", "y", "1234567", "z"},
        {"a", "x", "y", "12345678", "z"},
        {"a", "x", "y", "123456789", "z"},
        {"a", "x", "y", "123456789012345", "16 bytes exactly", "z"},
        {"a", "x", "y", "123456789012345", "17 bytes exactly!", ""},
        {"a", "x", "q\"b\\t\t\x01", "\b\f\n\r\x1f\x0b"s + '\0'},
        {"a", "x", "q\"b\\t\t\x01", "/ \x7f \xC3\xA9 \xF0\x9F\x98\x80"},
        {"a", "\xC3\xA9"},
        {long_name, long_name + "1", "k"},
        {long_name, long_name + "2", "k"},
        {long_name, "k"},
        {""},
        {"", ""},
        {"ab"},
        {"a", "b"},
    };
    const StructuralDigester digester;
    StructuralPathDigests digests(digester);
    std::set<std::string> keys;
    std::set<std::string> distinct;
    const Path* before = nullptr;
    for (const Path& path : scan) {
        SCOPED_TRACE(structural_key(path));
        const std::string key = structural_key(path);
        const DigestedKey digested = digests.digest(path, before ? shared_objects(*before, path) : 0);
        EXPECT_EQ(digested.digest, digester.digest(key));
        EXPECT_EQ(digested.length, key.size());
        keys.insert(key);
        distinct.insert(std::string(digested.digest.text()));
        before = &path;
    }
    EXPECT_EQ(distinct.size(), keys.size());
    // Another digester's keys give other digests.
    EXPECT_NE(StructuralDigester().digest("[]"), digester.digest("[]"));
}

}  // namespace
}  // namespace zarno::json
