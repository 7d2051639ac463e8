#pragma once
// The bytes a JSON string cannot hold as they are (a double quote, a
// backslash, anything below 0x20), found eight at a time.

#include <cstdint>
#include <cstring>
#include <string_view>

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

}  // namespace zarno::json
