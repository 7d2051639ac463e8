// Unit capture: identifiers, texts, targets, status, metadata, semantic
// data and raw fragments of XLIFF 1.2, XLIFF 2 and TMX units, the plural
// families, and the places where capture keeps to the unit's own children.

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "interchange/raw_fragment.hpp"
#include "xml/xml_reference.hpp"
#include "native/interchange/interchange_fixture.hpp"

namespace zarno::interchange {
namespace {

using namespace testing;
using Strings = std::vector<std::string>;

Strings read_lines(const std::string& document, ReadOptions options = {}) {
    const Reading reading = read_all(document, options);
    EXPECT_FALSE(reading.error) << *reading.error;
    return lines(reading);
}

TEST(InterchangeCapture, XliffUnitsByMode) {
    struct Case {
        std::string body;
        std::string file_attributes;
        InterchangeMode mode;
        std::string line;
    };
    const std::string plain = "<trans-unit id=\"a\"><source>Hello</source><target>Hallo</target></trans-unit>";
    const std::string inline_tag = "<trans-unit id=\"a\"><source>Hi <g id=\"1\">x</g></source></trans-unit>";
    const std::string note = "<trans-unit id=\"a\"><source>s</source><note>n</note></trans-unit>";
    const std::string state = "<trans-unit id=\"a\"><source>s</source><target state=\"translated\">t</target></trans-unit>";
    const std::string attributes = "<trans-unit id=\"a\" resname=\"r\"><source>s</source></trans-unit>";
    const std::string space = "<trans-unit id=\"a\" xml:space=\"preserve\"><source xmlns:x=\"u\">s</source></trans-unit>";
    const Case cases[] = {
        {plain, "target-language=\"de\"", InterchangeMode::Full, "a|Hello|-|de=Hallo|unknown|plain"},
        {plain, "", InterchangeMode::Full, "a|Hello|Hallo||unknown|plain"},
        {inline_tag, "", InterchangeMode::Full, "a|Hi x|-||unknown|semantic"},
        {inline_tag, "", InterchangeMode::Text, "a|Hi x|-||unknown|semantic"},
        {note, "", InterchangeMode::Full, "a|s|-||unknown|semantic"},
        {note, "", InterchangeMode::Text, "a|s|-||unknown|plain"},
        {note, "", InterchangeMode::TextStatus, "a|s|-||unknown|plain"},
        {state, "", InterchangeMode::Full, "a|s|t||translated|plain"},
        {state, "", InterchangeMode::Text, "a|s|t||unknown|plain"},
        {state, "", InterchangeMode::TextStatus, "a|s|t||translated|plain"},
        {attributes, "", InterchangeMode::Full, "a|s|-||unknown|semantic"},
        {attributes, "", InterchangeMode::TextStatus, "a|s|-||unknown|plain"},
        {space, "", InterchangeMode::Full, "a|s|-||unknown|plain"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_lines(xliff12(c.body, c.file_attributes), ReadOptions{.mode = c.mode}), Strings{c.line})
            << c.body << " mode " << static_cast<int>(c.mode);
    }
}

TEST(InterchangeCapture, XliffMetadataAndFragment) {
    const Reading reading = read_all(
        "<xliff version=\"1.2\" xmlns=\"urn:x\" xmlns:p=\"urn:&quot;p\"><file original=\"o.txt\" datatype=\"plaintext\">"
        "<body xmlns:p=\"urn:q\"><trans-unit id=\"a\" xml:space=\"preserve\"><source>x<p:b/></source></trans-unit>"
        "</body></file></xliff>");
    ASSERT_EQ(reading.units.size(), 1u);
    const InterchangeUnit& unit = reading.units[0];
    EXPECT_EQ(meta(unit, "unit_id"), "a");
    EXPECT_EQ(meta(unit, "resource"), "o.txt");
    EXPECT_EQ(meta(unit, "resource_index"), "0");
    EXPECT_EQ(meta(unit, "data_type"), "plaintext");
    EXPECT_EQ(meta(unit, "space"), "preserve");
    EXPECT_EQ(unit.metadata.size(), 5u);
    // The ancestors' declarations, a later one replacing an earlier one of the same name.
    EXPECT_EQ(unit.raw, "<zarno-fragment xmlns=\"urn:x\" xmlns:p=\"urn:q\"><trans-unit id=\"a\" xml:space=\"preserve\">"
                        "<source>x<p:b/></source></trans-unit></zarno-fragment>");
    ASSERT_TRUE(unit.data);
    EXPECT_EQ(unit.data->source, "x");
}

TEST(InterchangeCapture, FragmentEscapesWhatAReaderWouldChange) {
    // CR in text and TAB, LF, CR in attribute values come back as references,
    // so that reading the fragment again gives the same characters.
    const Reading reading = read_all(xliff12(
        "<trans-unit id=\"a\"><source>a&#13;b &lt;&amp;&gt; '\"</source><target x=\"1&#10;2&#9;3&#13;&quot;'&lt;\">"
        "t</target></trans-unit>", ""));
    ASSERT_EQ(reading.units.size(), 1u);
    const InterchangeUnit& unit = reading.units[0];
    EXPECT_EQ(unit.source, "a\rb <&> '\"");
    ASSERT_TRUE(unit.raw);
    EXPECT_EQ(*unit.raw,
              "<zarno-fragment xmlns=\"urn:oasis:names:tc:xliff:document:1.2\"><trans-unit id=\"a\"><source>"
              "a&#13;b &lt;&amp;&gt; &apos;&quot;</source><target x=\"1&#10;2&#9;3&#13;&quot;&apos;&lt;\">t</target>"
              "</trans-unit></zarno-fragment>");
    EXPECT_EQ(unit.raw->capacity(), unit.raw->size());  // written into exactly its size
}

TEST(InterchangeCapture, FragmentSizeIsWhatIsWritten) {
    RetainedContext context;
    // A document read by hand, keeping the unit open to measure it.
    const std::string document = "<r xmlns=\"u&#9;\" xmlns:a=\"b\"><body><u k=\"&#13;&#10;\">&#13;<e/>x&amp;y<![CDATA[<]]></u></body></r>";
    xml::Tokenizer tokenizer(xml::fixture::sliced(document));
    for (;;) {
        auto event = tokenizer.next();
        ASSERT_TRUE(event);
        if (event->kind == xml::EventKind::StartTag || event->kind == xml::EventKind::EmptyTag) {
            ASSERT_TRUE(context.decode_element_attributes(*event, tokenizer.decoder()));
            if (event->kind == xml::EventKind::EmptyTag) context.handle_end_element();
        } else if (event->kind == xml::EventKind::Text || event->kind == xml::EventKind::Cdata) {
            ASSERT_TRUE(context.retain_context_text(event->content));
        } else if (event->kind == xml::EventKind::Reference) {
            auto resolved = xml::resolve_reference(event->name);
            ASSERT_TRUE(resolved);
            ASSERT_TRUE(context.retain_context_text(resolved->view()));
        } else if (event->kind == xml::EventKind::EndTag) {
            if (event->name == "u") break;
            context.handle_end_element();
        }
    }
    const RetainedElement unit = context.complete_innermost();
    const NamespaceScope& declarations = context.open_declarations();
    const std::uint64_t declarations_size = fragment_declarations_size(declarations);
    auto fragment = build_raw_fragment(declarations, declarations_size, unit);
    ASSERT_TRUE(fragment);
    EXPECT_EQ(fragment->size(), raw_fragment_size(declarations_size, unit));
    EXPECT_EQ(*fragment, "<zarno-fragment xmlns=\"u&#9;\" xmlns:a=\"b\"><u k=\"&#13;&#10;\">&#13;<e/>x&amp;y&lt;</u>"
                         "</zarno-fragment>");
    context.release_completed();
}

TEST(InterchangeCapture, FragmentOverSixtyFourMebibytes) {
    // 12 million apostrophes take 72 MB once escaped: the unit is dropped.
    const std::string document =
        xliff12("<trans-unit id=\"a\"><source>" + std::string(12'000'000, '\'') + "</source><note/></trans-unit>", "");
    EXPECT_EQ(error_of(document), "XML expanded semantic data exceeds 64 MiB");
    // Without fragments (a data view reading) nothing is serialised.
    auto reader = open_text(document);
    ASSERT_TRUE(reader);
    (*reader)->capture_raw = false;
    UnitBatch batch = read_unit_batch(**reader, 1);
    ASSERT_FALSE(batch.error);
    EXPECT_TRUE(batch.units.at(0).has_semantic_data);
    EXPECT_FALSE(batch.units.at(0).raw);
}

TEST(InterchangeCapture, AllowanceWithoutUnitData) {
    // A reading that returns no unit data checks the allowance that
    // assembly charges, and fails exactly where assembly fails: inline
    // markup with the declarations around it, serialisations kept by the
    // ancestors and by the unit, original data that markup refers to.
    const std::string uri(1 << 20, 'u');
    const std::string apostrophes(3'000'000, '\'');
    auto xs = [](int n, const std::string& attributes = "") {
        std::string out;
        for (int i = 0; i < n; ++i) out += "<x id=\"" + std::to_string(i) + "\"" + attributes + "/>";
        return out;
    };
    auto declared = [&](const std::string& body) {
        return "<xliff version=\"1.2\" xmlns:p=\"" + uri + "\"><file source-language=\"en\"><body>" + body +
               "</body></file></xliff>";
    };
    auto unit = [](const std::string& source, const std::string& rest = "") {
        return "<trans-unit id=\"a\"><source>" + source + "</source>" + rest + "</trans-unit>";
    };
    auto xliff2 = [&](int refs) {
        std::string phs;
        for (int i = 0; i < refs; ++i) phs += "<ph id=\"" + std::to_string(i) + "\" dataRef=\"d\"/>";
        return "<xliff version=\"2.0\" srcLang=\"en\"><file id=\"f\"><unit id=\"u\"><originalData><data id=\"d\">" +
               uri + "</data></originalData><segment><source>" + phs + "</source></segment></unit></file></xliff>";
    };
    auto tmx_tu = [&](const std::string& source_tuv) {
        return "<tmx version=\"1.4\" xmlns:p=\"" + uri + "\"><header srclang=\"en\"/><body><tu>" + source_tuv +
               "</tu></body></tmx>";
    };
    auto ph = [](int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += "<ph/>";
        return out;
    };
    const std::string context = "<context-group><context context-type=\"x\">" + apostrophes + "</context></context-group>";
    const std::string exceeded = "XML expanded semantic data exceeds 64 MiB";
    struct Case {
        std::string document;
        ReadOptions options;
        std::string error;
    };
    const Case cases[] = {
        {declared(unit(xs(20))), {}, ""},
        {declared(unit(xs(40))), {}, exceeded},
        {declared(unit(xs(20), "<target>" + xs(20) + "</target>")), {}, exceeded},
        {declared("<group><m>" + apostrophes + "</m>" + unit(xs(25)) + "</group>"), {}, exceeded},
        {declared("<group>" + unit(xs(25)) + "</group>"), {}, ""},
        {declared(unit(xs(25), context)), {}, exceeded},
        {xliff2(20), {}, ""},
        {xliff2(33), {}, exceeded},
        {tmx_tu("<tuv xml:lang=\"en\"><seg>" + ph(20) + "</seg></tuv>"), tmx(), ""},
        {tmx_tu("<tuv xml:lang=\"en\"><seg>" + ph(40) + "</seg></tuv>"), tmx(), exceeded},
        {tmx_tu("<tuv xml:lang=\"en\"><note>" + apostrophes + "</note><seg>" + ph(25) + "</seg></tuv>"), tmx(), exceeded},
        {tmx_tu("<tuv xml:lang=\"fr\"><note>" + apostrophes + "</note><seg>" + ph(25) + "</seg></tuv>"), tmx(), ""},
    };
    for (const Case& c : cases) {
        ReadOptions lean = c.options;
        lean.assemble = false;
        EXPECT_EQ(error_of(c.document, c.options), c.error) << &c - cases;
        EXPECT_EQ(error_of(c.document, lean), c.error) << &c - cases;
    }
}

TEST(InterchangeCapture, AncestorDataOverTheWholeFile) {
    // What assembled units take from the elements around them may pass
    // 8 MiB only within 100 times the input read so far; a text that the
    // units share counts once, a copy every time. Readings without unit data
    // build none.
    auto units = [](int n, const std::string& inside = "") {
        std::string out;
        for (int i = 0; i < n; ++i) out += "<trans-unit id=\"u" + std::to_string(i) + "\"><source>s</source>" + inside + "</trans-unit>";
        return out;
    };
    auto attributes = [](int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += " a" + std::to_string(i) + "=\"v\"";
        return out;
    };
    std::string notes;
    for (int i = 0; i < 2000; ++i) notes += "<note>n</note>";
    const std::string header = "<header><skl><internal-file>" + std::string(200'000, 'k') + "</internal-file></skl></header>";
    const std::string shared_header = "<xliff version=\"1.2\"><file source-language=\"en\">" + header + "<body>" +
                                      units(1000) + "</body></file></xliff>";
    // XLIFF 2 original data of 100 KB that every segment references: each
    // reference is a copy in the segment's tag.
    auto references = [](int n) {
        std::string segments;
        for (int i = 0; i < n; ++i) {
            segments += "<segment id=\"s" + std::to_string(i) + "\"><source>a <ph id=\"p\" dataRef=\"d\"/></source></segment>";
        }
        return "<xliff version=\"2.0\" xmlns=\"urn:oasis:names:tc:xliff:document:2.0\" srcLang=\"en\"><file id=\"f\">"
               "<unit id=\"u\"><originalData><data id=\"d\">" + std::string(100'000, 'd') + "</data></originalData>" +
               segments + "</unit></file></xliff>";
    };
    const std::string exceeded = "XML expanded ancestor data exceeds 100 times the input";
    std::string hundred_byte_notes;
    for (int i = 0; i < 10; ++i) hundred_byte_notes += "<note>" + std::string(100, 'a' + i) + "</note>";
    struct Case {
        std::string document;
        std::string error;  // with unit data; without, every case reads
        // Units that make their own copies of shared texts are charged for them.
        std::string error_with_copies;
    };
    const Case cases[] = {
        {xliff12(units(300), attributes(10'000)), exceeded, exceeded},
        {xliff12("<group id=\"g\">" + notes + units(2000) + "</group>"), exceeded, exceeded},
        {shared_header, "", exceeded},
        // Over 100 times the input, under 8 MiB.
        {xliff12(units(50), attributes(1000)), "", ""},
        // Attributes on the file and a group, a note in every unit.
        {xliff12("<group id=\"g\"" + attributes(20) + ">" + units(5000, "<note>n</note>") + "</group>", attributes(20)),
         "", ""},
        {references(200), exceeded, exceeded},
        {references(40), "", ""},
        // Twenty comments of every unit from two nested groups of ten
        // 100-byte notes, above short units: their texts count, not the
        // records around them.
        {xliff12("<group id=\"a\">" + hundred_byte_notes + "<group id=\"b\">" + hundred_byte_notes + units(1000) +
                 "</group></group>"),
         "", ""},
    };
    for (const Case& c : cases) {
        for (const bool share : {true, false}) {
            const Reading data = read_all(c.document, ReadOptions{.share = share});
            const std::string& error = share ? c.error : c.error_with_copies;
            EXPECT_EQ(data.error.value_or(""), error) << &c - cases;
            if (!error.empty()) {
                EXPECT_LT(data.units.size(), 300u) << &c - cases;
            }
        }
        EXPECT_EQ(error_of(c.document, ReadOptions{.assemble = false}), "") << &c - cases;
    }
}

TEST(InterchangeCapture, DeclarationsThatCodesRepeat) {
    // A code whose prefix an ancestor declares repeats the namespace name in
    // its attribute_data, in every unit: ancestor data like the texts
    // above, charged when unit data is built (here without fragments,
    // which charge the declarations themselves). A prefix the unit declares
    // again is its own.
    const std::string uri(100'000, 'u');
    const std::string declaration = " xmlns:p=\"" + uri + "\"";
    auto repeated = [](int n, const std::string& unit) {
        std::string out;
        for (int i = 0; i < n; ++i) out += unit;
        return out;
    };
    auto xliff = [&](const std::string& unit, int n = 200) {
        return "<xliff version=\"1.2\"" + declaration + "><file source-language=\"en\"><body>" + repeated(n, unit) +
               "</body></file></xliff>";
    };
    auto tmx = [&](const std::string& seg) {
        return "<tmx version=\"1.4\"" + declaration + "><header srclang=\"en\"/><body>" +
               repeated(200, "<tu><tuv xml:lang=\"en\"><seg>" + seg + "</seg></tuv></tu>") + "</body></tmx>";
    };
    const std::string xliff2 = "<xliff version=\"2.0\" xmlns=\"urn:oasis:names:tc:xliff:document:2.0\" srcLang=\"en\"" +
                               declaration + "><file id=\"f\"><unit id=\"u\">" +
                               repeated(200, "<segment><source>a <ph id=\"1\" p:k=\"v\"/></source></segment>") +
                               "</unit></file></xliff>";
    // 20 units of 400 codes whose prefix the root declares with a short
    // name, and each unit again with a name of 2,000 bytes: 16 MB of copies.
    const std::string own = " xmlns:p=\"" + std::string(2000, 'o') + "\"";
    const std::string codes = repeated(400, "<p:b/>");
    auto declared_again = [&](const std::string& unit) {
        return "<xliff version=\"1.2\" xmlns:p=\"a\"><file source-language=\"en\"><body>" + repeated(20, unit) +
               "</body></file></xliff>";
    };
    const std::string exceeded = "XML expanded ancestor data exceeds 100 times the input";
    struct Case {
        std::string document;
        ReadOptions options;
        std::string error;  // with unit data
    };
    const Case cases[] = {
        {xliff("<trans-unit><source>a <p:b/></source></trans-unit>"), {}, exceeded},
        {xliff("<trans-unit><source>a <x p:k=\"v\"/></source></trans-unit>"), {}, exceeded},
        // Within the bound, and a code without the prefix.
        {xliff("<trans-unit><source>a <p:b/></source></trans-unit>", 50), {}, ""},
        {xliff("<trans-unit><source>a <x/></source></trans-unit>"), {}, ""},
        // Declared again with a long name by the unit, or by a code around
        // the ones that use it.
        {declared_again("<trans-unit" + own + "><source>" + codes + "</source></trans-unit>"), {}, ""},
        {declared_again("<trans-unit><source><g" + own + ">" + codes + "</g></source></trans-unit>"), {}, ""},
        // Once that code is closed, the ancestors' name is in force again.
        {xliff("<trans-unit><source><g xmlns:p=\"v\"/><p:b/></source></trans-unit>"), {}, exceeded},
        {tmx("a <ph p:k=\"v\"/>"), testing::tmx(), exceeded},
        {tmx("a <ph/>"), testing::tmx(), ""},
        {xliff2, {}, exceeded},
    };
    for (const Case& c : cases) {
        ReadOptions options = c.options;
        options.raw = false;
        EXPECT_EQ(error_of(c.document, options), c.error) << &c - cases;
        options.assemble = false;
        EXPECT_EQ(error_of(c.document, options), "") << &c - cases;
    }
}

TEST(InterchangeCapture, FileHeaderMakesEveryUnitSemantic) {
    const std::string document =
        "<xliff><file><header><tool tool-id=\"t\"/></header><body><trans-unit id=\"a\"><source>s</source>"
        "</trans-unit></body></file><file><body><trans-unit id=\"b\"><source>s</source></trans-unit></body></file></xliff>";
    for (InterchangeMode mode : {InterchangeMode::Full, InterchangeMode::Text, InterchangeMode::TextStatus}) {
        EXPECT_EQ(read_lines(document, ReadOptions{.mode = mode}),
                  (Strings{"a|s|-||unknown|semantic", "b|s|-||unknown|plain"}));
    }
    // Group attributes beyond identifiers and languages, too.
    EXPECT_EQ(read_lines(xliff12("<group id=\"g\" resname=\"r\"><trans-unit id=\"a\"><source>s</source></trans-unit>"
                                 "</group><group id=\"h\" xmlns:q=\"u\"><trans-unit id=\"b\"><source>s</source></trans-unit></group>", ""),
                         ReadOptions{.mode = InterchangeMode::Text}),
              (Strings{"a|s|-||unknown|semantic", "b|s|-||unknown|plain"}));
}

// The header every XLIFF export writes says nothing about the units; any
// other header, or anything else the file keeps, still does.
TEST(InterchangeCapture, EmptyFileHeaderSaysNothing) {
    struct Case {
        std::string header;
        std::string line;
    };
    const Case cases[] = {
        {"<header/>", "a|s|-||unknown|plain"},
        {"<header>\n\t </header>", "a|s|-||unknown|plain"},
        {"<header> <!-- c --> <?p i?>\r\n</header>", "a|s|-||unknown|plain"},
        {"<x:header xmlns:x=\"urn:oasis:names:tc:xliff:document:1.2\"/>", "a|s|-||unknown|semantic"},
        {"<header a=\"1\"/>", "a|s|-||unknown|semantic"},
        {"<header>t</header>", "a|s|-||unknown|semantic"},
        {"<header>&#160;</header>", "a|s|-||unknown|semantic"},
        {"<header><note/></header>", "a|s|-||unknown|semantic"},
        {"<header/><header/>", "a|s|-||unknown|plain"},
        {"<header/><note>n</note>", "a|s|-||unknown|semantic"},
        {"<headers/>", "a|s|-||unknown|semantic"},
    };
    for (const Case& c : cases) {
        const std::string document = "<xliff><file>" + c.header +
                                     "<body><trans-unit id=\"a\"><source>s</source></trans-unit></body></file></xliff>";
        for (InterchangeMode mode : {InterchangeMode::Full, InterchangeMode::Text}) {
            EXPECT_EQ(read_lines(document, ReadOptions{.mode = mode}), Strings{c.line}) << c.header;
        }
    }
    // A child kept after the header and a first unit counts for the units after it.
    EXPECT_EQ(read_lines("<xliff><file><header/><body><trans-unit id=\"a\"><source>s</source></trans-unit></body>"
                         "<note>n</note><body><trans-unit id=\"b\"><source>s</source></trans-unit></body></file></xliff>"),
              (Strings{"a|s|-||unknown|plain", "b|s|-||unknown|semantic"}));
}

TEST(InterchangeCapture, XliffIdentifiers) {
    EXPECT_EQ(read_lines("<xliff><file><body><trans-unit id=\"u1\"/><trans-unit/><trans-unit/></body></file>"
                         "<file><body><trans-unit id=\"u1\"/></body></file></xliff>"),
              (Strings{"u1||-||unknown|plain", "0||-||unknown|plain", "0:0||-||unknown|plain",
                       "1:u1||-||unknown|plain"}));
}

TEST(InterchangeCapture, Xliff2SegmentsOfAUnit) {
    const std::string document =
        "<xliff version=\"2.0\" srcLang=\"en\" trgLang=\"de\"><file id=\"f\"><unit id=\"u1\"><notes><note>  n  </note>"
        "<note> </note></notes><segment id=\"s1\" state=\"translated\"><source>a</source><target>b</target></segment>"
        "<segment id=\"s2\"><source>c</source></segment><ignorable><source> </source></ignorable></unit>"
        "<unit id=\"u2\"><segment><source>d</source></segment><segment><source>e</source></segment></unit></file></xliff>";
    const Reading full = read_all(document);
    ASSERT_FALSE(full.error);
    EXPECT_EQ(lines(full), (Strings{"u1:s1|a|-|de=b|translated|semantic", "u1:s2|c|-||new|semantic",
                                    "u1| |-||new|semantic", "u2|d|-||new|plain", "0:u2|e|-||new|plain"}));
    const InterchangeUnit& first = full.units[0];
    EXPECT_EQ(meta(first, "unit_id"), "u1");
    EXPECT_EQ(meta(first, "segment_id"), "s1");
    EXPECT_EQ(meta(first, "xliff_version"), "2.0");
    EXPECT_EQ(meta(first, "resource"), "f");
    EXPECT_EQ(meta(first, "__zarno_native_xliff_unit_note.0"), "n");
    EXPECT_EQ(meta(first, "__zarno_native_xliff_unit_note.1"), "");
    EXPECT_FALSE(meta(full.units[3], "segment_id"));
    EXPECT_FALSE(meta(full.units[3], "__zarno_native_xliff_unit_note.0"));
    EXPECT_EQ(lines(read_all(document, ReadOptions{.mode = InterchangeMode::Text})),
              (Strings{"u1:s1|a|-|de=b|unknown|semantic", "u1:s2|c|-||unknown|semantic", "u1| |-||unknown|semantic",
                       "u2|d|-||unknown|plain", "0:u2|e|-||unknown|plain"}));
}

TEST(InterchangeCapture, TmxTargets) {
    const std::string document = tmx14(
        "<tu tuid=\"t\"><tuv xml:lang=\"en\"><seg>Hello</seg></tuv><tuv xml:lang=\"de\"><seg>Hallo</seg></tuv>"
        "<tuv xml:lang=\"FR\"><seg>Salut</seg></tuv></tu><tu><tuv xml:lang=\"en\"><seg>x</seg></tuv></tu><tu/>");
    const Reading open = read_all(document, tmx());
    EXPECT_EQ(lines(open), (Strings{"t|Hello|-|de=Hallo,fr=Salut|unknown|plain", "auto_0|x|-||unknown|plain",
                                    "auto_1||-||unknown|plain"}));
    EXPECT_EQ(open.header.target_locales, (Strings{"de", "fr"}));
    EXPECT_FALSE(open.header.target_locale);
    EXPECT_EQ(meta(open.units[0], "unit_id"), "t");
    EXPECT_EQ(meta(open.units[1], "unit_id"), "");
    const Reading chosen = read_all(document, tmx({.target = "fr"}));
    EXPECT_EQ(lines(chosen), (Strings{"t|Hello|Salut||unknown|plain", "auto_0|x|-||unknown|plain",
                                      "auto_1||-||unknown|plain"}));
    EXPECT_EQ(chosen.header.target_locales, Strings{"fr"});
}

// Tuv languages as written come and go across units, more of them than the
// reader keeps at hand: each is normalised and recorded as a target locale
// once, in the order first met, and every unit keeps its own.
TEST(InterchangeCapture, TmxLanguagesAcrossUnits) {
    const std::string document = tmx14(
        "<tu tuid=\"1\"><tuv xml:lang=\"en\"><seg>a</seg></tuv><tuv xml:lang=\"de\"><seg>b</seg></tuv>"
        "<tuv xml:lang=\"fr\"><seg>c</seg></tuv></tu>"
        "<tu tuid=\"2\"><tuv xml:lang=\"EN\"><seg>d</seg></tuv><tuv xml:lang=\"de_at\"><seg>e</seg></tuv>"
        "<tuv xml:lang=\"fr\"><seg>f</seg></tuv></tu>"
        "<tu tuid=\"3\"><tuv xml:lang=\"de\"><seg>g</seg></tuv><tuv xml:lang=\"en\"><seg>h</seg></tuv>"
        "<tuv xml:lang=\"pt\"><seg>i</seg></tuv><tuv xml:lang=\"de_at\"><seg>j</seg></tuv></tu>");
    const Reading reading = read_all(document, tmx());
    ASSERT_FALSE(reading.error);
    EXPECT_EQ(lines(reading), (Strings{"1|a|-|de=b,fr=c|unknown|plain", "2|d|-|de-AT=e,fr=f|unknown|plain",
                                       "3|h|-|de=g,pt=i,de-AT=j|unknown|plain"}));
    EXPECT_EQ(reading.header.target_locales, (Strings{"de", "fr", "de-AT", "pt"}));
    EXPECT_FALSE(reading.header.target_locale);
    // One target language over many units leaves it the single target.
    std::string body;
    for (int i = 0; i < 4; ++i) body += "<tu><tuv xml:lang=\"en\"><seg>s</seg></tuv><tuv xml:lang=\"de\"><seg>t</seg></tuv></tu>";
    const Reading single = read_all(tmx14(body), tmx());
    EXPECT_EQ(single.header.target_locales, Strings{"de"});
    EXPECT_EQ(single.header.target_locale, "de");
}

TEST(InterchangeCapture, TmxStatusAndSemanticData) {
    const std::string props =
        "<tu><prop type=\"x-status\"> draft </prop><prop type=\"X-Other-Status\">approved</prop>"
        "<tuv xml:lang=\"en\"><seg>s</seg></tuv></tu>";
    EXPECT_EQ(read_lines(tmx14(props), tmx()), Strings{"auto_0|s|-||approved|semantic"});
    EXPECT_EQ(read_lines(tmx14(props), tmx({.mode = InterchangeMode::TextStatus})), Strings{"auto_0|s|-||approved|plain"});
    EXPECT_EQ(read_lines(tmx14(props), tmx({.mode = InterchangeMode::Text})), Strings{"auto_0|s|-||unknown|plain"});
    // A tuv without a language is semantic data in every mode.
    for (InterchangeMode mode : {InterchangeMode::Full, InterchangeMode::Text}) {
        EXPECT_EQ(read_lines(tmx14("<tu><tuv xml:lang=\"en\"><seg>s</seg></tuv><tuv><seg>x</seg></tuv></tu>"),
                             tmx({.mode = mode})),
                  Strings{"auto_0|s|-||unknown|semantic"});
    }
    EXPECT_EQ(read_lines(tmx14("<tu creationid=\"me\"><tuv xml:lang=\"en\" changedate=\"d\"><seg>s<bpt i=\"1\"/></seg>"
                               "</tuv></tu>"),
                         tmx({.mode = InterchangeMode::Text})),
              Strings{"auto_0|s|-||unknown|semantic"});
}

// ---- the unit's own children ------------------------------------------------------

TEST(InterchangeCapture, AlternativesDoNotFeedTheUnit) {
    const std::string with_target =
        "<trans-unit id=\"a\"><source>Hello</source><target state=\"translated\">Hallo</target>"
        "<alt-trans><source>Hello</source><target state=\"final\">Servus</target></alt-trans></trans-unit>";
    const std::string without_target =
        "<trans-unit id=\"b\"><source>Hello</source><alt-trans><target state=\"final\">Servus</target></alt-trans>"
        "</trans-unit>";
    EXPECT_EQ(read_lines(xliff12(with_target + without_target, "")),
              (Strings{"a|Hello|Hallo||translated|semantic", "b|Hello|-||unknown|semantic"}));
    EXPECT_EQ(read_lines(xliff12(with_target + without_target, ""), ReadOptions{.mode = InterchangeMode::TextStatus}),
              (Strings{"a|Hello|Hallo||translated|plain", "b|Hello|-||unknown|plain"}));
}

TEST(InterchangeCapture, FirstSourceAndTargetOfAnXliffUnit) {
    EXPECT_EQ(read_lines(xliff12("<trans-unit id=\"a\"><source>One</source><source>Two</source>"
                                 "<target state=\"new\">Eins</target><target state=\"final\">Zwei</target></trans-unit>",
                                 ""),
                         ReadOptions{.mode = InterchangeMode::TextStatus}),
              Strings{"a|One|Eins||new|plain"});
}

TEST(InterchangeCapture, NestedUnitElementsBelongToTheOuterUnit) {
    EXPECT_EQ(read_lines(xliff12("<trans-unit id=\"a\"><source>s<trans-unit id=\"in\"><source>x</source></trans-unit>"
                                 "</source><target>t</target></trans-unit><trans-unit id=\"b\"/>", "")),
              (Strings{"a|sx|t||unknown|semantic", "b||-||unknown|plain"}));
    const std::string nested = tmx14(
        "<tu tuid=\"outer\"><tuv xml:lang=\"en\"><seg>Hello</seg></tuv><note><tu tuid=\"inner\">"
        "<tuv xml:lang=\"en\"><seg>Bye</seg></tuv><tuv xml:lang=\"de\"><seg>Tschüss</seg></tuv></tu></note>"
        "<tuv xml:lang=\"de\"><seg>Hallo</seg></tuv></tu><tu tuid=\"next\"/>");
    EXPECT_EQ(read_lines(nested, tmx()), (Strings{"outer|Hello|-|de=Hallo|unknown|semantic", "next||-||unknown|plain"}));
    EXPECT_EQ(read_lines(nested, tmx({.target = "de"})),
              (Strings{"outer|Hello|Hallo||unknown|semantic", "next||-||unknown|plain"}));
}

TEST(InterchangeCapture, TuvWithoutLanguageKeepsItsTextToItself) {
    EXPECT_EQ(read_lines(tmx14("<tu><tuv xml:lang=\"en\"><seg>Hello</seg></tuv><tuv><seg>X</seg></tuv>"
                               "<tuv xml:lang=\"fr\"><seg>Bonjour</seg></tuv></tu>"),
                         tmx()),
              Strings{"auto_0|Hello|-|fr=Bonjour|unknown|semantic"});
}

TEST(InterchangeCapture, AUnitWithoutASourceVariantSaysSo) {
    // Of the source locale en-US: a sibling region is no source; a variant
    // spelled as it is, also with an empty or no seg; one that answers it
    // by language alone is.
    const struct {
        const char* variants;
        bool unread;
    } cases[] = {
        {"<tuv xml:lang=\"en-GB\"><seg>Colour</seg></tuv>", true},
        {"<tuv xml:lang=\"en_us\"><seg></seg></tuv>", false},
        {"<tuv xml:lang=\"en-US\"/>", false},
        {"<tuv xml:lang=\"en\"><seg>Color</seg></tuv>", false},
    };
    for (const auto& c : cases) {
        for (const std::optional<std::string> target : {std::optional<std::string>(), std::optional<std::string>("de")}) {
            const Reading reading = read_all(
                tmx14(std::string("<tu>") + c.variants + "<tuv xml:lang=\"de-DE\"><seg>Farbe</seg></tuv></tu>",
                      "<header srclang=\"en-US\"/>"),
                tmx({.target = target}));
            ASSERT_EQ(reading.units.size(), 1u);
            EXPECT_EQ(reading.units[0].source_unread, c.unread) << c.variants;
        }
    }
}

TEST(InterchangeCapture, LastTuvOfEachLocaleGivesItsText) {
    const std::string document = tmx14(
        "<tu><tuv xml:lang=\"en\"><seg>Hello</seg></tuv><tuv xml:lang=\"en\"><seg>Hi</seg><seg>Ignored</seg></tuv>"
        "<tuv xml:lang=\"de\"><seg>Hallo</seg></tuv><tuv xml:lang=\"fr\"><seg>Salut</seg></tuv>"
        "<tuv xml:lang=\"DE\"><seg>Servus</seg></tuv></tu>");
    // A second seg of a tuv is any other element: semantic data in full mode.
    EXPECT_EQ(read_lines(document, tmx({.mode = InterchangeMode::Text})),
              Strings{"auto_0|Hi|-|fr=Salut,de=Servus|unknown|plain"});
    EXPECT_EQ(read_lines(document, tmx({.target = "de"})), Strings{"auto_0|Hi|Servus||unknown|semantic"});
    // The assembled unit likewise, with a target locale or without.
    EXPECT_EQ(assembled_one(document, tmx()).targets.size(), 2u);
    EXPECT_EQ(*assembled_one(document, tmx()).targets.back().text, "Servus");
    EXPECT_EQ(*assembled_one(document, tmx({.target = "de"})).target, "Servus");
    // A rewrite of the memory as such keeps every variant.
    EXPECT_EQ(read_lines(document, tmx({.mode = InterchangeMode::Text, .every_variant = true})),
              Strings{"auto_0|Hi|-|de=Hallo,fr=Salut,de=Servus|unknown|plain"});
}

// A tuv without a seg is no translation beside one of its locale with a seg,
// before or after it; alone, it stays what it was. Plain and assembled alike.
TEST(InterchangeCapture, TuvWithoutASegGivesWayToOneWithASeg) {
    const struct {
        const char* variants;
        const char* targets;  // as `lines` shows them, without a target locale
        const char* target;   // the target with "de" asked for, "-" for none
    } cases[] = {
        {"<tuv xml:lang=\"de\"><seg>Farbe</seg></tuv><tuv xml:lang=\"de\"></tuv>", "de=Farbe", "Farbe"},
        {"<tuv xml:lang=\"de\"/><tuv xml:lang=\"de\"><seg>Farbe</seg></tuv>", "de=Farbe", "Farbe"},
        {"<tuv xml:lang=\"de\"><seg>Farbe</seg></tuv><tuv xml:lang=\"de\"><seg></seg></tuv>", "de=", ""},
        {"<tuv xml:lang=\"de\"/><tuv xml:lang=\"fr\"><seg>Couleur</seg></tuv>", "de=,fr=Couleur", "-"},
    };
    for (const auto& c : cases) {
        const std::string document =
            tmx14(std::string("<tu><tuv xml:lang=\"en\"><seg>colour</seg></tuv>") + c.variants + "</tu>");
        EXPECT_EQ(read_lines(document, tmx({.mode = InterchangeMode::Text})),
                  Strings{std::string("auto_0|colour|-|") + c.targets + "|unknown|plain"})
            << c.variants;
        EXPECT_EQ(read_lines(document, tmx({.mode = InterchangeMode::Text, .target = "de"})),
                  Strings{std::string("auto_0|colour|") + c.target + "||unknown|plain"})
            << c.variants;
        // Assembled (a tu attribute makes the unit semantic).
        std::string marked = document;
        marked.replace(marked.find("<tu>"), 4, "<tu x=\"1\">");
        const UnitData all = assembled_one(marked, tmx());
        std::string targets;
        for (const TargetEntry& entry : all.targets) {
            targets += (targets.empty() ? "" : ",") + entry.locale + "=" + entry.text.value_or("");
        }
        EXPECT_EQ(targets, c.targets) << c.variants;
        const UnitData chosen = assembled_one(marked, tmx({.target = "de"}));
        EXPECT_EQ(chosen.target.value_or("-"), std::string(c.target) == "" ? "-" : c.target) << c.variants;
    }
}

// Spellings of one locale ("sr@latin", "sr-Latn") are one: the last stands,
// and the header lists the spellings the units' translations are named by,
// one locale for its single target locale.
TEST(InterchangeCapture, SpellingsOfOneLocaleInAMemory) {
    const std::string document = tmx14(
        "<tu tuid=\"a\"><tuv xml:lang=\"en\"><seg>Hello</seg></tuv><tuv xml:lang=\"sr@latin\"><seg>Z1</seg></tuv>"
        "<tuv xml:lang=\"sr-Latn\"><seg>Z2</seg></tuv></tu>"
        "<tu tuid=\"b\"><tuv xml:lang=\"en\"><seg>Yes</seg></tuv><tuv xml:lang=\"sr@latin\"><seg>Da</seg></tuv></tu>");
    const Reading reading = read_all(document, tmx());
    EXPECT_EQ(lines(reading), (Strings{"a|Hello|-|sr-Latn=Z2|unknown|plain", "b|Yes|-|sr@latin=Da|unknown|plain"}));
    EXPECT_EQ(reading.header.target_locales, (Strings{"sr-Latn", "sr@latin"}));
    EXPECT_EQ(reading.header.target_locale, "sr-Latn");
    const Reading one = read_all(tmx14("<tu tuid=\"a\"><tuv xml:lang=\"en\"><seg>Hello</seg></tuv>"
                                       "<tuv xml:lang=\"de-DE\"><seg>H1</seg></tuv>"
                                       "<tuv xml:lang=\"de_DE.UTF-8\"><seg>H2</seg></tuv></tu>"),
                                 tmx());
    EXPECT_EQ(lines(one), Strings{"a|Hello|-|de-DE.UTF-8=H2|unknown|plain"});
    EXPECT_EQ(one.header.target_locales, Strings{"de-DE.UTF-8"});
    // The language is the first attribute of local name lang in every
    // reading: the plain fields and the assembled unit keep the same one.
    const Reading prefixed = read_all(tmx14("<tu tuid=\"a\" x=\"1\"><tuv xml:lang=\"en\"><seg>Hello</seg></tuv>"
                                            "<tuv xml:lang=\"de_DE.UTF-8\"><seg>H1</seg></tuv>"
                                            "<tuv p:lang=\"de-DE\" xml:lang=\"fr\"><seg>H2</seg></tuv></tu>"),
                                      tmx());
    EXPECT_EQ(lines(prefixed), Strings{"a|Hello|-|de-DE=H2|unknown|semantic"});
    ASSERT_EQ(prefixed.units.size(), 1u);
    ASSERT_EQ(prefixed.units[0].data->targets.size(), 1u);
    EXPECT_EQ(prefixed.units[0].data->targets[0].locale, "de-DE");
    EXPECT_EQ(prefixed.header.target_locales, Strings{"de-DE"});
}

// ---- plural families --------------------------------------------------------------

TEST(InterchangeCapture, PluralFamilies) {
    const std::string family =
        "<trans-unit id=\"before\"/><group restype=\"x-gettext-plurals\" id=\"e7\">"
        "<trans-unit id=\"msg[0]\"><source>apple</source></trans-unit>"
        "<group><trans-unit id=\"msg[1]\"><source>apples</source></trans-unit></group>"
        "<group restype=\"x-gettext-plurals\" id=\"inner\"><trans-unit id=\"other\"><source>o</source></trans-unit></group>"
        "</group><trans-unit id=\"after\"/>";
    const Reading reading = read_all(xliff12(family, ""), ReadOptions{.batch = 1});
    ASSERT_FALSE(reading.error);
    EXPECT_EQ(lines(reading), (Strings{"before||-||unknown|plain", "msg[0]|apple|-||unknown|semantic",
                                       "msg[1]|apples|-||unknown|semantic", "other|o|-||unknown|semantic",
                                       "after||-||unknown|plain"}));
    const std::string expected_index[] = {"0", "1", "0"};
    for (int i = 0; i < 3; ++i) {
        const InterchangeUnit& member = reading.units[1 + i];
        EXPECT_EQ(meta(member, "gettext_index"), expected_index[i]);
        EXPECT_EQ(meta(member, "po_msgid"), "apple");
        EXPECT_EQ(meta(member, "po_msgid_plural"), "apples");
        EXPECT_EQ(meta(member, "po_entry_index"), "e7");
    }
    EXPECT_FALSE(meta(reading.units[0], "gettext_index"));

    const Reading unnamed = read_all(xliff12("<group restype=\"x-gettext-plurals\"><trans-unit id=\"msg\"><source>one"
                                             "</source></trans-unit><trans-unit id=\"b\"><source>b</source></trans-unit>"
                                             "</group><group restype=\"x-gettext-plurals\"/><group restype=\"x-gettext-plurals\"></group>", ""));
    ASSERT_EQ(unnamed.units.size(), 2u);
    EXPECT_EQ(meta(unnamed.units[0], "po_entry_index"), "msg");
    EXPECT_EQ(meta(unnamed.units[0], "po_msgid_plural"), "");
    EXPECT_EQ(meta(unnamed.units[1], "gettext_index"), "0");
    // Form 0 gives the msgid and the lowest later form the plural, wherever
    // they stand; without form 0 the first member gives the msgid.
    for (const auto& [forms, msgid, msgid_plural] :
         {std::tuple{std::string("<trans-unit id=\"n[2]\"><source>two</source></trans-unit>"
                                 "<trans-unit id=\"n[01]\"><source>one</source></trans-unit>"
                                 "<trans-unit id=\"n[0]\"><source>zero</source></trans-unit>"),
                     "zero", "one"},
          std::tuple{std::string("<trans-unit id=\"n[10]\"><source>ten</source></trans-unit>"
                                 "<trans-unit id=\"n[9]\"><source>nine</source></trans-unit>"),
                     "ten", "nine"}}) {
        const Reading reordered = read_all(xliff12("<group restype=\"x-gettext-plurals\">" + forms + "</group>", ""));
        ASSERT_FALSE(reordered.error);
        for (const InterchangeUnit& member : reordered.units) {
            EXPECT_EQ(meta(member, "po_msgid"), msgid) << forms;
            EXPECT_EQ(meta(member, "po_msgid_plural"), msgid_plural) << forms;
        }
    }
    // A group of another restype opens nothing.
    const Reading other = read_all(xliff12("<group restype=\"x-other\"><trans-unit id=\"m[1]\"/></group>", ""));
    EXPECT_FALSE(meta(other.units.at(0), "gettext_index"));
}

TEST(InterchangeCapture, PluralFamilyLimits) {
    // Members held past 64 MiB of estimated size.
    std::string members;
    for (int i = 0; i < 17; ++i) members += "<trans-unit><source>" + std::string(4 << 20, 'm') + "</source></trans-unit>";
    EXPECT_EQ(error_of(xliff12("<group restype=\"x-gettext-plurals\">" + members + "</group>", ""),
                       ReadOptions{.mode = InterchangeMode::Text}),
              "XLIFF plural family exceeds the 64 MiB retained-data limit");
    // Members within it whose copies of the family's texts would pass it
    // (the first holds its source three times: text, fragment, assembled data).
    const std::string family = "<group restype=\"x-gettext-plurals\"><trans-unit id=\"m[0]\"><source>" +
                               std::string(20 << 20, 's') + "</source></trans-unit><trans-unit id=\"m[1]\"/>"
                               "<trans-unit id=\"m[2]\"/></group>";
    EXPECT_EQ(error_of(xliff12(family, ""), ReadOptions{.mode = InterchangeMode::Text}),
              "finalized XLIFF plural family exceeds its retained-data limit");
}

TEST(InterchangeCapture, PluralFamilyAcrossBatchesKeepsOrder) {
    std::string members;
    for (int i = 0; i < 5; ++i) {
        members += "<trans-unit id=\"m[" + std::to_string(i) + "]\"><source>" + std::to_string(i) + "</source></trans-unit>";
    }
    const Reading reading = read_all(
        xliff12("<trans-unit id=\"a\"/><group restype=\"x-gettext-plurals\">" + members + "</group><trans-unit id=\"z\"/>", ""),
        ReadOptions{.batch = 2});
    Strings ids;
    for (const InterchangeUnit& unit : reading.units) ids.push_back(unit.unit_id);
    EXPECT_EQ(ids, (Strings{"a", "m[0]", "m[1]", "m[2]", "m[3]", "m[4]", "z"}));
    EXPECT_EQ(reading.batches, (std::vector<std::size_t>{2, 2, 2, 1}));
}

TEST(InterchangeCapture, UnitsThatWaitKeepTheirData) {
    // Members of a plural family wait in the engine for a later reading,
    // which may want their data: they are assembled even while a reading
    // takes none. Others are not.
    std::string members;
    for (int i = 0; i < 3; ++i) {
        members += "<trans-unit id=\"m[" + std::to_string(i) + "]\"><source>" + std::to_string(i) +
                   "</source><note>n</note></trans-unit>";
    }
    auto reader = open_text(xliff12("<trans-unit id=\"a\"><source>s</source><note>n</note></trans-unit>"
                                    "<group restype=\"x-gettext-plurals\">" + members + "</group>", ""));
    ASSERT_TRUE(reader);
    (*reader)->assemble_data = false;
    UnitBatch first = read_unit_batch(**reader, 2);
    ASSERT_EQ(first.units.size(), 2u);
    EXPECT_TRUE(first.units[0].has_semantic_data);
    EXPECT_FALSE(first.units[0].data);
    EXPECT_TRUE(first.units[1].data);
    (*reader)->assemble_data = true;
    UnitBatch rest = read_unit_batch(**reader, 8);
    ASSERT_EQ(rest.units.size(), 2u);
    for (const InterchangeUnit& unit : rest.units) EXPECT_TRUE(unit.data) << unit.unit_id;
}

}  // namespace
}  // namespace zarno::interchange
