/*
 * Checks which texts default white space handling would alter: those with a space at either end,
 * two in a row, or a tab or line end.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "xml/xml_space.hpp"

namespace zarno::xml {
namespace {

TEST(XmlSpace, WhatDefaultHandlingWouldChange) {
    struct Case {
        std::string_view text;
        bool changed;
    };
    // No-break and ideographic spaces are not white space here. The long texts put the deciding
    // space at offset 20 or 32.
    const Case cases[] = {
        {"", false},           {"a", false},         {"a b c", false},      {"\xC2\xA0" "a\xE3\x80\x80", false},
        {" a", true},          {"a ", true},         {" ", true},           {"a  b", true},
        {"a\tb", true},        {"a\nb", true},       {"a\rb", true},        {"a \tb", true},
        // Past the sixteen-byte blocks of the scan.
        {"0123456789abcdef0123 x", false},          {"0123456789abcdef0123  x", true},
        {"0123456789abcdef0123456789abcdef ", true},
    };
    for (const Case& c : cases) EXPECT_EQ(xml::changed_by_default_space(c.text), c.changed) << c.text;
}

}  // namespace
}  // namespace zarno::xml
