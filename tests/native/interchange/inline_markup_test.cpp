// Inline markup: segment text, tags and parts of source, target and seg
// content, read through the reader as units with semantic data.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interchange/inline_markup.hpp"
#include "native/interchange/interchange_fixture.hpp"

namespace zarno::interchange {
namespace {

using testing::assembled_one;
using testing::ReadOptions;
using testing::tmx14;
using testing::xliff12;
using Strings = std::vector<std::string>;

// "key kind pair position order name code" of each tag.
Strings tag_lines(const std::vector<InlineTag>& tags) {
    Strings out;
    for (const InlineTag& tag : tags) {
        // The id is checked against the key here, so the printed line needs only the key. A
        // mismatch is reported without stopping, and the line is still built.
        EXPECT_EQ(tag.id, tag.key);
        // An absent pair, name or native code prints as "-". "c2 custom.standalone - 1 2 x -" is
        // thus a leaf x with no pair, after one character of text, third in order, without a
        // native code.
        out.push_back(tag.key + " " + std::string(tag_kind_name(tag.type)) + " " + tag.pair_id.value_or("-") + " " +
                      std::to_string(tag.position) + " " + std::to_string(tag.order) + " " +
                      tag.original_name.value_or("-") + " " + tag.original_text.value_or("-"));
    }
    return out;
}

// Writes text parts in square brackets and every other part in angle brackets, in list order. For
// a tag part the value is its key, so "[a]<c0>" is the text a followed by the tag c0.
std::string parts_line(const std::vector<SegmentPart>& parts) {
    std::string out;
    for (const SegmentPart& part : parts) {
        out += part.kind == SegmentPartKind::Text ? "[" + part.value + "]" : "<" + part.value + ">";
    }
    return out;
}

// The source of a trans-unit with this content.
UnitData xliff_source(const std::string& content, const std::string& extra = "") {
    // The extra markup lands after the trans-unit but still inside the body. assembled_one expects
    // exactly one unit, so extra must not add a second one. It also reads the document twice, with
    // and without shared texts, and compares the results.
    return assembled_one(xliff12("<trans-unit id=\"u\"><source>" + content + "</source></trans-unit>" + extra));
}

const std::string kXliff2Head =
    "<xliff version=\"2.0\" xmlns=\"urn:oasis:names:tc:xliff:document:2.0\" srcLang=\"en\" trgLang=\"de\">"
    "<file id=\"f\">";

// Positions are offsets into the plain text: "Hello " is 6 characters, so g opens at 6, closes
// after "big" at 9, and x stands at the end, 15. Order counts tags alone, and the open and close
// halves of g are two tags sharing pair p0.
TEST(InlineMarkup, WorkedExample) {
    const UnitData unit = xliff_source("Hello <g id=\"1\" ctype=\"bold\">big</g> world<x id=\"2\"/>");
    EXPECT_EQ(unit.source, "Hello big world");
    ASSERT_TRUE(unit.tags);
    // Text and tag parts follow document order, so joining just the bracketed texts gives back
    // unit.source.
    EXPECT_EQ(parts_line(unit.tags->source_parts), "[Hello ]<c0>[big]<c1>[ world]<c2>");
    EXPECT_EQ(tag_lines(unit.tags->source_tag_map),
              (Strings{"c0 b.open p0 6 0 g -", "c1 b.close p0 9 1 g -", "c2 custom.standalone p1 15 2 x -"}));
    EXPECT_EQ(unit.tags->source_tag_map[0].attributes, (ExtensionList{{{"id", "1"}, {"ctype", "bold"}}}));
    // With no target element the target lists stay empty; nothing is copied over from the source.
    EXPECT_TRUE(unit.tags->target_tag_map.empty());
    EXPECT_TRUE(unit.tags->target_parts.empty());
}

TEST(InlineMarkup, Kinds) {
    struct Case {
        std::string content;
        Strings tags;
    };
    // The rows with known styles show how a value is reduced: "x-italic" gives i, "FMT:Strong"
    // gives strong, "emphasis" gives em. For it, pos "begin" opens and "end" closes, while the
    // unlisted "open" falls back to standalone. bx and ex meet through rid. In the last row é
    // takes two bytes, so a byte count would give 3 instead of 2.
    const Case cases[] = {
        // Paired styles: ctype before type, lower-cased; an unlisted ctype is custom whatever type says.
        {"<g ctype=\"x-italic\">a</g>", {"c0 i.open p0 0 0 g -", "c1 i.close p0 1 1 g -"}},
        {"<g type=\"FMT:Strong\">a</g>", {"c0 strong.open p0 0 0 g -", "c1 strong.close p0 1 1 g -"}},
        {"<mrk ctype=\"emphasis\">a</mrk>", {"c0 em.open p0 0 0 mrk -", "c1 em.close p0 1 1 mrk -"}},
        {"<g ctype=\"x-link\" type=\"bold\">a</g>", {"c0 custom.open p0 0 0 g -", "c1 custom.close p0 1 1 g -"}},
        // Native codes of leaves; paired codes share the pair of their identifier.
        {"<bpt id=\"1\">&lt;b&gt;</bpt>bold<ept id=\"1\">&lt;/b&gt;</ept>",
         {"c0 custom.open p0 0 0 bpt <b>", "c1 custom.close p0 4 1 ept </b>"}},
        {"<it pos=\"begin\">[</it><it pos=\"end\"/><it pos=\"open\"/>",
         {"c0 custom.open - 0 0 it [", "c1 custom.close - 0 1 it -", "c2 custom.standalone - 0 2 it -"}},
        {"<bx rid=\"3\"/><ex rid=\"3\"/><ph>$x</ph>",
         {"c0 custom.open p0 0 0 bx -", "c1 custom.close p0 0 1 ex -", "c2 custom.standalone - 0 2 ph $x"}},
        // Without an identifier a paired element gets a pair of its own, a leaf none.
        {"<g>a</g><x/><g>b</g>",
         {"c0 custom.open p0 0 0 g -", "c1 custom.close p0 1 1 g -", "c2 custom.standalone - 1 2 x -",
          "c3 custom.open p1 1 3 g -", "c4 custom.close p1 2 4 g -"}},
        // The ctype serves as identifier when nothing else does.
        {"<g ctype=\"x-a\">a</g><g ctype=\"x-a\">b</g>",
         {"c0 custom.open p0 0 0 g -", "c1 custom.close p0 1 1 g -", "c2 custom.open p0 1 2 g -",
          "c3 custom.close p0 2 3 g -"}},
        // Unlisted elements: paired with children, a leaf without. A leaf's
        // native code is all its text, a sub element's in its place.
        {"<span>a</span><br/><ph><sub>x</sub>y</ph>",
         {"c0 custom.open p0 0 0 span -", "c1 custom.close p0 1 1 span -", "c2 custom.standalone - 1 2 br -",
          "c3 custom.standalone - 1 3 ph xy"}},
        {"<ph id=\"1\">&lt;a title=\"<sub>t</sub>\"&gt;</ph><ph><sub/></ph>",
         {"c0 custom.standalone p0 0 0 ph <a title=\"t\">", "c1 custom.standalone - 0 1 ph -"}},
        // Positions count characters, not bytes.
        {"a\xC3\xA9<x/>", {"c0 custom.standalone - 2 0 x -"}},
    };
    for (const Case& c : cases) {
        const UnitData unit = xliff_source(c.content);
        // Failing here leaves the whole test, as the next line dereferences tags; a wrong tag list
        // below is only reported and the remaining rows still run.
        ASSERT_TRUE(unit.tags) << c.content;
        EXPECT_EQ(tag_lines(unit.tags->source_tag_map), c.tags) << c.content;
    }
}

// ph and bpt hold native code, so p and b drop out. g, mrk and pc wrap translatable text, and the
// sub inside g adds its d, which leaves "acdef". The empty foo adds nothing.
TEST(InlineMarkup, TextOfLeavesIsNotSegmentText) {
    const UnitData unit = xliff_source("a<ph>p</ph><bpt>b</bpt><g>c<sub>d</sub></g><mrk>e</mrk><pc>f</pc><foo/>");
    EXPECT_EQ(unit.source, "acdef");
}

// Native codes come from the data elements by reference: d1 gives "<b>" and d2 gives "</b>", while
// dx names no data element and yields no code. The ec with startRef 4 joins the pair of sc 4 (p3);
// the ec with id 5 has no opening partner and gets p4.
TEST(InlineMarkup, Xliff2CodesAndOriginalData) {
    const std::string document = kXliff2Head +
        "<unit id=\"u\"><originalData><data id=\"d1\">&lt;b&gt;</data><data id=\"d2\">&lt;/b&gt;</data></originalData>"
        "<segment><source><pc id=\"1\" dataRefStart=\"d1\" dataRefEnd=\"d2\">a</pc><pc id=\"2\" dataRefStart=\"dx\">b</pc>"
        "<ph id=\"3\" dataRef=\"d1\"/><sc id=\"4\"/>c<ec startRef=\"4\"/><ec id=\"5\"/></source></segment></unit>"
        "</file></xliff>";
    const UnitData unit = assembled_one(document);
    EXPECT_EQ(unit.source, "abc");
    ASSERT_TRUE(unit.tags);
    EXPECT_EQ(tag_lines(unit.tags->source_tag_map),
              (Strings{"c0 custom.open p0 0 0 pc <b>", "c1 custom.close p0 1 1 pc </b>", "c2 custom.open p1 1 2 pc -",
                       "c3 custom.close p1 2 3 pc -", "c4 custom.standalone p2 2 4 ph <b>",
                       "c5 custom.open p3 2 5 sc -", "c6 custom.close p3 3 6 ec -", "c7 custom.close p4 3 7 ec -"}));
    // Each data element is also kept as a unit extension, keyed by its id, with the entities
    // already decoded.
    EXPECT_EQ(*unit.extensions.find("xliff.originalData.d1"), "<b>");
}

// In TMX the i attribute pairs bpt with ept, but the x attribute of ph gives no pair. The hi gets
// a pair of its own and stays custom despite type "bold". g is a leaf here, unlike in XLIFF: its y
// becomes native code and is missing from the source. The space after ept counts, so hi opens at
// 5.
TEST(InlineMarkup, TmxCodes) {
    const UnitData unit = assembled_one(tmx14(
        "<tu><tuv xml:lang=\"en\"><seg><bpt i=\"1\">&lt;b&gt;</bpt>bold<ept i=\"1\">&lt;/b&gt;</ept> "
        "<hi type=\"bold\">x</hi><ph x=\"1\">{0}</ph><g>y</g></seg></tuv></tu>"), testing::tmx());
    EXPECT_EQ(unit.source, "bold x");
    ASSERT_TRUE(unit.tags);
    EXPECT_EQ(tag_lines(unit.tags->source_tag_map),
              (Strings{"c0 custom.open p0 0 0 bpt <b>", "c1 custom.close p0 4 1 ept </b>",
                       "c2 custom.open p1 5 2 hi -", "c3 custom.close p1 6 3 hi -",
                       "c4 custom.standalone - 6 4 ph {0}", "c5 custom.standalone - 6 5 g y"}));
}

TEST(InlineMarkup, NamespaceBlock) {
    struct Case {
        std::string content;
        std::string attribute_data;
    };
    // The block appears once an element uses a prefix other than xml, and it lists just the
    // prefixes that resolve. The undeclared u leaves the heading line alone. m precedes n even
    // where n:a is written first.
    const Case cases[] = {
        {"<x id=\"1\"/>", ""},
        {"<x xml:space=\"preserve\"/>", ""},
        {"<m:x/>", "zarno:xml-namespaces\nm=urn:m"},
        {"<x n:a=\"1\" m:b=\"2\"/>", "zarno:xml-namespaces\nm=urn:m\nn=urn:n"},
        {"<x u:a=\"1\"/>", "zarno:xml-namespaces\n"},
        // A declaration's own prefix is "xmlns", never declared; its prefix is.
        {"<x xmlns:k=\"urn:k\" k:a=\"1\"/>", "zarno:xml-namespaces\nk=urn:k"},
        {"<x xmlns:k=\"urn:k\"/>", "zarno:xml-namespaces\n"},
        {"<k:x xmlns:k=\"urn:k\"/>", "zarno:xml-namespaces\nk=urn:k"},
    };
    for (const Case& c : cases) {
        // m is declared on the root and n on the file element, so resolving both needs the
        // declarations of ancestors at different depths.
        const std::string document =
            "<xliff version=\"1.2\" xmlns:m=\"urn:m\"><file source-language=\"en\" xmlns:n=\"urn:n\"><body>"
            "<trans-unit id=\"u\"><source>" + c.content + "</source></trans-unit></body></file></xliff>";
        const UnitData unit = assembled_one(document);
        ASSERT_TRUE(unit.tags) << c.content;
        EXPECT_EQ(unit.tags->source_tag_map[0].attribute_data, c.attribute_data) << c.content;
    }
    // Declarations never become tag attributes.
    const UnitData unit = xliff_source("<x xmlns:k=\"urn:k\" k:a=\"1\"/>");
    // The prefixed attribute keeps its name as written, k:a, while xmlns:k is left out.
    EXPECT_EQ(unit.tags->source_tag_map[0].attributes, (ExtensionList{{{"k:a", "1"}}}));
}

// Keys, pairs and order start afresh in the target. There x with id 9 comes first and takes p0, so
// g with id 1, which is p0 in the source, becomes p1. The empty second argument drops the file's
// target-language.
TEST(InlineMarkup, SourceAndTargetNumberApart) {
    const UnitData unit = assembled_one(xliff12(
        "<trans-unit id=\"u\"><source><g id=\"1\">a</g></source><target><x id=\"9\"/><g id=\"1\">b</g></target>"
        "</trans-unit>", ""));
    ASSERT_TRUE(unit.tags);
    EXPECT_EQ(tag_lines(unit.tags->target_tag_map),
              (Strings{"c0 custom.standalone p0 0 0 x -", "c1 custom.open p1 0 1 g -", "c2 custom.close p1 1 2 g -"}));
    EXPECT_EQ(unit.target, "b");
}

TEST(InlineMarkup, BudgetIsChargedBeforeAnyTag) {
    // 100,000 empty elements cost 85 MB by the estimate: past 64 MiB.
    std::string content;
    // 85 MB over 100,000 elements is about 850 bytes each, so the limit of roughly 67.1 MB is
    // crossed near 79,000 elements.
    for (int i = 0; i < 100000; ++i) content += "<x/>";
    const testing::Reading reading = testing::read_all(xliff12("<trans-unit id=\"u\"><source>" + content +
                                                               "</source></trans-unit>"));
    // The unit that breaks the budget is not handed out in part; the reading ends with the error
    // and no units.
    EXPECT_TRUE(reading.units.empty());
    EXPECT_EQ(reading.error, "XML expanded semantic data exceeds 64 MiB");
    // Half as many fit.
    content.resize(content.size() / 2);
    // Each "<x/>" is 4 bytes, so halving 400,000 bytes cuts exactly between two elements and the
    // markup stays well formed. A leaf makes one tag, hence 50,000 below.
    const UnitData unit = xliff_source(content);
    EXPECT_EQ(unit.tags->source_tag_map.size(), 50000u);
}

}  // namespace
}  // namespace zarno::interchange
