#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "text/utf8_error.hpp"

namespace zarno::text {
namespace {

using namespace std::string_literals;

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

}  // namespace
}  // namespace zarno::text
