#pragma once
// SipHash with a choice of rounds: the keyed hash behind every table keyed
// by document text. Random keys per table keep crafted keys from
// piling up in one probe chain.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

namespace zarno::hash {

struct SipKeys {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;
};

// Incremental SipHash-c-d over a byte stream; words are read little-endian
// whatever the machine's byte order, so a hash depends only on the bytes.
// A wide hasher gives the 128-bit form (finish_wide), for a text that stands
// in for a long key.
template <int CompressionRounds, int FinalizationRounds>
class SipHasher {
public:
    explicit SipHasher(SipKeys keys, bool wide = false) noexcept
        : v0_(keys.k0 ^ 0x736f6d6570736575ULL),
          v1_(keys.k1 ^ 0x646f72616e646f6dULL ^ (wide ? 0xeeULL : 0)),
          v2_(keys.k0 ^ 0x6c7967656e657261ULL),
          v3_(keys.k1 ^ 0x7465646279746573ULL) {}

    void write(std::string_view bytes) noexcept {
        std::size_t i = 0;
        // Complete a word left partial by an earlier write.
        while (tail_bytes_ != 0 && i < bytes.size()) push_tail(static_cast<unsigned char>(bytes[i++]));
        for (; i + 8 <= bytes.size(); i += 8) compress(load_le(bytes.data() + i));
        for (; i < bytes.size(); ++i) push_tail(static_cast<unsigned char>(bytes[i]));
        length_ += bytes.size();
    }

    void write_byte(unsigned char byte) noexcept {
        push_tail(byte);
        ++length_;
    }

    std::uint64_t finish() const noexcept {
        SipHasher copy = *this;
        std::uint64_t last = copy.tail_ | (static_cast<std::uint64_t>(copy.length_ & 0xff) << 56);
        copy.compress(last);
        copy.v2_ ^= 0xff;
        for (int r = 0; r < FinalizationRounds; ++r) copy.round();
        return copy.v0_ ^ copy.v1_ ^ copy.v2_ ^ copy.v3_;
    }

    // The two halves of the 128-bit hash, low first; for a wide hasher.
    std::pair<std::uint64_t, std::uint64_t> finish_wide() const noexcept {
        SipHasher copy = *this;
        std::uint64_t last = copy.tail_ | (static_cast<std::uint64_t>(copy.length_ & 0xff) << 56);
        copy.compress(last);
        copy.v2_ ^= 0xee;
        for (int r = 0; r < FinalizationRounds; ++r) copy.round();
        const std::uint64_t low = copy.v0_ ^ copy.v1_ ^ copy.v2_ ^ copy.v3_;
        copy.v1_ ^= 0xdd;
        for (int r = 0; r < FinalizationRounds; ++r) copy.round();
        return {low, copy.v0_ ^ copy.v1_ ^ copy.v2_ ^ copy.v3_};
    }

private:
    static std::uint64_t load_le(const char* p) noexcept {
        std::uint64_t word = 0;
        for (int b = 7; b >= 0; --b) word = (word << 8) | static_cast<unsigned char>(p[b]);
        return word;
    }

    void push_tail(unsigned char byte) noexcept {
        tail_ |= static_cast<std::uint64_t>(byte) << (8 * tail_bytes_);
        if (++tail_bytes_ == 8) {
            compress(tail_);
            tail_ = 0;
            tail_bytes_ = 0;
        }
    }

    void compress(std::uint64_t word) noexcept {
        v3_ ^= word;
        for (int r = 0; r < CompressionRounds; ++r) round();
        v0_ ^= word;
    }

    void round() noexcept {
        v0_ += v1_; v1_ = std::rotl(v1_, 13); v1_ ^= v0_; v0_ = std::rotl(v0_, 32);
        v2_ += v3_; v3_ = std::rotl(v3_, 16); v3_ ^= v2_;
        v0_ += v3_; v3_ = std::rotl(v3_, 21); v3_ ^= v0_;
        v2_ += v1_; v1_ = std::rotl(v1_, 17); v1_ ^= v2_; v2_ = std::rotl(v2_, 32);
    }

    std::uint64_t v0_, v1_, v2_, v3_;
    std::uint64_t tail_ = 0;        // bytes not yet forming a whole word
    unsigned tail_bytes_ = 0;       // how many bytes tail_ holds
    std::uint64_t length_ = 0;      // bytes written so far
};

using SipHasher13 = SipHasher<1, 3>;

namespace detail {

inline std::uint64_t load_le64(const char* p) noexcept {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
    return word;
}

// The last 0..7 bytes of a text as the low bytes of a word.
inline std::uint64_t load_le_tail(const char* p, std::size_t n) noexcept {
    std::uint64_t word = 0;
    for (std::size_t b = 0; b < n; ++b) word |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[b])) << (8 * b);
    return word;
}

}  // namespace detail

// SipHash-c-d of `bytes`, with `suffix_length` (0 or 1) further bytes taken
// from the low byte of `suffix` after them, in one pass: the same value as
// SipHasher, without its byte-at-a-time tail. Short texts (names, keys,
// identifiers) are most of what the tables hash.
template <int CompressionRounds, int FinalizationRounds>
std::uint64_t sip_hash(SipKeys keys, std::string_view bytes, unsigned suffix_length = 0,
                       unsigned char suffix = 0) noexcept {
    std::uint64_t v0 = keys.k0 ^ 0x736f6d6570736575ULL;
    std::uint64_t v1 = keys.k1 ^ 0x646f72616e646f6dULL;
    std::uint64_t v2 = keys.k0 ^ 0x6c7967656e657261ULL;
    std::uint64_t v3 = keys.k1 ^ 0x7465646279746573ULL;
    auto round = [&] {
        v0 += v1; v1 = std::rotl(v1, 13); v1 ^= v0; v0 = std::rotl(v0, 32);
        v2 += v3; v3 = std::rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = std::rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = std::rotl(v1, 17); v1 ^= v2; v2 = std::rotl(v2, 32);
    };
    auto compress = [&](std::uint64_t word) {
        v3 ^= word;
        for (int r = 0; r < CompressionRounds; ++r) round();
        v0 ^= word;
    };
    const char* p = bytes.data();
    const std::size_t whole = bytes.size() & ~std::size_t{7};
    for (std::size_t i = 0; i < whole; i += 8) compress(detail::load_le64(p + i));
    const std::size_t left = bytes.size() - whole;
    // The last bytes come in one load when a whole word lies before them.
    std::uint64_t tail = left == 0     ? 0
                         : whole != 0 ? detail::load_le64(p + bytes.size() - 8) >> (8 * (8 - left))
                                      : detail::load_le_tail(p, left);
    if (suffix_length != 0) {
        tail |= static_cast<std::uint64_t>(suffix) << (8 * left);
        if (left == 7) {
            compress(tail);
            tail = 0;
        }
    }
    const std::uint64_t length = bytes.size() + suffix_length;
    compress(tail | (static_cast<std::uint64_t>(length & 0xff) << 56));
    v2 ^= 0xff;
    for (int r = 0; r < FinalizationRounds; ++r) round();
    return v0 ^ v1 ^ v2 ^ v3;
}

// The 16 bytes of a wide hash (finish_wide), low half first: what a key
// holds in place of a long text.
inline std::array<char, 16> wide_digest_bytes(std::pair<std::uint64_t, std::uint64_t> digest) noexcept {
    std::array<char, 16> bytes;
    std::memcpy(bytes.data(), &digest.first, 8);
    std::memcpy(bytes.data() + 8, &digest.second, 8);
    return bytes;
}

// The hash of one identifier: its bytes, then 0xFF as a terminator.
inline std::uint64_t hash_unit_id(SipKeys keys, std::string_view id) noexcept {
    return sip_hash<1, 3>(keys, id, 1, 0xff);
}

// The calling thread's key pair for a new table: drawn from the system's
// random source on first use, and its first key advances by one on every
// call so no two tables of a thread share keys.
SipKeys take_table_hash_keys();

}  // namespace zarno::hash
