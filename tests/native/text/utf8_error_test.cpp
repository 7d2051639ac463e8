/*
 * Checks two readers of UTF-8 bytes against each other and against fixed error texts. A table pins
 * the text given for malformed input, and an exhaustive sweep then requires the yes/no check to
 * agree with the search that locates a fault. The sweep knows no right answers of its own, so the
 * table is what ties the results to fixed expectations.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "text/utf8_error.hpp"

namespace zarno::text {
namespace {

using namespace std::string_literals;

// A fault covers the longest prefix that could still have begun a character: E2 82 followed by "("
// counts 2 bytes. Input that ends inside such a prefix is "incomplete" instead. E0 80 also ends
// early, but no character starts that way, so it is invalid with length 1.
TEST(Utf8Error, MaximalSubpartAndIncompleteSequences) {
    struct Case {
        std::string input;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"", std::nullopt},
        {"plain \xc3\xa9 \xf0\x9f\x98\x80", std::nullopt},
        {"ab\x80", "invalid utf-8 sequence of 1 bytes from index 2"},        // lone continuation
        {"\xc0\xaf", "invalid utf-8 sequence of 1 bytes from index 0"},      // overlong lead
        {"\xf5\x80\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"\xe0\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // E0 needs A0..BF
        {"\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // surrogate
        {"\xf4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"x\xc3(", "invalid utf-8 sequence of 1 bytes from index 1"},
        {"\xe2\x82(", "invalid utf-8 sequence of 2 bytes from index 0"},
        {"\xf0\x9f\x98(", "invalid utf-8 sequence of 3 bytes from index 0"},
        {"ok\xc3", "incomplete utf-8 byte sequence from index 2"},
        {"\xe2\x82", "incomplete utf-8 byte sequence from index 0"},
        {"12345678\xf0\x9f\x98", "incomplete utf-8 byte sequence from index 8"},
        {"\xe0", "incomplete utf-8 byte sequence from index 0"},
        {"\xe0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8_error_text(c.input), c.expected) << c.input;
}

// The fast check and the fault finder must never disagree: every lead byte
// with every second byte, then third and fourth bytes at the edges of the
// continuation range, behind ASCII runs of several lengths.
TEST(Utf8Error, FastCheckAgreesWithTheFaultFinder) {
    // Twelve values on both sides of the continuation range's limits, giving 144 pairs of third
    // and fourth byte.
    const unsigned char edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xF4, 0xFF};
    std::size_t checked = 0;
    for (const std::string& prefix : {""s, "abcdefg"s, "abcdefghijklmnopq"s}) {
        for (unsigned first = 0; first < 256; ++first) {
            for (unsigned second = 0; second < 256; ++second) {
                // A tail of -1 means a two-byte text; 0 to 143 encode a pair, so 27 gives edges[3]
                // = 0x80 and then edges[2] = 0x7F. The cast matters: compared with an unsigned
                // size, -1 would turn into a huge number and the loop would not run at all.
                for (int tail = -1; tail < static_cast<int>(std::size(edges) * std::size(edges)); ++tail) {
                    std::string text = prefix;
                    text += static_cast<char>(first);
                    text += static_cast<char>(second);
                    if (tail >= 0) {
                        text += static_cast<char>(edges[tail % std::size(edges)]);
                        text += static_cast<char>(edges[tail / std::size(edges)]);
                    }
                    // Only multi-byte leads make the tail matter.
                    if (tail >= 0 && first < 0xE0) break;
                    ASSERT_EQ(is_valid_utf8(text), !find_utf8_fault(text)) << testing::PrintToString(text);
                    ++checked;
                }
            }
        }
    }
    // Guards against a sweep that quietly shrinks. Each prefix gives 224 * 256 texts for leads
    // below E0 and 32 * 256 * 145 for the rest, 1,245,184 together.
    EXPECT_GT(checked, 1'000'000u);
}

}  // namespace
}  // namespace zarno::text
