#include "text/xml_char_rule.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zarno::text {

namespace {

constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
constexpr std::uint64_t kHigh = 0x8080808080808080ULL;

// 0x80 in each byte of the word that is zero, exactly (no borrow between bytes).
constexpr std::uint64_t zero_bytes(std::uint64_t word) noexcept { return ~(((word & kLow7) + kLow7) | word | kLow7); }

// 0x80 in each byte that is not printable ASCII, TAB, LF or CR: control
// characters and every byte of a multi-byte sequence.
constexpr std::uint64_t stop_bytes(std::uint64_t word) noexcept {
    const std::uint64_t below_space = ~(((word & kLow7) + 0x6060606060606060ULL) | word | kLow7);
    const std::uint64_t line = zero_bytes(word ^ 0x0909090909090909ULL) | zero_bytes(word ^ 0x0A0A0A0A0A0A0A0AULL) |
                               zero_bytes(word ^ 0x0D0D0D0D0D0D0D0DULL);
    return (word & kHigh) | (below_space & ~line);
}

std::size_t first_flagged_byte(std::uint64_t flags) noexcept {
    if constexpr (std::endian::native == std::endian::little) return static_cast<std::size_t>(std::countr_zero(flags)) / 8;
    return static_cast<std::size_t>(std::countl_zero(flags)) / 8;
}

// The bytes from `i` to the end need no closer look: checked as the last
// eight of the text, overlapping bytes already passed.
bool tail_is_plain(const unsigned char* data, std::size_t i, std::size_t size) noexcept {
    if (size < 8 || size - i >= 8) return false;
    std::uint64_t word;
    std::memcpy(&word, data + size - 8, 8);
    return stop_bytes(word) == 0;
}

// From `i` on, the first byte that needs a closer look (a control
// character or a byte of a multi-byte sequence), or near it; `size` when
// every remaining byte is printable ASCII, TAB, LF or CR.
std::size_t skip_plain_bytes(const unsigned char* data, std::size_t i, std::size_t size) noexcept {
    for (;;) {
#if defined(__SSE2__)
        // Sixteen at a time. A signed comparison below 0x20 also catches
        // every byte from 0x80 on.
        if (i + 16 <= size) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            const __m128i low = _mm_cmplt_epi8(block, _mm_set1_epi8(0x20));
            const __m128i line = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('\t')),
                                                           _mm_cmpeq_epi8(block, _mm_set1_epi8('\n'))),
                                              _mm_cmpeq_epi8(block, _mm_set1_epi8('\r')));
            const int stops = _mm_movemask_epi8(_mm_andnot_si128(line, low));
            if (stops == 0) {
                i += 16;
                continue;
            }
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(stops)));
        }
#endif
        if (i + 8 <= size) {
            std::uint64_t word;
            std::memcpy(&word, data + i, 8);
            const std::uint64_t stops = stop_bytes(word);
            if (stops == 0) {
                i += 8;
                continue;
            }
            return i + first_flagged_byte(stops);
        }
        return tail_is_plain(data, i, size) ? size : i;
    }
}

}  // namespace

Utf8XmlScan scan_utf8_xml_text(std::string_view bytes) noexcept {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    // The first refused character in plain locals: an optional built up
    // here and copied out stalls on its partial stores.
    std::size_t refused_at = SIZE_MAX;
    char32_t refused_code_point = 0;
    std::size_t i = 0;
    while (i < size) {
        i = skip_plain_bytes(data, i, size);
        const std::size_t window = std::min(size, i + 16);
        while (i < window) {
            const unsigned char lead = data[i];
            if (lead < 0x80) {
                if (lead < 0x20 && lead != 0x09 && lead != 0x0A && lead != 0x0D && refused_at == SIZE_MAX) {
                    refused_at = i;
                    refused_code_point = lead;
                }
                ++i;
                continue;
            }
            const std::size_t length = utf8_sequence_length(lead);
            bool good = length != 0 && i + length <= size && utf8_second_byte_fits(lead, data[i + 1]);
            for (std::size_t k = 2; good && k < length; ++k) good = (data[i + k] & 0xC0) == 0x80;
            if (!good) {
                const Utf8Fault fault = find_utf8_fault(bytes).value_or(Utf8Fault{});
                return Utf8XmlScan{fault.index, static_cast<std::uint32_t>(fault.length), Utf8XmlScan::Outcome::BadUtf8};
            }
            if (length == 3 && lead == 0xEF && data[i + 1] == 0xBF && data[i + 2] >= 0xBE && refused_at == SIZE_MAX) {
                refused_at = i;
                refused_code_point = 0xFFC0 | (data[i + 2] & 0x3Fu);
            }
            i += length;
        }
    }
    if (refused_at == SIZE_MAX) return Utf8XmlScan{};
    return Utf8XmlScan{refused_at, refused_code_point, Utf8XmlScan::Outcome::Refused};
}

std::optional<XmlCharFault> find_non_xml_char(std::string_view valid_utf8) noexcept {
    const Utf8XmlScan scan = scan_utf8_xml_text(valid_utf8);
    if (scan.outcome != Utf8XmlScan::Outcome::Refused) return std::nullopt;
    return scan.refused();
}

std::string code_point_label(char32_t code_point) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(code_point));
    return buffer;
}

}  // namespace zarno::text
