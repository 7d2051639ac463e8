/*
 * Checks both directions between a PO header and the string extensions of a document. The first
 * tests give JSON text to the metadata decoder and compare the pairs or the error text. The next
 * build a header from an extension map and an optional target locale, and the last fold a header
 * unit back into such a map. Both directions meet in the po_metadata_json value: its pairs become
 * header fields on the way out, and the text of a header unit is turned into that value on the way
 * in. No state is shared between tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "po/po_export_header.hpp"
#include "po/po_header.hpp"

namespace zarno::po {
namespace {

using Fields = std::vector<HeaderField>;

// For input that must be refused. If the decoder accepts it, the check is recorded as failed and
// an empty string is returned, so error() is not called on a success and the caller's comparison
// still runs.
std::string decode_error(std::string_view text) {
    auto decoded = decode_po_metadata_json(text);
    EXPECT_FALSE(decoded) << text;
    return decoded ? std::string() : decoded.error().display_text();
}

// Of two equal keys the last value wins: b is 2, then 3, and comes out once as 3. Order goes by
// bytes, not by alphabet, so Z (0x5A) precedes z (0x7A), and é, which starts with 0xC3, follows
// both.
TEST(PoMetadataJson, AnObjectOfStringsGivesItsPairsInKeyByteOrder) {
    const std::pair<std::string, Fields> cases[] = {
        {R"({"b":"2","a":"1","b":"3"})", {{"a", "1"}, {"b", "3"}}},
        {" \t\r\n{}\n ", {}},
        {R"({"é":"1","z":"2","Z":"3","":"e"})", {{"", "e"}, {"Z", "3"}, {"z", "2"}, {"é", "1"}}},
        {R"({"k\u0000":"\"\n\ud83d\ude00"})", {{std::string("k\0", 2), "\"\n😀"}}},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        auto decoded = decode_po_metadata_json(text);
        // Stops this test before the dereference below, which needs a decoded value.
        ASSERT_TRUE(decoded) << decoded.error().display_text();
        EXPECT_EQ(*decoded, expected);
    }
}

TEST(PoMetadataJson, StopsAtTheFirstValueThatIsNoStringMemberOfTheRoot) {
    const std::pair<std::string, std::string> cases[] = {
        {"[]", "expected an object, found an array"},
        {R"("x")", "expected an object, found a string"},
        {"1", "expected an object, found a number"},
        {"null", "expected an object, found null"},
        {R"({"a":"b","c":1})", "expected a string value, found a number"},
        {R"({"a":-1.5})", "expected a string value, found a number"},
        // A later duplicate does not excuse a value that was no string.
        {R"({"a":1,"a":"b"})", "expected a string value, found a number"},
        {R"({"a":true})", "expected a string value, found a boolean"},
        {R"({"a":null})", "expected a string value, found null"},
        {R"({"a":{"b":"c"}})", "expected a string value, found an object"},
        {R"({"a":["x"]})", "expected a string value, found an array"},
    };
    for (const auto& [text, description] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(decode_error(text), "invalid PO metadata JSON: " + description);
    }
    // Deep nesting is refused at its first bracket, nothing built.
    EXPECT_EQ(decode_error(std::string(1 << 20, '[')), "invalid PO metadata JSON: expected an object, found an array");
    // 1 << 20 is 1,048,576 open brackets, none of them closed. Reading to the end would give a
    // syntax error, so this message shows that the value's type is reported first.
    EXPECT_EQ(decode_error("{\"a\":" + std::string(1 << 20, '[')),
              "invalid PO metadata JSON: expected a string value, found an array");
}

TEST(PoMetadataJson, SyntaxErrorsCarryTheParsersDescription) {
    for (const std::string text : {"", "   ", "{", R"({"a":"b"} x)", R"({"a":"b",})", R"({"a":"\ud800"})", "{'a':'b'}"}) {
        SCOPED_TRACE(text);
        const std::string error = decode_error(text);
        // Only the start is compared, since the error number and the position differ from input to
        // input.
        EXPECT_TRUE(error.starts_with("invalid PO metadata JSON: [json.exception.parse_error.")) << error;
    }
    // One message is compared whole. The part after the prefix is the JSON library's own wording,
    // so a library that words it differently fails here and not in the decoder.
    EXPECT_EQ(decode_error(""),
              "invalid PO metadata JSON: [json.exception.parse_error.101] parse error at line 1, column 1: syntax error "
              "while parsing value - unexpected end of input; expected '[', '{', or a literal");
}

// A key given twice keeps its last value, because insert_or_assign overwrites.
ExtensionMap extensions_of(std::initializer_list<std::pair<const char*, std::string>> pairs) {
    ExtensionMap map;
    for (const auto& [key, value] : pairs) map.insert_or_assign(key, value);
    return map;
}

TEST(PoExportHeader, StandardFieldsAreUpsertedInTheirOrder) {
    struct Case {
        const char* name;
        ExtensionMap extensions;
        std::optional<std::string> target_locale;
        Fields expected;
    };
    // The order in which missing fields are appended; Language comes after these two, and only
    // when there is a target locale.
    const Fields standard = {{"Content-Type", "text/plain; charset=UTF-8"}, {"Content-Transfer-Encoding", "8bit"}};
    // Decoding sorts the keys, so Content-Type comes before Language although the text has them
    // the other way round. With "de" given, both are replaced where they stand and only
    // Content-Transfer-Encoding is appended.
    const std::string latin = R"({"Language":"fr","Content-Type":"text/plain; charset=ISO-8859-1"})";
    // In the last case the alternate key holds text that is not JSON. Success there shows that the
    // alternate is not decoded when the first key is present.
    const Case cases[] = {
        {"nothing", {}, std::nullopt, standard},
        {"target locale", {}, "de", {standard[0], standard[1], {"Language", "de"}}},
        {"kept in place, replaced",
         extensions_of({{"po_metadata_json", latin}}),
         "de",
         {{"Content-Type", "text/plain; charset=UTF-8"}, {"Language", "de"}, {"Content-Transfer-Encoding", "8bit"}}},
        {"language kept without a target locale",
         extensions_of({{"po_metadata_json", latin}}),
         std::nullopt,
         {{"Content-Type", "text/plain; charset=UTF-8"}, {"Language", "fr"}, {"Content-Transfer-Encoding", "8bit"}}},
        {"alternate key",
         extensions_of({{"property.x_po_metadata_json", R"({"X":"1"})"}}),
         std::nullopt,
         {{"X", "1"}, standard[0], standard[1]}},
        {"first key before the alternate",
         extensions_of({{"po_metadata_json", R"({"A":"1"})"}, {"property.x_po_metadata_json", "not json"}}),
         std::nullopt,
         {{"A", "1"}, standard[0], standard[1]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto header = po_header_from_extensions(c.extensions, c.target_locale);
        ASSERT_TRUE(header) << header.error().display_text();
        EXPECT_EQ(header->header_fields, c.expected);
    }
}

TEST(PoExportHeader, BadMetadataFailsWithTheExtensionMessage) {
    for (const char* text : {"", R"({"a":1})", "[]"}) {
        SCOPED_TRACE(text);
        auto header = po_header_from_extensions(extensions_of({{"po_metadata_json", text}}), std::nullopt);
        ASSERT_FALSE(header);
        EXPECT_EQ(header.error().kind(), io::InterchangeError::Kind::Message);
        EXPECT_TRUE(header.error().display_text().starts_with("invalid po_metadata_json extension: "));
    }
    // The loop has shown that this same text is refused, so error() can be read at once. The
    // description is the decoder's, but the prefix names the extension in place of "invalid PO
    // metadata JSON".
    auto header = po_header_from_extensions(extensions_of({{"po_metadata_json", R"({"a":1})"}}), std::nullopt);
    EXPECT_EQ(header.error().display_text(), "invalid po_metadata_json extension: expected a string value, found a number");
}

// Each list is looked up under its po_header_ key first and then under the property.x_ one. A
// carriage return is kept as part of its line, so "x\r\ny" gives "x\r" and "y".
TEST(PoExportHeader, CommentFlagAndPreviousListsSplitAtLineFeedsOnly) {
    const ExtensionMap extensions = extensions_of({
        {"po_header_translator_comments", "a\n"},
        {"property.x_po_header_extracted_comments", "x\r\ny"},
        {"po_header_flags", "fuzzy"},
        {"po_header_previous", ""},
        {"property.x_po_header_previous", "ignored"},
    });
    auto header = po_header_from_extensions(extensions, std::nullopt);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->translator_comments, (std::vector<std::string>{"a", ""}));
    EXPECT_EQ(header->extracted_comments, (std::vector<std::string>{"x\r", "y"}));
    EXPECT_EQ(header->flag_list, (std::vector<std::string>{"fuzzy"}));
    EXPECT_EQ(header->previous_lines, (std::vector<std::string>{""}));
    // With neither key present the result is an empty list, not a list of one empty line.
    EXPECT_EQ(extension_value_lines(extensions, "absent", "also absent"), std::vector<std::string>{});
}

// Keys are compared by exact bytes: "A" does not match "a" and is appended at the end, while the
// second "a" keeps its 3.
TEST(PoExportHeader, UpsertPairReplacesTheFirstEqualKeyOnly) {
    Fields pairs = {{"a", "1"}, {"b", "2"}, {"a", "3"}};
    upsert_pair(pairs, "a", "x");
    upsert_pair(pairs, "A", "y");
    EXPECT_EQ(pairs, (Fields{{"a", "x"}, {"b", "2"}, {"a", "3"}, {"A", "y"}}));
}

// A null kind leaves po_comment_kind out. The fold below puts such a comment among the extracted
// ones, and those of kind "translator" among the translator comments.
UnitComment comment(std::string text, const char* kind) {
    UnitComment made;
    made.context = std::move(text);
    if (kind != nullptr) made.extensions.append("po_comment_kind", kind);
    return made;
}

TEST(PoExportHeader, HeaderUnitsFoldIntoTheExtensions) {
    UnitData unit;
    unit.extensions.append("other", "x");
    unit.extensions.append("xliff_restype", "x-gettext-domain-header");
    EXPECT_TRUE(is_po_header_unit(unit.extensions));
    // The value must match exactly: one trailing space makes it an ordinary unit.
    EXPECT_FALSE(is_po_header_unit(ExtensionList{{{"xliff_restype", "x-gettext-domain-header "}}}));

    unit.source = "Ignored: source";
    // The target is read and the source ignored. "no colon" gives no pair, and the spaces around "
    // Language : fr " are trimmed before its key is compared with the earlier one.
    unit.target = "Project-Id-Version: X\nLanguage: de\nno colon\n Language : fr \n";
    unit.comments = {comment("first", "translator"), comment("second", "translator"), comment("e", nullptr)};
    ExtensionMap extensions = extensions_of({{"po_metadata_json", R"({"Old":"1"})"},
                                             {"po_header_translator_comments", "earlier"}});
    // Metadata is replaced whole, so "Old" is gone afterwards, but comments are added after the
    // line "earlier" that was already there.
    ASSERT_TRUE(header_unit_to_extensions(extensions, unit));
    // Language given twice keeps its first value, as gettext reads it.
    EXPECT_EQ(extensions, extensions_of({{"po_metadata_json", R"({"Language":"de","Project-Id-Version":"X"})"},
                                         {"po_header_translator_comments", "earlier\nfirst\nsecond"},
                                         {"po_header_extracted_comments", "e"}}));

    // Without a target the source holds the header; no pair leaves the
    // metadata as it was.
    UnitData plain;
    plain.source = "no pairs here";
    plain.comments = {comment("a", "translator"), comment("b", "translator")};
    ExtensionMap kept = extensions_of({{"po_metadata_json", R"({"Old":"1"})"}});
    ASSERT_TRUE(header_unit_to_extensions(kept, plain));
    EXPECT_EQ(kept, extensions_of({{"po_metadata_json", R"({"Old":"1"})"}, {"po_header_translator_comments", "a\nb"}}));
    // One pair is enough to replace the metadata: {"Old":"1"} becomes {"K":"v"} and is not merged
    // with it.
    plain.source = "K: v";
    ASSERT_TRUE(header_unit_to_extensions(kept, plain));
    EXPECT_EQ(kept.at("po_metadata_json"), R"({"K":"v"})");
}

}  // namespace
}  // namespace zarno::po
