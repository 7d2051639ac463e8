#include <gtest/gtest.h>

#include <string>

#include "hash/text_key_map.hpp"

namespace zarno::hash {
namespace {

// Each table hashes under its own keys, so equal contents must compare equal
// whatever order and bucket layout the two tables have.
TEST(TextKeyMap, TablesWithDifferentKeysCompareByContent) {
    TextKeyMap<std::string, std::string> a;
    TextKeyMap<std::string, std::string> b;
    TextKeySet<std::string> set_a;
    TextKeySet<std::string> set_b;
    for (int i = 0; i < 200; ++i) {
        a.emplace("key" + std::to_string(i), std::to_string(i));
        b.emplace("key" + std::to_string(199 - i), std::to_string(199 - i));
        set_a.insert("k" + std::to_string(i));
        set_b.insert("k" + std::to_string(199 - i));
    }
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(set_a == set_b);
    b["key7"] = "changed";
    set_b.erase("k7");
    set_b.insert("other");
    EXPECT_FALSE(a == b);
    EXPECT_FALSE(set_a == set_b);
}

}  // namespace
}  // namespace zarno::hash
