#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "hash/sip_hash.hpp"

namespace zarno::hash {
namespace {

// A second, one-shot SipHash written from the algorithm's description: the
// message padded with zeros to whole words, its length mod 256 in the last
// byte. The product's hasher is incremental; the two must agree.
template <int C, int D>
std::uint64_t reference_siphash(SipKeys keys, const std::vector<unsigned char>& message) {
    std::uint64_t v[4] = {keys.k0 ^ 0x736f6d6570736575ULL, keys.k1 ^ 0x646f72616e646f6dULL,
                          keys.k0 ^ 0x6c7967656e657261ULL, keys.k1 ^ 0x7465646279746573ULL};
    auto sipround = [&v] {
        v[0] += v[1]; v[1] = std::rotl(v[1], 13); v[1] ^= v[0]; v[0] = std::rotl(v[0], 32);
        v[2] += v[3]; v[3] = std::rotl(v[3], 16); v[3] ^= v[2];
        v[0] += v[3]; v[3] = std::rotl(v[3], 21); v[3] ^= v[0];
        v[2] += v[1]; v[1] = std::rotl(v[1], 17); v[1] ^= v[2]; v[2] = std::rotl(v[2], 32);
    };
    std::vector<unsigned char> padded = message;
    while (padded.size() % 8 != 7) padded.push_back(0);
    padded.push_back(static_cast<unsigned char>(message.size() & 0xff));
    for (std::size_t i = 0; i < padded.size(); i += 8) {
        std::uint64_t m = 0;
        for (int b = 0; b < 8; ++b) m |= static_cast<std::uint64_t>(padded[i + b]) << (8 * b);
        v[3] ^= m;
        for (int r = 0; r < C; ++r) sipround();
        v[0] ^= m;
    }
    v[2] ^= 0xff;
    for (int r = 0; r < D; ++r) sipround();
    return v[0] ^ v[1] ^ v[2] ^ v[3];
}

constexpr SipKeys kPaperKey{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};

std::vector<unsigned char> counting_bytes(std::size_t n) {
    std::vector<unsigned char> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(i);
    return bytes;
}

std::string as_string(const std::vector<unsigned char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The published SipHash-2-4 values (key 00..0f, message 00..n-1) pin the
// round function and finalisation that both implementations share.
TEST(SipHash, PublishedSipHash24Values) {
    struct Case { std::size_t length; std::uint64_t expected; };
    for (Case c : {Case{0, 0x726fdb47dd0e0e31ULL}, Case{15, 0xa129ca6149be45e5ULL}}) {
        auto message = counting_bytes(c.length);
        SipHasher<2, 4> hasher(kPaperKey);
        hasher.write(as_string(message));
        EXPECT_EQ(hasher.finish(), c.expected) << c.length;
        EXPECT_EQ((reference_siphash<2, 4>(kPaperKey, message)), c.expected) << c.length;
    }
}

// The published 128-bit SipHash-2-4 value of the empty message, as the
// bytes a3 81 7f 04 ba 25 a8 e6 6d f6 72 14 c7 55 02 93 read little-endian.
TEST(SipHash, PublishedWideSipHash24Value) {
    SipHasher<2, 4> hasher(kPaperKey, true);
    const std::pair<std::uint64_t, std::uint64_t> expected{0xe6a825ba047f81a3ULL, 0x930255c71472f66dULL};
    EXPECT_EQ(hasher.finish_wide(), expected);
}

TEST(SipHash, IncrementalSipHash13MatchesReferenceForEveryLengthAndSplit) {
    for (SipKeys keys : {kPaperKey, SipKeys{0, 0}, SipKeys{~0ULL, 0x123456789abcdefULL}}) {
        for (std::size_t length = 0; length <= 40; ++length) {
            auto message = counting_bytes(length);
            std::string text = as_string(message);
            std::uint64_t expected = reference_siphash<1, 3>(keys, message);
            for (std::size_t split = 0; split <= length; ++split) {
                SipHasher13 hasher(keys);
                hasher.write(std::string_view(text).substr(0, split));
                hasher.write(std::string_view(text).substr(split));
                ASSERT_EQ(hasher.finish(), expected) << length << " split at " << split;
            }
        }
    }
}

// The one-shot form takes the last word apart from the whole ones, and the
// suffix byte may fill it or start a word of its own.
TEST(SipHash, OneShotSipHashMatchesReferenceForEveryLengthWithAndWithoutSuffix) {
    for (SipKeys keys : {kPaperKey, SipKeys{~0ULL, 0x123456789abcdefULL}}) {
        for (std::size_t length = 0; length <= 40; ++length) {
            auto message = counting_bytes(length);
            for (auto& byte : message) byte = static_cast<unsigned char>(byte * 37 + 0x80);
            const std::string text = as_string(message);
            EXPECT_EQ((sip_hash<1, 3>(keys, text)), (reference_siphash<1, 3>(keys, message))) << length;
            EXPECT_EQ((sip_hash<2, 4>(keys, text)), (reference_siphash<2, 4>(keys, message))) << length;
            auto terminated = message;
            terminated.push_back(0xff);
            EXPECT_EQ(hash_unit_id(keys, text), (reference_siphash<1, 3>(keys, terminated))) << length;
        }
    }
}

TEST(SipHash, UnitIdHashCoversTheTerminatorByte) {
    for (std::string id : {std::string(), std::string("a"), std::string("unit.0001"), std::string(300, 'x')}) {
        std::vector<unsigned char> message(id.begin(), id.end());
        message.push_back(0xff);
        EXPECT_EQ(hash_unit_id(kPaperKey, id), (reference_siphash<1, 3>(kPaperKey, message))) << id;
    }
    EXPECT_NE(hash_unit_id(kPaperKey, "ab"), hash_unit_id(kPaperKey, "Ab"));
}

TEST(SipHash, EachTableTakesTheNextKeysOfItsThread) {
    SipKeys first = take_table_hash_keys();
    SipKeys second = take_table_hash_keys();
    EXPECT_EQ(second.k0, first.k0 + 1);
    EXPECT_EQ(second.k1, first.k1);
}

}  // namespace
}  // namespace zarno::hash
