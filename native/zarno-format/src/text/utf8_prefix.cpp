/*
 * Measures how much of a byte string is well-formed UTF-8, counting characters along the way, and
 * counts characters alone for text already validated. The validating walk skips ASCII in blocks of
 * eight and checks everything else sequence by sequence, stopping at the first bad or cut-off one.
 */
#include "text/utf8_prefix.hpp"

#include <bit>
#include <cstring>

#include "text/utf8_error.hpp"

namespace zarno::text {
Utf8Prefix valid_utf8_prefix(std::string_view bytes) noexcept {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    std::uint64_t characters = 0;
    while (i < size) {
        // Eight ASCII bytes at a time: the common case for this format.
        if (i + 8 <= size) {
            std::uint64_t word;
            // Copied through memcpy because data + i need not be aligned for a 64-bit load.
            std::memcpy(&word, data + i, 8);
            const std::uint64_t high_bits = word & 0x8080808080808080ULL;
            if (high_bits == 0) {
                i += 8;
                characters += 8;
                continue;
            }
            if constexpr (std::endian::native == std::endian::little) {
                // Step over the ASCII bytes before the first other byte at once.
                const auto ascii = static_cast<std::size_t>(std::countr_zero(high_bits) / 8);
                // The lowest set bit belongs to the first non-ASCII byte: for 61 62 C3 it is bit
                // 23, and 23 / 8 gives 2 bytes to skip. As high_bits is not zero, at most 7 are
                // skipped and i stays below size.
                i += ascii;
                characters += ascii;
            }
        }
        const unsigned char lead = data[i];
        const std::size_t length = text::utf8_sequence_length(lead);
        // The length test must precede the reads of data[i + 1] and beyond.
        if (length == 0 || i + length > size) break;
        if (length > 1) {
            if (!text::utf8_second_byte_fits(lead, data[i + 1])) break;
            bool continuation_ok = true;
            for (std::size_t k = 2; k < length; ++k) {
                if ((data[i + k] & 0xC0) != 0x80) continuation_ok = false;
            }
            if (!continuation_ok) break;
        }
        i += length;
        ++characters;
    }
    return Utf8Prefix{i, characters};
}

std::uint64_t count_characters(std::string_view valid_utf8) noexcept {
    std::uint64_t characters = 0;
    for (const char byte : valid_utf8) {
        // A character has exactly one byte outside the 10xxxxxx pattern, so C3 A9 counts once.
        if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) ++characters;
    }
    return characters;
}

}  // namespace zarno::text
