#pragma once
// Finding the first of a few bytes, sixteen bytes at a time where the
// processor has SSE2: the tokenizer's scans for the end of text, of a tag,
// of a quoted value, and the attribute-value walk.

#include <cstddef>
#include <cstring>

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

}  // namespace zarno::xml
