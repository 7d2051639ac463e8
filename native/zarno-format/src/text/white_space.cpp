/*
 * Recognizes one white-space character at either edge of UTF-8 text by its bytes, without decoding
 * it, and trims by repeating that test. The test at the end finds where the last character starts
 * and hands it to the test for the start, so both edges share one table of characters.
 */
#include "text/white_space.hpp"

namespace zarno::text {
namespace {

constexpr bool is_ascii_white_space(unsigned char byte) noexcept {
    return byte == ' ' || (byte >= 0x09 && byte <= 0x0D);
}

// Length of the white-space character that ends at `end` (exclusive), 0 when
// the character there is anything else.
std::size_t trailing_white_space_length(std::string_view text) noexcept {
    if (text.empty()) return 0;
    const auto last = static_cast<unsigned char>(text.back());
    if (last < 0x80) return is_ascii_white_space(last) ? 1 : 0;
    std::size_t start = text.size() - 1;
    // Steps back over at most three continuation bytes, as a UTF-8 sequence has at most four
    // bytes. For E3 80 80 it stops on E3, three bytes from the end.
    while (start > 0 && text.size() - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
        --start;
    }
    const std::size_t length = leading_white_space_length(text.substr(start));
    // The character must reach exactly to the end; C2 A0 80 yields length 2 against 3 bytes, hence
    // 0.
    return length == text.size() - start ? length : 0;
}

}  // namespace

std::size_t leading_white_space_length(std::string_view text) noexcept {
    if (text.empty()) return 0;
    const auto* b = reinterpret_cast<const unsigned char*>(text.data());
    if (b[0] < 0x80) return is_ascii_white_space(b[0]) ? 1 : 0;
    // Only three lead bytes start a non-ASCII white-space character.
    if (b[0] == 0xC2) return text.size() >= 2 && (b[1] == 0x85 || b[1] == 0xA0) ? 2 : 0;
    // Covers the reads of b[1] and b[2] in all the three-byte cases below.
    if (text.size() < 3) return 0;
    if (b[0] == 0xE1) return b[1] == 0x9A && b[2] == 0x80 ? 3 : 0;
    if (b[0] == 0xE3) return b[1] == 0x80 && b[2] == 0x80 ? 3 : 0;
    if (b[0] != 0xE2) return 0;
    if (b[1] == 0x80) return (b[2] >= 0x80 && b[2] <= 0x8A) || b[2] == 0xA8 || b[2] == 0xA9 || b[2] == 0xAF ? 3 : 0;
    return b[1] == 0x81 && b[2] == 0x9F ? 3 : 0;
}

// Empty text has length 0 too, so text of nothing but white space ends the loop as an empty view.
std::string_view trim_white_space_start_slow(std::string_view text) noexcept {
    while (std::size_t length = leading_white_space_length(text)) text.remove_prefix(length);
    return text;
}

std::string_view trim_white_space_end_slow(std::string_view text) noexcept {
    while (std::size_t length = trailing_white_space_length(text)) text.remove_suffix(length);
    return text;
}

}  // namespace zarno::text
