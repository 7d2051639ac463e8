#pragma once
// Where text stops being UTF-8, and the one wording every reader gives for
// it (PO lines, JSON index values, CSV fields): "invalid utf-8 sequence of
// {n} bytes from index {i}" or "incomplete utf-8 byte sequence from index {i}".

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zarno::text {

struct Utf8Fault {
    std::size_t index = 0;   // byte offset of the bad sequence in the text
    std::size_t length = 0;  // maximal invalid subpart, 1 to 3; 0 when incomplete
    bool incomplete() const noexcept { return length == 0; }
};

// Length of the sequence a lead byte starts; 0 for a byte that cannot lead.
constexpr std::size_t utf8_sequence_length(unsigned char lead) noexcept {
    if (lead < 0x80) return 1;
    if (lead < 0xC2) return 0;  // continuation bytes and overlong two-byte leads
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    if (lead < 0xF5) return 4;
    return 0;
}

// Whether the second byte fits the lead; later bytes are always 80-BF.
constexpr bool utf8_second_byte_fits(unsigned char lead, unsigned char second) noexcept {
    switch (lead) {
        case 0xE0: return second >= 0xA0 && second <= 0xBF;  // no overlong three-byte form
        case 0xED: return second >= 0x80 && second <= 0x9F;  // no surrogates
        case 0xF0: return second >= 0x90 && second <= 0xBF;  // no overlong four-byte form
        case 0xF4: return second >= 0x80 && second <= 0x8F;  // nothing past U+10FFFF
        default: return second >= 0x80 && second <= 0xBF;
    }
}

// The first fault, or nothing when the text is well-formed UTF-8 (no overlong
// forms, no surrogates, nothing above U+10FFFF). A sequence cut off by the
// end of the text is incomplete; any other bad sequence is invalid, its
// length counting the lead byte and the continuation bytes that still fit.
std::optional<Utf8Fault> find_utf8_fault(std::string_view bytes) noexcept;

// Whether the text is well-formed UTF-8, by the same rule, without the
// detail: the fast check for hot loops, find_utf8_fault for the message.
bool is_valid_utf8(std::string_view bytes) noexcept;

std::string utf8_fault_text(const Utf8Fault& fault);

// The fault's text for the first fault of `bytes`, or nothing.
std::optional<std::string> utf8_error_text(std::string_view bytes);

}  // namespace zarno::text
