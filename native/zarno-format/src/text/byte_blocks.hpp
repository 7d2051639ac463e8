#pragma once
// The first byte of a kind in a run of bytes, sixteen at a time where the
// processor has SSE2, for the checks that run on every text, name and
// attribute value of a document. Most of those are short (a name, "yes",
// the white space between two tags): a run under sixteen bytes is read by
// two overlapping loads that stay inside it, never byte by byte and never
// past its end.

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zarno::text {

// A kind of byte is a struct with
//   static bool byte(unsigned char c);          // whether `c` is of the kind
//   static __m128i block(__m128i bytes);        // (SSE2) 0xFF in each lane that is
// and the two must agree.

// Bytes at or above 0x80.
struct NonAsciiByte {
    static constexpr bool byte(unsigned char c) noexcept { return c >= 0x80; }
#if defined(__SSE2__)
    static __m128i block(__m128i bytes) noexcept { return bytes; }  // movemask reads the top bits
#endif
};

#if defined(__SSE2__)
namespace detail {

inline std::uint32_t load32(const char* p) noexcept {
    std::uint32_t word;
    std::memcpy(&word, p, 4);
    return word;
}

// The lanes of `Kind` in the block, as bits.
template <class Kind>
inline unsigned block_mask(__m128i bytes) noexcept {
    return static_cast<unsigned>(_mm_movemask_epi8(Kind::block(bytes)));
}

}  // namespace detail
#endif

// The offset of the first byte of `Kind` in [p, p + size), or `size`.
template <class Kind>
inline std::size_t find_byte_of_kind(const char* p, std::size_t size) noexcept {
#if defined(__SSE2__)
    using detail::block_mask;
    if (size >= 16) {
        std::size_t i = 0;
        for (; i + 16 <= size; i += 16) {
            const unsigned mask = block_mask<Kind>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
            if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
        }
        if (i == size) return size;
        // The last sixteen bytes, of which the first ones were passed already.
        const unsigned seen = static_cast<unsigned>(16 - (size - i));
        const unsigned mask =
            block_mask<Kind>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + size - 16))) >> seen;
        return mask != 0 ? i + static_cast<std::size_t>(__builtin_ctz(mask)) : size;
    }
    if (size >= 8) {
        // Lanes 0-7: bytes 0-7; lanes 8-15: the last eight bytes.
        const __m128i first = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        const __m128i last = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + size - 8));
        const unsigned mask = block_mask<Kind>(_mm_unpacklo_epi64(first, last));
        if (mask == 0) return size;
        if ((mask & 0xFF) != 0) return static_cast<std::size_t>(__builtin_ctz(mask));
        return size - 8 + static_cast<std::size_t>(__builtin_ctz(mask >> 8));
    }
    if (size >= 4) {
        // Lanes 0-3: bytes 0-3; lanes 4-7: the last four bytes.
        const __m128i both = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(detail::load32(p))),
                                                _mm_cvtsi32_si128(static_cast<int>(detail::load32(p + size - 4))));
        const unsigned mask = block_mask<Kind>(both) & 0xFF;
        if (mask == 0) return size;
        if ((mask & 0xF) != 0) return static_cast<std::size_t>(__builtin_ctz(mask));
        return size - 4 + static_cast<std::size_t>(__builtin_ctz(mask >> 4));
    }
    if (size == 0) return 0;
    // Lanes 0-2: bytes 0, size / 2 and size - 1, which are the bytes in order.
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    const std::uint32_t word = u[0] | static_cast<std::uint32_t>(u[size / 2]) << 8 |
                               static_cast<std::uint32_t>(u[size - 1]) << 16;
    const unsigned mask = block_mask<Kind>(_mm_cvtsi32_si128(static_cast<int>(word))) & 0x7;
    return mask != 0 ? static_cast<std::size_t>(__builtin_ctz(mask)) : size;
#else
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < size; ++i) {
        if (Kind::byte(u[i])) return i;
    }
    return size;
#endif
}

// Whether [p, p + size) holds a byte of `Kind`: the same loads, without
// working out where, small enough to inline.
template <class Kind>
inline bool has_byte_of_kind(const char* p, std::size_t size) noexcept {
#if defined(__SSE2__)
    using detail::block_mask;
    if (size >= 16) {
        for (std::size_t i = 0; i + 16 < size; i += 16) {
            if (block_mask<Kind>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i))) != 0) return true;
        }
        return block_mask<Kind>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + size - 16))) != 0;
    }
    // Every lane holds a byte of the run, some twice.
    __m128i bytes;
    if (size >= 8) {
        bytes = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                                   _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + size - 8)));
    } else if (size >= 4) {
        bytes = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(detail::load32(p))),
                                   _mm_cvtsi32_si128(static_cast<int>(detail::load32(p + size - 4))));
        bytes = _mm_unpacklo_epi64(bytes, bytes);
    } else if (size > 0) {
        const auto* u = reinterpret_cast<const unsigned char*>(p);
        bytes = _mm_set1_epi32(static_cast<int>(u[0] | static_cast<std::uint32_t>(u[size / 2]) << 8 |
                                                static_cast<std::uint32_t>(u[size - 1]) << 16 |
                                                static_cast<std::uint32_t>(u[0]) << 24));
    } else {
        return false;
    }
    return block_mask<Kind>(bytes) != 0;
#else
    return find_byte_of_kind<Kind>(p, size) != size;
#endif
}

}  // namespace zarno::text
