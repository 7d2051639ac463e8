#pragma once
// Finding the first of a few bytes, sixteen bytes at a time where the
// processor has SSE2: the tokenizer's scans for the end of text, of a name,
// of a tag past its quoted values, and the attribute-value walk.

#include <cstddef>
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
