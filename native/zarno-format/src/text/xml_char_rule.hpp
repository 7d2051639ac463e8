#pragma once
// The XML 1.0 Char production over UTF-8 text: TAB, LF, CR, U+0020-U+D7FF,
// U+E000-U+FFFD and U+10000-U+10FFFF. Every reader and writer of XML, and
// every check with its own wording, scans through this one walk.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/byte_blocks.hpp"
#include "text/utf8_error.hpp"

namespace zarno::text {

constexpr bool is_xml_char(char32_t code_point) noexcept {
    if (code_point == 0x09 || code_point == 0x0A || code_point == 0x0D) return true;
    if (code_point > 0xFFFF) return code_point <= 0x10FFFF;
    if (code_point >= 0x20 && code_point <= 0xD7FF) return true;
    return code_point >= 0xE000 && code_point <= 0xFFFD;
}

// Bytes that need a closer look: control characters other than TAB, LF and
// CR, and every byte of a multi-byte sequence.
struct NotPlainXmlByte {
    static constexpr bool byte(unsigned char c) noexcept {
        return c >= 0x80 || (c < 0x20 && c != '\t' && c != '\n' && c != '\r');
    }
#if defined(__SSE2__)
    static __m128i block(__m128i bytes) noexcept {
        // A signed comparison below 0x20 also catches every byte from 0x80 on.
        const __m128i low = _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20));
        const __m128i line = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t')),
                                                       _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))),
                                          _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')));
        return _mm_andnot_si128(line, low);
    }
#endif
};

// Whether the bytes are printable ASCII, TAB, LF and CR throughout: UTF-8
// that the rule allows as it stands, as most texts and values are. Inline,
// for the checks that run on every one of them.
inline bool is_plain_xml_text(std::string_view bytes) noexcept {
    return !has_byte_of_kind<NotPlainXmlByte>(bytes.data(), bytes.size());
}

struct XmlCharFault {
    std::size_t offset = 0;      // byte offset of the character in the text
    char32_t code_point = 0;
};

// The first character that XML 1.0 does not allow, or nothing. The text must
// be valid UTF-8. Allocates nothing.
std::optional<XmlCharFault> find_non_xml_char(std::string_view valid_utf8) noexcept;

inline bool is_xml_text(std::string_view valid_utf8) noexcept { return !find_non_xml_char(valid_utf8); }

// UTF-8 validation and the rule in one walk, for bytes not yet known to be
// UTF-8: the first bad sequence (as find_utf8_fault reports it), else the
// first refused character, if any. Sixteen bytes, returned in registers:
// the check runs on every text and attribute value.
struct Utf8XmlScan {
    enum class Outcome : std::uint8_t { Clean, BadUtf8, Refused };
    std::size_t offset = 0;   // of the bad sequence or of the refused character
    std::uint32_t value = 0;  // the bad sequence's length (0: cut off), or the refused code point
    Outcome outcome = Outcome::Clean;

    Utf8Fault utf8_fault() const noexcept { return Utf8Fault{offset, value}; }
    XmlCharFault refused() const noexcept { return XmlCharFault{offset, value}; }
};
Utf8XmlScan scan_utf8_xml_text(std::string_view bytes) noexcept;

// "U+0001", "U+FFFE": upper-case hexadecimal, at least four digits.
std::string code_point_label(char32_t code_point);

}  // namespace zarno::text
