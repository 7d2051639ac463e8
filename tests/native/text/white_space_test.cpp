#include <gtest/gtest.h>

#include <string>

#include "text/white_space.hpp"

namespace zarno::text {
namespace {

TEST(WhiteSpace, TrimsUnicodeWhiteSpaceByCharacter) {
    // NEL, NBSP, OGHAM SPACE MARK, EN QUAD, HAIR SPACE, LINE and PARAGRAPH
    // SEPARATOR, NNBSP, MMSP, IDEOGRAPHIC SPACE, VT, FF.
    const std::string all = "\xC2\x85\xC2\xA0\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9"
                            "\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80\v\f \t\r\n";
    EXPECT_EQ(trim_white_space(all + "x y" + all), "x y");
    EXPECT_EQ(trim_white_space(all), "");
    // Neighbours of white space are not: ZWSP U+200B, U+180E, U+FEFF, and a
    // trailing character whose last byte looks like NEL's.
    for (const char* kept : {"\xE2\x80\x8B", "\xE1\xA0\x8E", "\xEF\xBB\xBF", "\xE2\x82\x85", "\xC4\x85"}) {
        SCOPED_TRACE(kept);
        EXPECT_EQ(trim_white_space(std::string(" ") + kept + " "), kept);
    }
}

}  // namespace
}  // namespace zarno::text
