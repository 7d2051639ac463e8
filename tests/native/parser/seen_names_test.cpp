#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "parser/entry_accessors.hpp"

namespace zarno::parser {
namespace {

// Keys that all share one value of the standard library's unkeyed string
// hash (64-bit MurmurHash2 as libstdc++ computes it): each 8-byte word enters
// through an invertible mix, so a word can be swapped for one whose mixed
// value differs only in the top bit, which the following multiplication
// keeps in the top bit and a second swapped word cancels. k independent
// pairs of words give 2^k colliding keys of equal length.
std::vector<std::string> colliding_keys(int pairs) {
    constexpr std::uint64_t mul = 0xc6a4a7935bd1e995ULL;
    std::uint64_t inverse = mul;  // Newton's iteration for the inverse modulo 2^64
    for (int i = 0; i < 6; ++i) inverse *= 2 - mul * inverse;
    const auto shift_mix = [](std::uint64_t v) { return v ^ (v >> 47); };  // its own inverse
    const auto mix = [&](std::uint64_t word) { return shift_mix(word * mul) * mul; };
    const auto unmix = [&](std::uint64_t mixed) { return shift_mix(mixed * inverse) * inverse; };
    const auto bytes = [](std::uint64_t word) {
        std::string out(8, '\0');
        std::memcpy(out.data(), &word, 8);
        return out;
    };
    std::vector<std::string> keys = {""};
    for (int p = 0; p < pairs; ++p) {
        const std::uint64_t first = 0x0101010101010101ULL * static_cast<std::uint64_t>(p + 1);
        const std::uint64_t second = first ^ 0x5555;
        const std::string plain = bytes(first) + bytes(second);
        const std::string swapped = bytes(unmix(mix(first) ^ (1ULL << 63))) + bytes(unmix(mix(second) ^ (1ULL << 63)));
        std::vector<std::string> grown;
        for (const std::string& key : keys) {
            grown.push_back(key + plain);
            grown.push_back(key + swapped);
        }
        keys = std::move(grown);
    }
    return keys;
}

// The sets of names and keys met in a block are filled from the document:
// crafted keys must not pile up in one bucket, or a unit with many of them
// costs time quadratic in their number.
TEST(SeenNames, CraftedKeysDoNotShareABucket) {
    const std::vector<std::string> keys = colliding_keys(8);
    ASSERT_EQ(keys.size(), 256u);
    SeenNames seen;
    for (const std::string& key : keys) ASSERT_TRUE(seen.insert(key).second);
    std::size_t largest = 0;
    for (const std::string& key : keys) largest = std::max(largest, seen.bucket_size(seen.bucket(key)));
    EXPECT_LT(largest, 32u);
    EXPECT_TRUE(seen.contains(keys.front()));
    EXPECT_FALSE(seen.contains(std::string("absent")));
}

}  // namespace
}  // namespace zarno::parser
