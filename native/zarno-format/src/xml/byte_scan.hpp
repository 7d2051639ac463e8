#pragma once
// Finding the first of a few bytes, sixteen bytes at a time where the
// processor has SSE2: the tokenizer's scans for the end of text, of a name,
// of a tag past its quoted values, and the attribute-value walk.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "text/byte_blocks.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zarno::xml {

// The first byte in [p, end) equal to one of `bytes`, or `end`.
template <char... Bytes>
inline const char* find_first_of_bytes(const char* p, const char* end) noexcept {
#if defined(__SSE2__)
    while (end - p >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i hits = _mm_setzero_si128();
        ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, _mm_set1_epi8(Bytes)))), ...);
        const int mask = _mm_movemask_epi8(hits);
        if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    for (; p < end; ++p) {
        const char c = *p;
        if (((c == Bytes) || ...)) return p;
    }
    return end;
}

// The same for one byte chosen at run time.
inline const char* find_byte(const char* p, const char* end, char byte) noexcept {
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(byte);
    while (end - p >= 16) {
        const int mask =
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), wanted));
        if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    for (; p < end; ++p) {
        if (*p == byte) return p;
    }
    return end;
}

// Copying and comparing element names, which are short: by overlapping
// word loads, without a library call.
inline void copy_bytes(char* to, const char* from, std::size_t size) noexcept {
    if (size > 16) {
        std::memcpy(to, from, size);
    } else if (size >= 8) {
        std::uint64_t head, tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + size - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + size - 8, &tail, 8);
    } else if (size >= 4) {
        std::uint32_t head, tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + size - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + size - 4, &tail, 4);
    } else if (size > 0) {
        // First, middle and last: every byte of one to three.
        to[0] = from[0];
        to[size / 2] = from[size / 2];
        to[size - 1] = from[size - 1];
    }
}

inline bool same_bytes(const char* a, const char* b, std::size_t size) noexcept {
    auto word = [](const char* p) {
        std::uint64_t value;
        std::memcpy(&value, p, 8);
        return value;
    };
    if (size >= 8) {
        for (std::size_t i = 0; i + 8 < size; i += 8) {
            if (word(a + i) != word(b + i)) return false;
        }
        return word(a + size - 8) == word(b + size - 8);
    }
    if (size >= 4) {
        std::uint32_t a_head, a_tail, b_head, b_tail;
        std::memcpy(&a_head, a, 4);
        std::memcpy(&a_tail, a + size - 4, 4);
        std::memcpy(&b_head, b, 4);
        std::memcpy(&b_tail, b + size - 4, 4);
        return a_head == b_head && a_tail == b_tail;
    }
    return size == 0 || (a[0] == b[0] && a[size / 2] == b[size / 2] && a[size - 1] == b[size - 1]);
}

// A kind of byte for text::find_byte_of_kind: one of `Bytes`.
template <char... Bytes>
struct OneOfBytes {
    static constexpr bool byte(unsigned char c) noexcept { return ((c == static_cast<unsigned char>(Bytes)) || ...); }
#if defined(__SSE2__)
    static __m128i block(__m128i bytes) noexcept {
        __m128i hits = _mm_setzero_si128();
        ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(Bytes)))), ...);
        return hits;
    }
#endif
};

// The ">" that ends a start tag, from `p` (past the name) to `end`, quoted
// values stepped over; `end` when the tag does not end there. The quote
// marks and ">" of each block are found at once and then walked as bits.
inline const char* find_tag_end(const char* p, const char* end) noexcept {
    char quote = 0;  // the open quote, or 0 outside a value
#if defined(__SSE2__)
    for (; end - p >= 16; p += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned close = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8('>'))));
        const unsigned dq = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8('"'))));
        const unsigned sq = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8('\''))));
        unsigned live = 0xFFFF;  // lanes not walked yet
        for (;;) {
            if (quote == 0) {
                const unsigned hits = (close | dq | sq) & live;
                if (hits == 0) break;
                const unsigned lane = static_cast<unsigned>(__builtin_ctz(hits));
                if ((close >> lane) & 1) return p + lane;
                quote = p[lane];
                live = (0xFFFEu << lane) & 0xFFFF;
            } else {
                const unsigned hits = (quote == '"' ? dq : sq) & live;
                if (hits == 0) break;
                const unsigned lane = static_cast<unsigned>(__builtin_ctz(hits));
                quote = 0;
                live = (0xFFFEu << lane) & 0xFFFF;
            }
        }
    }
#endif
    for (; p < end; ++p) {
        const char c = *p;
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '>') {
            return p;
        } else if (c == '"' || c == '\'') {
            quote = c;
        }
    }
    return end;
}

}  // namespace zarno::xml
