#include <gtest/gtest.h>

#include <string>

#include "json/json_bytes.hpp"

namespace zarno::json {
namespace {

// Short texts are read in overlapping words and long ones a word at a time
// with an overlapping last word: a special or non-ASCII byte at any
// position of any length must be seen, and a plain byte never mistaken.
TEST(JsonBytes, SummaryFindsEveryByteAtEveryPositionAndLength) {
    const char plain_bytes[] = {'a', ' ', '!', '#', '[', '~', 0x7f, 0x21};
    const char special_bytes[] = {'"', '\\', '\0', '\x1f', '\n'};
    for (std::size_t length = 0; length <= 24; ++length) {
        for (char fill : plain_bytes) {
            const std::string plain(length, fill);
            const ByteSummary none = summarize_bytes(plain);
            EXPECT_FALSE(none.special) << length << " fill " << int(fill);
            EXPECT_FALSE(none.non_ascii) << length << " fill " << int(fill);
        }
        for (std::size_t at = 0; at < length; ++at) {
            for (char special : special_bytes) {
                std::string text(length, 'x');
                text[at] = special;
                EXPECT_TRUE(summarize_bytes(text).special) << length << " at " << at << " byte " << int(special);
                EXPECT_FALSE(summarize_bytes(text).non_ascii) << length << " at " << at;
            }
            std::string text(length, 'x');
            text[at] = '\xa4';
            EXPECT_TRUE(summarize_bytes(text).non_ascii) << length << " at " << at;
            EXPECT_FALSE(summarize_bytes(text).special) << length << " at " << at;
        }
    }
}

}  // namespace
}  // namespace zarno::json
