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

// The search goes sixteen bytes, then eight, then one at a time: the first
// special byte must be found wherever it is, and only the bytes before it
// count as non-ASCII.
TEST(JsonBytes, FirstSpecialByteAndWhatPrecedesIt) {
    for (std::size_t length = 0; length <= 40; ++length) {
        for (std::size_t at = 0; at <= length; ++at) {
            for (char special : {'"', '\\', '\x01', '\0'}) {
                std::string text(length, 'y');
                if (at < length) text[at] = special;
                const char* begin = text.data();
                bool non_ascii = false;
                EXPECT_EQ(find_special_byte(begin, begin + length, non_ascii), begin + at) << length << " at " << at;
                EXPECT_FALSE(non_ascii);
                if (at == 0) continue;
                text[at - 1] = '\xe9';
                non_ascii = false;
                find_special_byte(begin, begin + length, non_ascii);
                EXPECT_TRUE(non_ascii) << length << " at " << at;
            }
            if (at + 1 < length) {
                std::string text(length, 'y');
                text[at] = '"';
                text[at + 1] = '\xe9';
                bool non_ascii = false;
                find_special_byte(text.data(), text.data() + length, non_ascii);
                EXPECT_FALSE(non_ascii) << "a byte after the special one counted, " << length << " at " << at;
            }
        }
    }
}

TEST(JsonBytes, WhitespaceRunsOfEveryLength) {
    const std::string blanks = " \t\n\r";
    for (std::size_t run = 0; run <= 40; ++run) {
        std::string text;
        for (std::size_t i = 0; i < run; ++i) text.push_back(blanks[i % blanks.size()]);
        const std::size_t end = text.size();
        EXPECT_EQ(skip_json_whitespace(text.data(), text.data() + end), text.data() + end) << run;
        for (char stop : {'x', '\v', '\f', '\0', '\xa0', '"'}) {
            std::string followed = text + stop + "   ";
            EXPECT_EQ(skip_json_whitespace(followed.data(), followed.data() + followed.size()), followed.data() + run)
                << run << " then " << int(stop);
        }
    }
}

}  // namespace
}  // namespace zarno::json
