/*
 * Hashes a text eight bytes at a time: the thread's two key words seed four state words, whole
 * little-endian words are absorbed with one round apiece, then a last word carries the leftover
 * bytes and the length. Three closing rounds mix the state before its words are folded into one
 * result. The key is drawn on a thread's first call and kept for that thread.
 */
#include "placeholder/text_hash.hpp"

#include <random>

namespace zarno::placeholder {
namespace {

struct SipKey {
    std::uint64_t k0;
    std::uint64_t k1;
};

SipKey draw_key() {
    std::random_device device;
    const auto draw = [&] { return (std::uint64_t{device()} << 32) ^ device(); };
    return {draw(), draw()};
}

constexpr std::uint64_t rotate(std::uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

struct SipState {
    std::uint64_t v0, v1, v2, v3;

    void round() {
        v0 += v1; v1 = rotate(v1, 13); v1 ^= v0; v0 = rotate(v0, 32);
        v2 += v3; v3 = rotate(v3, 16); v3 ^= v2;
        v0 += v3; v3 = rotate(v3, 21); v3 ^= v0;
        v2 += v1; v1 = rotate(v1, 17); v1 ^= v2; v2 = rotate(v2, 32);
    }

    void absorb(std::uint64_t word) {
        v3 ^= word;
        round();
        v0 ^= word;
    }
};

std::uint64_t load_little_endian(const unsigned char* bytes, std::size_t count) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < count; ++i) word |= std::uint64_t{bytes[i]} << (8 * i);
    return word;
}

}  // namespace

std::uint64_t keyed_text_hash(std::string_view text) {
    // Threads draw their own keys, so a hash taken on one thread must not be compared with one
    // from another.
    thread_local const SipKey key = draw_key();
    SipState state{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL,
                   key.k0 ^ 0x6c7967656e657261ULL, key.k1 ^ 0x7465646279746573ULL};
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t at = 0;
    for (; at + 8 <= size; at += 8) state.absorb(load_little_endian(bytes + at, 8));
    // Absorbed even when no bytes are left over: a text of 11 bytes puts three in the low bits and
    // 11 in the top byte.
    state.absorb(load_little_endian(bytes + at, size - at) | (std::uint64_t{size & 0xff} << 56));
    state.v2 ^= 0xff;
    state.round();
    state.round();
    state.round();
    return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}

}  // namespace zarno::placeholder
