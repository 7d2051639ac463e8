/*
 * Feeds literal strings to the small text helpers of the PO code and compares the whole result, so
 * that what is dropped counts as much as what is kept. Splitters return ranges, which collect
 * turns into owned strings for comparison. Number readers return an optional and are run over
 * tables of accepted and refused texts. The list tests go further and compare data pointers, since
 * equal text alone can't show whether a text was shared or copied. The tests share no state.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "po/po_entry.hpp"
#include "po/po_header.hpp"

namespace zarno::po {
namespace {

// Each piece is copied into a string of its own, so the result outlives the range and whatever
// text the range points into.
template <class Range>
std::vector<std::string> collect(const Range& range) {
    std::vector<std::string> out;
    for (const auto& piece : range) out.emplace_back(piece);
    return out;
}

TEST(PoTextHelpers, ParseMsgstrIndexReadsTheLastBracketAtTheEnd) {
    // The number needs some text before its bracket, so "[3]" is refused, and the bracket must
    // close the text, so "a[1]b" is too. A plus sign is allowed, a minus sign or a space is not.
    // 4294967295 is the largest value 32 bits hold; one more gives no index instead of wrapping to
    // 0.
    const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
        {"msgstr[2]", 2u},    {"greeting[+10]", 10u}, {"a[b][3]", 3u},        {"x[4294967295]", 4294967295u},
        {"[3]", std::nullopt}, {"a[]", std::nullopt},  {"a[1]b", std::nullopt}, {"a[-1]", std::nullopt},
        {"a[+]", std::nullopt}, {"a[1", std::nullopt}, {"a[3]]", std::nullopt}, {"x[4294967296]", std::nullopt},
        {"a[ 1]", std::nullopt}, {"", std::nullopt},   {"a[1][", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_msgstr_index(text), expected);
    }
}

// The pieces are the flags a "#," line of them reads back as: split at
// commas and the ASCII white space gettext splits at, as the reader splits.
TEST(PoTextHelpers, SplitPoFlagsSplitsAtCommasAndWhiteSpaceLikeTheReader) {
    // The exact flag "fuzzy" is left out by default, while "Fuzzy" is an ordinary flag. The bytes
    // C2 A0, a no-break space, don't separate and stay part of the piece.
    EXPECT_EQ(collect(split_po_flags(" c-format , fuzzy,,\xC2\xA0no-wrap ,Fuzzy, fuzzy ")),
              (std::vector<std::string>{"c-format", "\xC2\xA0no-wrap", "Fuzzy"}));
    EXPECT_EQ(collect(split_po_flags("c-format\nmsgid \"x\"")),
              (std::vector<std::string>{"c-format", "msgid", "\"x\""}));
    EXPECT_EQ(collect(split_po_flags("a\r\nfuzzy")), (std::vector<std::string>{"a"}));
    EXPECT_EQ(collect(split_po_flags("c-format fuzzy\tno-wrap\xE3\x80\x80x\xC2\xB7y\vz\f" "fuzzy\xC2\xA0")),
              (std::vector<std::string>{"c-format", "no-wrap\xE3\x80\x80x\xC2\xB7y", "z", "fuzzy\xC2\xA0"}));
    // With the second argument true, "fuzzy" is kept in its place among the others.
    EXPECT_EQ(collect(split_po_flags("a fuzzy,b", true)), (std::vector<std::string>{"a", "fuzzy", "b"}));
    EXPECT_EQ(collect(split_po_flags("")), std::vector<std::string>{});
    EXPECT_EQ(collect(split_po_flags(" ,\n")), std::vector<std::string>{});
}

// An LF ends a line and doesn't open another, so "a\n" is one line and "\n" is one empty line. A
// CR that no LF follows is part of the text.
TEST(PoTextHelpers, SplitPoLinesDropsLfAndTheCrBeforeIt) {
    EXPECT_EQ(collect(split_po_lines("a\r\nb\n\nc\r")), (std::vector<std::string>{"a", "b", "", "c\r"}));
    EXPECT_EQ(collect(split_po_lines("a\n")), (std::vector<std::string>{"a"}));
    EXPECT_EQ(collect(split_po_lines("\n")), (std::vector<std::string>{""}));
    EXPECT_EQ(collect(split_po_lines("")), std::vector<std::string>{});
    EXPECT_EQ(collect(split_po_lines("a\rb")), (std::vector<std::string>{"a\rb"}));
}

TEST(PoTextHelpers, PushDistinctAndExtensionAlias) {
    std::vector<std::string> list;
    // An empty text counts as a text: the first one is added and the second is a duplicate.
    for (const char* text : {"a", "b", "a", "", ""}) push_distinct(list, text);
    EXPECT_EQ(list, (std::vector<std::string>{"a", "b", ""}));

    ExtensionMap map;
    EXPECT_EQ(find_extension_with_alias(map, "k", "alias"), nullptr);
    map.emplace("alias", "from alias");
    EXPECT_EQ(*find_extension_with_alias(map, "k", "alias"), "from alias");
    // The key's presence decides, not its content: an empty value under "k" still hides the alias.
    map.emplace("k", "");
    EXPECT_EQ(*find_extension_with_alias(map, "k", "alias"), "");
}

// A text that many entries hold stays one text: the list holds it by
// reference, between texts of its own, and reads, compares, measures and
// copies as if it held a copy.
TEST(PoTextHelpers, TextListsHoldSharedTextsByReference) {
    const std::string long_text(1000, 'n');
    const SharedText note = std::make_shared<const std::string>(long_text);
    const std::vector<std::string> texts = {"first", "a", long_text, "", "b"};
    PoTextList list{"a"};
    list.push_back(note);
    list.push_back(std::make_shared<const std::string>());
    list.push_back(std::string_view("b"));
    list.push_front("first");
    EXPECT_EQ(list, texts);
    EXPECT_EQ(list, PoTextList(texts));
    EXPECT_EQ(list.size(), 5u);
    // The texts take 5 + 1 + 1000 + 0 + 1 = 1007 bytes; the check is a lower bound, so the list
    // may count more than the bare text.
    EXPECT_GE(list.byte_size(), 1007u);
    EXPECT_EQ((*std::next(list.begin(), 2)).data(), note->data());

    PoTextList copy = list;
    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(copy, texts);
    EXPECT_EQ((*std::next(copy.begin(), 2)).data(), note->data());
    EXPECT_NE(copy, PoTextList({"first", "a", "x", "", "b"}));

    // Pushed through an index of distinct texts, before and past the
    // length at which the index takes over.
    for (const int count : {3, 40}) {
        PoTextList distinct;
        DistinctIndex index;
        for (int i = 0; i < count; ++i) {
            index.push(distinct, std::to_string(i));
            index.push(distinct, note);
            // The same text in another allocation is a duplicate too, because texts are compared
            // by content. The list therefore holds the count numbers plus one note, 4 for a count
            // of 3, and the object pushed first is the one kept.
            index.push(distinct, std::make_shared<const std::string>(long_text));
        }
        EXPECT_EQ(distinct.size(), static_cast<std::size_t>(count) + 1) << count;
        EXPECT_EQ((*std::next(distinct.begin())).data(), note->data()) << count;
    }
}

TEST(PoTextHelpers, HeaderFieldsSplitAtTheFirstColon) {
    std::vector<std::pair<std::string, std::string>> fields;
    // A line without a colon gives no field, while one that starts with a colon gives an empty
    // key. Later colons belong to the value. Here no-break spaces are trimmed from the key, unlike
    // in flags.
    for (const auto& [key, value] : split_header_fields("A: 1\r\nno colon\n\n : empty key\nX-Generator: Tool 1.2: beta\n"
                                                        "B:\n\xC2\xA0 C \xC2\xA0:\t3 ")) {
        fields.emplace_back(key, value);
    }
    EXPECT_EQ(fields, (std::vector<std::pair<std::string, std::string>>{
                          {"A", "1"}, {"", "empty key"}, {"X-Generator", "Tool 1.2: beta"}, {"B", ""}, {"C", "3"}}));
}

TEST(PoTextHelpers, NpluralsFromTheFirstPluralFormsField) {
    // Within one value an unreadable number is passed over for the next nplurals, so "nplurals=x;
    // nplurals=4" gives 4. The last literal is written in two parts because the hex escape would
    // otherwise take in the digit 7.
    const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
        {"plural=(n != 1); nplurals=2;", 2u}, {"nplurals = 3", 3u},      {"nplurals=x; nplurals=4", 4u},
        {"nplurals=0", 0u},                   {"nplurals=+5;", 5u},       {"Nplurals=2", std::nullopt},
        {"nplurals:2", std::nullopt},         {"nplurals=-1", std::nullopt}, {"", std::nullopt},
        {"nplurals=4294967296", std::nullopt}, {"nplurals\xC2\xA0=\xC2\xA0" "7\xC2\xA0", 7u},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value);
        // The second field would give 9, so an empty result shows that a first field without a
        // number is not made up for by a later one.
        EXPECT_EQ(parse_nplurals({{"Plural-Forms", value}, {"Plural-Forms", "nplurals=9"}}), expected);
    }
    EXPECT_EQ(parse_nplurals({{"plural-forms", "nplurals=2"}}), std::nullopt);
}

TEST(PoTextHelpers, MetadataJsonHasEachKeyOnceInByteOrderWithItsFirstValue) {
    // The two Language fields become one with the value "de", and the empty key sorts first. The
    // slash, byte 7F and non-ASCII text stay as they are; quotes, backslashes and control
    // characters below 0x20 are escaped. The NUL value needs its length given, or the string would
    // be empty.
    auto json = encode_po_metadata_json({{"Project-Id-Version", "p"},
                                         {"Language", "de"},
                                         {"\xC3\xA9", "\"\\/\b\t\n\f\r\x01\x1f\x7f\xE2\x82\xAC"},
                                         {"Language", "fr"},
                                         {"", std::string("\0", 1)}});
    ASSERT_TRUE(json);
    EXPECT_EQ(*json, "{\"\":\"\\u0000\",\"Language\":\"de\",\"Project-Id-Version\":\"p\","
                     "\"\xC3\xA9\":\"\\\"\\\\/\\b\\t\\n\\f\\r\\u0001\\u001f\x7f\xE2\x82\xAC\"}");
}

}  // namespace
}  // namespace zarno::po
