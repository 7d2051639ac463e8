#include <gtest/gtest.h>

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
        std::size_t offset = 0;
    };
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
        ASSERT_EQ(fault.has_value(), c.refused.has_value()) << c.text;
        if (fault) {
            EXPECT_EQ(fault->code_point, *c.refused);
            EXPECT_EQ(fault->offset, c.offset);
        }
    }
}

TEST(XmlCharRule, CodePointLabelPadsToFourUpperCaseDigits) {
    EXPECT_EQ(code_point_label(0x1), "U+0001");
    EXPECT_EQ(code_point_label(0xFFFE), "U+FFFE");
    EXPECT_EQ(code_point_label(0x1F600), "U+1F600");
}

}  // namespace
}  // namespace zarno::text
