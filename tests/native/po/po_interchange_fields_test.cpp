/*
 * Checks the two readers that take PO data back out of interchange XML. One turns a single unit's
 * fragment into a struct of fields; the other collects props from the header of an XLIFF document
 * into a map keyed by normalised name. Fragment tests wrap their unit with fragment(), and those
 * that expect success go on through read_ok(), which unwraps the result; failure cases call the
 * reader directly and look at the start of the error text. The first test fixes the normal form of
 * a key, which the later cases rely on when they mix capitals, hyphens and underscores.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "native/xml/xml_fixture.hpp"
#include "po/po_interchange_fields.hpp"

namespace zarno::po {
namespace {

std::string fragment(std::string_view unit) { return "<zarno-fragment>" + std::string(unit) + "</zarno-fragment>"; }

// Reports a failed read as a non-fatal failure and returns empty fields, so the caller's own
// expectations still run and may fail as well. A fatal ASSERT cannot stand here, because it
// returns from the function without a value. The result is moved out, so read must not be const.
PoFragmentFields read_ok(std::string_view unit) {
    auto read = read_po_fragment_fields(fragment(unit));
    EXPECT_TRUE(read) << (read ? "" : read.error().display_text());
    return read ? std::move(*read) : PoFragmentFields();
}

TEST(PoFields, NormalizesPropertyKeysAfterTrimmingUnicodeWhiteSpace) {
    EXPECT_EQ(normalize_property_key(" X-PO-MsgId "), "x_po_msgid");
    // The leading bytes are U+2003 (em space) and the trailing ones U+00A0 (no-break space).
    // Trimming must decode UTF-8 to see them; a trim of ASCII blanks would leave both in the key.
    EXPECT_EQ(normalize_property_key("\xE2\x80\x83po-translator\xC2\xA0"), "po_translator");
    // Inside a key a space becomes an underscore as a hyphen does, but a tab stays as it is.
    EXPECT_EQ(normalize_property_key("x po\tid"), "x_po\tid");
    // Lowering covers ASCII letters alone: É keeps its case while the hyphen after it is still
    // replaced.
    EXPECT_EQ(normalize_property_key("É-x"), "É_x");
}

TEST(PoFields, NotesAreTranslatorOrExtractedCommentsOnce) {
    const PoFragmentFields fields = read_ok(
        R"(<trans-unit id="a"><note from="PO-Translator">t</note><note from="po_translator">t</note>)"
        R"(<note from="developer">t</note><note>x</note><note from="developer">x</note>)"
        R"(<context context-type="x-po-extracted-comment">x</context>)"
        R"(<context context-type="x-po-autocomment">y</context></trans-unit>)");
    // Both spellings of the translator name normalise to po_translator, so the second "t" is a
    // repeat and is dropped.
    EXPECT_EQ(fields.translator_comments, (std::vector<std::string>{"t"}));
    // The developer's "t" is missing because a text already taken as a translator comment is not
    // repeated as an extracted one. A note without "from" counts as extracted; "x" then occurs
    // three times and is kept once, and the autocomment adds "y".
    EXPECT_EQ(fields.extracted_comments, (std::vector<std::string>{"x", "y"}));
}

TEST(PoFields, PropertiesByNormalisedType) {
    const PoFragmentFields fields = read_ok(
        R"(<trans-unit id="a"><context-group><context context-type="X-PO-MSGID">first</context>)"
        R"(<context context-type="x-po-msgid">second</context><context context-type="x-context"></context>)"
        R"(<context context-type="x-po-msgid-plural">p</context><context context-type="x-po-entry-index">07</context>)"
        R"(<context context-type="x-po-flags">fuzzy, ,c-format</context><context context-type="x-po-flags">fuzzy,fuzzy</context>)"
        R"(<context context-type="x-po-references">a.c:10, b.c</context>)"
        R"(<context context-type="x-po-previous"></context><context context-type="x-po-previous">a&#10;</context>)"
        R"(<context context-type="x-po-previous">b&#13;&#10;c</context>)"
        R"(<context context-type="x_zarno_unit_id">id</context><context context-type="x-po-metadata-json">{}</context>)"
        R"(<context context-type="x-po-unknown">z</context></context-group></trans-unit>)");
    // When a single-valued field occurs twice the later one wins: "first" is replaced by "second",
    // although the two types are written in different case.
    EXPECT_EQ(fields.msgid, "second");
    EXPECT_EQ(fields.msgctxt, "");
    EXPECT_EQ(fields.msgid_plural, "p");
    // The entry index stays text, so its leading zero survives; the plural index, in contrast, is
    // parsed to a number.
    EXPECT_EQ(fields.entry_index, "07");
    // List fields add up over repeated elements. "fuzzy, ,c-format" gives two flags, as the blank
    // piece between the commas is dropped, and "fuzzy,fuzzy" adds two more: unlike comments, flags
    // keep their duplicates.
    EXPECT_EQ(fields.flag_list, (std::vector<std::string>{"fuzzy", "c-format", "fuzzy", "fuzzy"}));
    // Cut as gettext cuts a "#," line: a no-break space belongs to its flag.
    EXPECT_EQ(read_ok(R"(<trans-unit id="a"><context context-type="x-po-flags">c-format no-wrap,)"
                      "\xC2\xA0" R"(fuzzy</context></trans-unit>)")
                  .flag_list,
              (std::vector<std::string>{"c-format", "no-wrap", "\xC2\xA0" "fuzzy"}));
    // The comma and the space both separate references. The part after the colon becomes the line,
    // "10", and a reference without a colon gets an empty line.
    EXPECT_EQ(fields.reference_list, (std::vector<PoReference>{{"a.c", "10"}, {"b.c", ""}}));
    // Text is cut at LF and at CR LF. An empty element adds no line, and the line feed that ends
    // "a" does not open an empty one, so three elements give exactly a, b and c.
    EXPECT_EQ(fields.previous_lines, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(fields.unit_id, "id");
    EXPECT_EQ(fields.metadata_json, "{}");
    EXPECT_FALSE(fields.plural_index);
    EXPECT_FALSE(fields.is_domain_header);
}

TEST(PoFields, PluralIndexAndDomainHeader) {
    struct Case {
        std::string_view unit;
        std::optional<std::uint32_t> index;
        bool domain_header;
    };
    // A leading plus is accepted, but a leading space is not, and text that is no number leaves
    // the index unset instead of failing the read. For the domain header, prefixes on the element
    // and on restype are ignored; the element must be a trans-unit, and the restype value is
    // compared with its case, unlike a property key.
    const Case cases[] = {
        {R"(<trans-unit><context context-type="x-po-plural-index">2</context></trans-unit>)", 2, false},
        {R"(<trans-unit><context context-type="x-po-plural-index">+3</context></trans-unit>)", 3, false},
        {R"(<trans-unit><context context-type="x-po-plural-index"> 2</context></trans-unit>)", std::nullopt, false},
        {R"(<trans-unit><context context-type="x-po-plural-index">two</context></trans-unit>)", std::nullopt, false},
        {R"(<x:trans-unit xmlns:x="u" x:restype="x-gettext-domain-header"/>)", std::nullopt, true},
        {R"(<unit restype="x-gettext-domain-header"><segment/></unit>)", std::nullopt, false},
        {R"(<trans-unit restype="X-gettext-domain-header"/>)", std::nullopt, false},
    };
    for (const Case& c : cases) {
        const PoFragmentFields fields = read_ok(c.unit);
        EXPECT_EQ(fields.plural_index, c.index) << c.unit;
        EXPECT_EQ(fields.is_domain_header, c.domain_header) << c.unit;
    }
}

TEST(PoFields, PropTypeAttributesAndNesting) {
    // The fragment reader takes "type" before "prop-type"; nested fields are not separated.
    const PoFragmentFields fields = read_ok(
        R"(<tu><prop type="x-po-msgid" prop-type="x-po-msgctxt">m</prop>)"
        R"(<prop prop-type="x-po-msgctxt">c</prop><note from="developer">a<b>b</b>c</note>)"
        R"(<prop type="x-po-extracted-comment">e</prop></tu>)");
    // The first prop names two fields. Its "m" lands in msgid through type, and the msgctxt
    // expected next comes from the second prop, which has prop-type alone.
    EXPECT_EQ(fields.msgid, "m");
    EXPECT_EQ(fields.msgctxt, "c");
    // Text inside a nested element belongs to the field around it, so a, b and c join without a
    // gap.
    EXPECT_EQ(fields.extracted_comments, (std::vector<std::string>{"abc", "e"}));
    // An empty-element field has empty text, as the reader's fragments write empty elements.
    const PoFragmentFields empty = read_ok(R"(<tu><prop type="x-po-msgctxt"/><note from="po-translator"/></tu>)");
    EXPECT_EQ(empty.msgctxt, "");
    // An empty note is kept as one empty comment, not skipped, which is why the list has one
    // element here.
    EXPECT_EQ(empty.translator_comments, (std::vector<std::string>{""}));
}

TEST(PoFields, ReferencesAndCharactersRules) {
    // message is a prefix, compared with starts_with, so a row can leave out the detail that
    // follows it, such as the parser's own words after "invalid XML: ".
    struct Case {
        std::string_view unit;
        std::string_view message;
    };
    // A reference to U+0000 fails as a reference, while &#1; resolves and is refused as field
    // content, just like the raw character in text or CDATA. Unknown entities and bytes that are
    // not UTF-8 fail outside a field too, as the rows without a note around the bad text show.
    const Case cases[] = {
        {R"(<tu><note>&#x41;&#0;</note></tu>)", "invalid XML character reference: "},
        {R"(<tu><note>&nbsp;</note></tu>)", "unresolved XML entity reference: &nbsp;"},
        {R"(<tu>&nbsp;<note>a</note></tu>)", "unresolved XML entity reference: &nbsp;"},
        {R"(<tu><note>a&#1;</note></tu>)", "interchange PO field contains U+0001"},
        {"<tu><note>\x1F</note></tu>", "interchange PO field contains U+001F"},
        {R"(<tu><note>a<![CDATA[b)" "\x01" R"(]]></note></tu>)", "interchange PO field contains U+0001"},
        {"<tu><note>\xFF</note></tu>", "cannot decode interchange text: cannot decode input using UTF-8"},
        {"<tu><note><![CDATA[\xFF]]></note></tu>", "cannot decode interchange CDATA: cannot decode input using UTF-8"},
        {"<tu>\xFF</tu>", "cannot decode interchange text: cannot decode input using UTF-8"},
        {R"(<tu><note from="a&#1;">x</note></tu>)", "XML attribute value contains character U+0001"},
        {R"(<tu><note>x</tu>)", "invalid XML: "},
    };
    for (const Case& c : cases) {
        auto read = read_po_fragment_fields(fragment(c.unit));
        // Fatal, because error() may be asked for only when the read failed.
        ASSERT_FALSE(read) << c.unit;
        EXPECT_TRUE(read.error().display_text().starts_with(c.message)) << read.error().display_text();
    }
    // Outside a field, a forbidden character from a reference or in text is no error.
    EXPECT_TRUE(read_po_fragment_fields(fragment(R"(<tu>&#1;<note>&#x41;</note></tu>)")));
    EXPECT_TRUE(read_po_fragment_fields(fragment("<tu>\x01</tu>")));
    EXPECT_EQ(read_ok(R"(<tu><note>&#x41;&lt;</note></tu>)").extracted_comments, (std::vector<std::string>{"A<"}));
    // An element still open at the end is dropped.
    auto open = read_po_fragment_fields("<tu><note>x");
    // The text bypasses fragment(), whose closing tag would not match the open note. Input that
    // simply ends is accepted, whereas the last row above, with a wrong closing tag, is an error.
    ASSERT_TRUE(open);
    EXPECT_TRUE(open->extracted_comments.empty());
}

TEST(PoFields, ManyDuplicateCommentsStayLinear) {
    std::string unit = "<tu>";
    // The second half repeats the first: i = 20000 gives "n0" again. Comparing each note with the
    // kept ones one by one would take about 400 million string comparisons, so looking up
    // duplicates has to stay cheap.
    for (int i = 0; i < 40000; ++i) unit += "<note>n" + std::to_string(i % 20000) + "</note>";
    unit += "</tu>";
    const PoFragmentFields fields = read_ok(unit);
    // Fatal, since back() on an empty list is undefined.
    ASSERT_EQ(fields.extracted_comments.size(), 20000u);
    EXPECT_EQ(fields.extracted_comments.back(), "n19999");
}

// ---- the XLIFF header pass ----------------------------------------------------------

io::InterchangeResult<XliffHeaderProps> header_of(std::string_view text) {
    return read_po_xliff_header(xml::fixture::sliced(text, 7));
}

TEST(PoXliffHeader, PropsBeforeTheFirstUnit) {
    auto props = header_of(
        R"(<?xml version="1.0"?><xliff><file><header><prop-group>)"
        R"(<prop prop-type="x-po-metadata-json" type="other">{"a":"b"}</prop>)"
        R"(<prop type="X-PO-Header-Flags">f&#10;g</prop><prop prop-type="x-po-header-flags">h</prop>)"
        R"(<prop prop-type="unrelated">u</prop><prop prop-type="x-po-header-previous"/>)"
        R"(</prop-group></header><body><trans-unit id="1"><prop prop-type="po-metadata-json">no</prop>)"
        R"(</trans-unit></body></file></xliff>)");
    ASSERT_TRUE(props) << props.error().display_text();
    // Five props stand in the header, but two keys come back: the unrelated one and the empty
    // x-po-header-previous are left out, and the two header-flags props share a key. The prop
    // inside the trans-unit would show up here if the pass read on.
    EXPECT_EQ(props->size(), 2u);
    // The value arrives although the same element also has type="other", so a type that means
    // nothing does not hide the prop-type.
    EXPECT_EQ(props->at("x_po_metadata_json"), R"({"a":"b"})");
    // The later prop replaces "f" and "g" whole; values under one key are not joined.
    EXPECT_EQ(props->at("x_po_header_flags"), "h");

    auto none = header_of(R"(<xliff><file><body><trans-unit id="1"><prop prop-type="x-po-header-flags">x</prop>)"
                          R"(</trans-unit></body></file></xliff>)");
    ASSERT_TRUE(none);
    // A document without a header is no error and gives an empty map; the unit's own prop has a
    // header name but is not taken for one.
    EXPECT_TRUE(none->empty());
    // The header pass reads no further than the first unit, so what follows never matters.
    EXPECT_TRUE(header_of(R"(<xliff><file><body><trans-unit id="1">&bad;</trans-unit></body><</xliff>)"));
}

TEST(PoXliffHeader, Failures) {
    // text owns its characters because two rows, the deep nesting and the long comment, are built
    // at run time.
    struct Case {
        std::string text;
        std::string_view message;
    };
    // The root and 256 groups make 257 open elements, one past the limit of 256.
    std::string deep = "<xliff>";
    for (int i = 0; i < 256; ++i) deep += "<g>";
    // The U+0002 row has a type that is not kept, so characters are checked in unrelated props
    // too. The last row is an unfinished comment longer than 64 MiB, which has to be refused while
    // it is being read.
    const Case cases[] = {
        {R"(<xliff><header><prop type="x-po-header-flags">&#1;</prop></header></xliff>)",
         "interchange PO field contains U+0001"},
        {R"(<xliff><header><prop type="other">a)" "\x02" R"(</prop></header></xliff>)",
         "interchange PO field contains U+0002"},
        {"<xliff><header><prop type=\"x\">\xFF</prop></header></xliff>", "cannot decode XLIFF header text: "},
        {"<xliff><header><prop type=\"x\"><![CDATA[\xFF]]></prop></header></xliff>", "cannot decode XLIFF header CDATA: "},
        {R"(<xliff><header><prop type="x">&foo;</prop></header></xliff>)", "unresolved XML entity reference: &foo;"},
        {deep, "XML nesting exceeds 256 elements"},
        {"<xliff><!-- " + std::string(64 * 1024 * 1024 + 10, 'c') + " -->", "invalid XML: XML event or translation unit exceeds 64 MiB"},
    };
    for (const Case& c : cases) {
        auto props = header_of(c.text);
        // Prints the expected message, not the input, which is over 64 MiB long in one row.
        ASSERT_FALSE(props) << c.message;
        EXPECT_TRUE(props.error().display_text().starts_with(c.message)) << props.error().display_text();
    }
    // 255 nested groups and the root are allowed.
    std::string allowed = "<xliff>";
    for (int i = 0; i < 255; ++i) allowed += "<g>";
    EXPECT_TRUE(header_of(allowed));
}

TEST(PoXliffHeader, AKeptPropPast64MiBFails) {
    const std::string piece(1 << 20, 'p');
    std::string text = R"(<xliff><header><prop type="x-po-header-previous">)";
    // 64 pieces of 1 MiB reach 64 MiB exactly, and the 64 resolved ampersands take the value 64
    // bytes past it. That the same text passes under another name below shows that the limit met
    // here is the one on the collected property, not the one on a single XML event.
    for (int i = 0; i < 64; ++i) text += piece + "&amp;";
    auto props = read_po_xliff_header(xml::fixture::sliced(text, 1 << 16));
    ASSERT_FALSE(props);
    EXPECT_EQ(props.error().display_text(), "XLIFF header property exceeds 64 MiB");
    // The same text in a prop that is not kept passes.
    text.replace(text.find("x-po-header-previous"), 20, "x-po-some-other-prop");
    // The names are both 20 characters long, so the input keeps its size and differs in nothing
    // but whether the prop is kept.
    EXPECT_TRUE(read_po_xliff_header(xml::fixture::sliced(text, 1 << 16)));
}

}  // namespace
}  // namespace zarno::po
