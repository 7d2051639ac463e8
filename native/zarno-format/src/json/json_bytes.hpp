#pragma once
// The bytes a JSON string cannot hold as they are (a double quote, a
// backslash, anything below 0x20), and JSON's whitespace, found sixteen or
// eight bytes at a time.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zarno::json {

inline constexpr std::uint64_t kEveryByte = 0x0101010101010101ULL;
inline constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

inline std::uint64_t load_word(const char* p) noexcept {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// The high bit of each byte of `word` that is special. Borrows can mark
// bytes above a marked one, never below it, and never mark a word that has
// no special byte.
constexpr std::uint64_t special_byte_marks(std::uint64_t word) noexcept {
    const std::uint64_t quote = word ^ (kEveryByte * '"');
    const std::uint64_t backslash = word ^ (kEveryByte * '\\');
    return (((quote - kEveryByte) & ~quote) | ((backslash - kEveryByte) & ~backslash) |
            ((word - kEveryByte * 0x20) & ~word)) &
           kHighBits;
}

// Whether a text holds a special byte, and whether it holds a byte above
// 0x7F.
struct ByteSummary {
    bool special = false;
    bool non_ascii = false;
};

inline ByteSummary summarize_bytes(std::string_view text) noexcept {
    const char* p = text.data();
    const std::size_t n = text.size();
    std::uint64_t special = 0;
    std::uint64_t seen = 0;
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 <= n; i += 8) {
            const std::uint64_t word = load_word(p + i);
            special |= special_byte_marks(word);
            seen |= word;
        }
        // The last word may overlap the one before it.
        const std::uint64_t last = load_word(p + n - 8);
        special |= special_byte_marks(last);
        seen |= last;
    } else if (n != 0) {
        // A short text as one word of its own bytes: two overlapping halves,
        // or the first and last pairs, or one byte, repeated.
        std::uint64_t word;
        if (n >= 4) {
            std::uint32_t first, last;
            std::memcpy(&first, p, 4);
            std::memcpy(&last, p + n - 4, 4);
            word = first | (std::uint64_t{last} << 32);
        } else {
            const std::uint64_t pair = static_cast<unsigned char>(p[0]) |
                                       (std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8) |
                                       (std::uint64_t{static_cast<unsigned char>(p[n - 1])} << 16);
            word = pair | (pair << 24);
            word |= (word & 0xFF) << 48 | (word & 0xFF) << 56;
        }
        special = special_byte_marks(word);
        seen = word;
    }
    return {special != 0, (seen & kHighBits) != 0};
}

// The first special byte in [p, stop), or stop. `non_ascii` is set when a
// byte before it is above 0x7F.
inline const char* find_special_byte(const char* p, const char* stop, bool& non_ascii) noexcept {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i control = _mm_set1_epi8(0x1f);
    while (stop - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // min(b, 0x1F) == b exactly for the bytes 0x00..0x1F.
        const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                                             _mm_cmpeq_epi8(_mm_min_epu8(bytes, control), bytes));
        const auto special_bits = static_cast<unsigned>(_mm_movemask_epi8(special));
        const auto high_bits = static_cast<unsigned>(_mm_movemask_epi8(bytes));
        if (special_bits != 0) {
            non_ascii |= (high_bits & ((special_bits & -special_bits) - 1)) != 0;
            return p + std::countr_zero(special_bits);
        }
        non_ascii |= high_bits != 0;
        p += 16;
    }
#endif
    std::uint64_t seen = 0;
    while (stop - p >= 8) {
        const std::uint64_t word = load_word(p);
        const std::uint64_t marks = special_byte_marks(word);
        if (marks == 0) {
            seen |= word;
            p += 8;
            continue;
        }
        // Marks are exact up to the lowest one, which little-endian loads
        // put first in memory.
        const int bytes_before = std::countr_zero(marks) / 8;
        if constexpr (std::endian::native == std::endian::little) {
            seen |= bytes_before == 0 ? 0 : word & (~std::uint64_t{0} >> (64 - 8 * bytes_before));
            p += bytes_before;
        }
        break;
    }
    while (p < stop) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\' || c < 0x20) break;
        seen |= c;
        ++p;
    }
    non_ascii |= (seen & kHighBits) != 0;
    return p;
}

// Space, tab, LF and CR, by one test against a mask.
constexpr bool is_json_whitespace(char c) noexcept {
    constexpr std::uint64_t kMask = (1ULL << ' ') | (1ULL << '\t') | (1ULL << '\n') | (1ULL << '\r');
    const auto byte = static_cast<unsigned char>(c);
    return byte <= ' ' && ((kMask >> byte) & 1) != 0;
}

// The first byte in [p, stop) that is not whitespace, or stop. Runs of one
// byte (after a colon) are the most common; a line end and an indentation
// the longest.
inline const char* skip_json_whitespace(const char* p, const char* stop) noexcept {
    if (p == stop || !is_json_whitespace(*p)) return p;
#if defined(__SSE2__)
    while (stop - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i blank =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))),
                         _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t'))));
        const auto other = ~static_cast<unsigned>(_mm_movemask_epi8(blank)) & 0xffffu;
        if (other != 0) return p + std::countr_zero(other);
        p += 16;
    }
#endif
    while (p < stop && is_json_whitespace(*p)) ++p;
    return p;
}

}  // namespace zarno::json
