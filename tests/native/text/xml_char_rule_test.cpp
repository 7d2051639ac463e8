/*
 * Tests which characters XML text may hold and how the first refused one is reported. A table
 * fixes code points and offsets for the plain check and the search. The combined UTF-8 and XML
 * scan is then compared with a slow reference built inside the test from the simpler functions,
 * over many short texts. A fault in those shared helpers could therefore reach both sides of that
 * comparison, which is where the table helps.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "text/xml_char_rule.hpp"

namespace zarno::text {
namespace {

using namespace std::string_literals;

TEST(XmlCharRule, AllowedAndRefusedCharacters) {
    struct Case {
        std::string text;
        std::optional<char32_t> refused;  // the first refused code point
        // Rows that leave the offset out expect the fault at the very first byte.
        std::size_t offset = 0;
    };
    // The s suffix on "\0" keeps the NUL as one character; without it the text would be empty and
    // count as allowed.
    const Case cases[] = {
        {"", std::nullopt},
        {"\t\n\r plain text ~\x7f", std::nullopt},
        {"\xc2\x85\xef\xbf\xbd", std::nullopt},                 // U+0085, U+FFFD
        {"\xf0\x90\x80\x80\xf4\x8f\xbf\xbf", std::nullopt},     // U+10000, U+10FFFF
        {"\0"s, 0x0, 0},
        {"abcdefgh\x08", 0x08, 8},
        {"\x0b", 0x0B},
        {"\x0c", 0x0C},
        {"ab\x0e", 0x0E, 2},
        {"\x1f", 0x1F},
        {"\xef\xbf\xbe", 0xFFFE},
        {"x\xef\xbf\xbf\x01", 0xFFFF, 1},                       // first fault only
        {"0123456789abcdef\x01", 0x01, 16},
    };
    for (const Case& c : cases) {
        auto fault = find_non_xml_char(c.text);
        EXPECT_EQ(is_xml_text(c.text), !c.refused.has_value()) << c.text;
        // Has to stop the test on a mismatch, because the block below dereferences the expected
        // value whenever a fault was found.
        ASSERT_EQ(fault.has_value(), c.refused.has_value()) << c.text;
        if (fault) {
            EXPECT_EQ(fault->code_point, *c.refused);
            EXPECT_EQ(fault->offset, c.offset);
        }
    }
}

// The one walk, which reads short runs by overlapping loads and long ones by
// blocks, against a character-by-character reading: one special piece at
// every offset of plain runs of every length around the block sizes.
TEST(XmlCharRule, ScanAgreesWithACharacterWalkAtEveryOffset) {
    // The reference result: a UTF-8 fault anywhere wins over a refused character, even one that
    // stands earlier. For "\x01\xc3" the answer is BadUtf8 at the second byte, not Refused at the
    // first.
    auto expected_scan = [](std::string_view bytes) {
        if (auto fault = find_utf8_fault(bytes)) {
            return Utf8XmlScan{fault->index, static_cast<std::uint32_t>(fault->length), Utf8XmlScan::Outcome::BadUtf8};
        }
        // Reads continuation bytes without a bounds check, which holds because malformed and
        // cut-off text has already returned above.
        for (std::size_t i = 0; i < bytes.size();) {
            const auto lead = static_cast<unsigned char>(bytes[i]);
            const std::size_t length = utf8_sequence_length(lead);
            // The mask strips the length bits from the lead. For E2 82 AC the length is 3, so 0x7F
            // >> 3 is 0x0F and leaves 2; the next two bytes make it 0x82 and then 0x20AC.
            char32_t code_point = length == 1 ? lead : lead & (0x7F >> length);
            for (std::size_t k = 1; k < length; ++k) code_point = code_point << 6 | (bytes[i + k] & 0x3F);
            if (!is_xml_char(code_point)) return Utf8XmlScan{i, code_point, Utf8XmlScan::Outcome::Refused};
            i += length;
        }
        return Utf8XmlScan{};
    };
    // Mixes allowed characters, refused ones, malformed bytes and cut-off sequences. "\xe2\x82" is
    // incomplete at the end of a text but broken by the next byte anywhere else.
    const std::string pieces[] = {"\t", "\n", "\r", "~", "\x7f", "\x01", "\x1f", "\0"s, "\xc3\xa9", "\xe2\x82\xac",
                                  "\xef\xbf\xbe", "\xef\xbf\xbf", "\xef\xbf\xbd", "\xf0\x9f\x98\x80", "\xed\xa0\x80",
                                  "\xc0\xaf", "\xe2\x82", "\xff", "\x80", "\x01\xc3"};
    for (std::size_t size = 0; size <= 40; ++size) {
        for (std::size_t at = 0; at <= size; ++at) {
            for (const std::string& piece : pieces) {
                // The second filler value is just a switch for the two-byte prefix below. With at
                // = 5 the piece follows two such characters and one leftover "a".
                for (const char filler : {'a', '\xc3'}) {
                    std::string bytes(size, 'a');
                    if (filler != 'a') {
                        // Two-byte characters before the piece.
                        for (std::size_t i = 0; i + 1 < at; i += 2) bytes.replace(i, 2, "\xc3\xa9");
                    }
                    // Inside the run the piece takes the place of one "a"; at the end it is
                    // appended. Size 3, offset 1 and a tab give "a\ta".
                    bytes.replace(std::min(at, size), at < size ? 1 : 0, piece);
                    const Utf8XmlScan want = expected_scan(bytes);
                    const Utf8XmlScan got = scan_utf8_xml_text(bytes);
                    // Checked first and fatally, since value means a fault length for BadUtf8 but
                    // a code point for Refused.
                    ASSERT_EQ(got.outcome, want.outcome) << size << " " << at << " " << piece;
                    EXPECT_EQ(got.offset, want.offset) << size << " " << at << " " << piece;
                    EXPECT_EQ(got.value, want.value) << size << " " << at << " " << piece;
                }
            }
        }
    }
}

// Four digits are a minimum, not a fixed width: 0x1F600 keeps all five.
TEST(XmlCharRule, CodePointLabelPadsToFourUpperCaseDigits) {
    EXPECT_EQ(code_point_label(0x1), "U+0001");
    EXPECT_EQ(code_point_label(0xFFFE), "U+FFFE");
    EXPECT_EQ(code_point_label(0x1F600), "U+1F600");
}

}  // namespace
}  // namespace zarno::text
