// What the reader keeps of the open elements, the helpers that read kept
// elements, and the two cuts of qualified names.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interchange/attribute_lookup.hpp"
#include "interchange/gettext_keys.hpp"
#include "interchange/retained_context.hpp"
#include "native/interchange/interchange_fixture.hpp"
#include "native/xml/xml_fixture.hpp"
#include "xml/xml_reference.hpp"

namespace zarno::interchange {
namespace {

using namespace testing;
using Strings = std::vector<std::string>;

// Feeds a document to a retained context as the engine does, stopping
// before the end tag of the first element named `stop` (kept open).
void retain(RetainedContext& context, const std::string& document, std::string_view stop) {
    // ASSERT macros return from the function they stand in, so this helper has to return void. A
    // failed assertion here ends only retain(), and the calling test goes on with whatever the
    // context holds by then.
    xml::Tokenizer tokenizer(xml::fixture::sliced(document));
    for (;;) {
        auto event = tokenizer.next();
        ASSERT_TRUE(event) << event.error().description;
        switch (event->kind) {
            case xml::EventKind::StartTag:
            case xml::EventKind::EmptyTag:
                // Both kinds of tag open an element in the context. An empty tag has no EndTag
                // event of its own, so it is closed at once; without that the open count would
                // stay one too high.
                ASSERT_TRUE(context.decode_element_attributes(*event, tokenizer.decoder()));
                if (event->kind == xml::EventKind::EmptyTag) context.handle_end_element();
                break;
            case xml::EventKind::Text:
            case xml::EventKind::Cdata: ASSERT_TRUE(context.retain_context_text(event->content)); break;
            // References and CDATA go through the same call as plain text, already resolved, so
            // the context sees one run of text pieces and can join them.
            case xml::EventKind::Reference:
                ASSERT_TRUE(context.retain_context_text(xml::resolve_reference(event->name)->view()));
                break;
            case xml::EventKind::EndTag:
                // Returning before handle_end_element() leaves the stopping element as the
                // innermost open one. The whole qualified name is compared ("m:e", not "e"), and
                // an empty stop matches no end tag, so the document is then read to its end.
                if (event->name == stop) return;
                context.handle_end_element();
                break;
            case xml::EventKind::EndOfInput: return;
            default: break;
        }
    }
}

std::string serialized(const RetainedElement& element) {
    std::string out;
    append_serialized_element(out, element);
    return out;
}

TEST(InterchangeRetention, StructuralElementsKeepNoWhitespaceAndNoCompletedChildren) {
    RetainedContext context;
    retain(context,
           "<xliff a=\"1\">\n <file>\n  <header>\n   <note>x</note>\n  </header>\n  <group> <note>g</note> </group>\n"
           "  <a:b:group>\n  </a:b:group>\n  <body>\n   <unit> t <trans-unit>\n   <source>s</source>\n  </trans-unit>",
           "trans-unit");
    // Open from the outside in: xliff 0, file 1, body 2, unit 3, trans-unit 4. The header and both
    // groups have ended and no longer count.
    ASSERT_EQ(context.open_count(), 5u);
    EXPECT_EQ(serialized(context.open_element(0)), "<xliff a=\"1\"/>");
    // The file keeps its header, not the completed groups.
    EXPECT_EQ(serialized(context.open_element(1)), "<file><header>\n   <note>x</note>\n  </header></file>");
    // The unit element keeps its text with the blanks around it. The trans-unit is still open, so
    // it is not yet among its parent's children.
    EXPECT_EQ(serialized(context.open_element(3)), "<unit> t </unit>");
    // Inside a trans-unit white space is content: the line breaks around source come back
    // unchanged, unlike those directly inside xliff and file.
    EXPECT_EQ(serialized(context.innermost()), "<trans-unit>\n   <source>s</source>\n  </trans-unit>");
    // complete_innermost() takes the element off the open stack but leaves it readable, which is
    // why the name is read before release_completed(). Unlike handle_end_element(), this path does
    // not hand the element to its parent: the unit below serialises as before, without a
    // trans-unit.
    const RetainedElement unit = context.complete_innermost();
    EXPECT_EQ(unit.local_name(), "trans-unit");
    EXPECT_EQ(context.open_count(), 4u);
    context.release_completed();
    EXPECT_EQ(serialized(context.innermost()), "<unit> t </unit>");
}

TEST(InterchangeRetention, AdjacentTextJoinsOneNode) {
    RetainedContext context;
    // Four pieces (a, &, b, c) come before g and join to "a&bc". The group between d and e is
    // dropped when it ends, so d and e become neighbours and join to "de" as if nothing had stood
    // between them.
    retain(context, "<r><n>a&amp;b<![CDATA[c]]><g/>d<group>x</group>e</n>", "n");
    const RetainedElement note = context.innermost();
    Strings kinds;
    for (const RetainedElement child : note.children()) kinds.push_back(child.is_text() ? "text:" + std::string(child.text()) : "element:" + std::string(child.name()));
    EXPECT_EQ(kinds, (Strings{"text:a&bc", "element:g", "text:de"}));
    // Flattening runs the text nodes together in document order; the empty g adds nothing.
    EXPECT_EQ(flatten_text(note), "a&bcde");
}

TEST(InterchangeRetention, CostsAndTheirLimit) {
    RetainedContext context;
    retain(context, "<r><ab c=\"de\">xyz</ab>", "ab");
    // r: 80 + 1; ab: 80 + 2 + 48 + 1 + 2, and its text 80 + 3.
    EXPECT_EQ(context.retained_size(0), 81u);
    // The first sum is the element: 80 for its record, 2 for the name ab, 48 for the attribute
    // record, 1 for c and 2 for de. The second is its text node, 80 + 3.
    EXPECT_EQ(context.retained_size(1), 133u + 83u);
    EXPECT_EQ(context.total_retained(), 81u + 133u + 83u);
    context.handle_end_element();  // kept in r: r's size grows, the total stays
    // The ended child moves into its parent with everything it holds, 133 + 83 = 216, so r alone
    // now accounts for all 297 bytes.
    EXPECT_EQ(context.retained_size(0), 81u + 216u);
    EXPECT_EQ(context.total_retained(), 297u);

    RetainedContext full;
    // One MiB per piece, so the number of pieces accepted reads directly as MiB of text.
    const std::string piece(1 << 20, 'x');
    std::string document = "<r><n>";
    xml::Tokenizer tokenizer(xml::fixture::sliced("<r><n>"));
    // Opens r and n by hand, one start tag per turn. retain() is not used, as it asserts that each
    // call succeeds and the test needs the failing result itself.
    for (int i = 0; i < 2; ++i) {
        auto event = tokenizer.next();
        ASSERT_TRUE(full.decode_element_attributes(*event, tokenizer.decoder()));
    }
    for (int i = 0; i < 63; ++i) ASSERT_TRUE(full.retain_context_text(piece));
    // 63 pieces fit. The 64th would bring the text alone to exactly 64 MiB, and the records of r
    // (81), n (81) and the joined text node (80) put the total 242 bytes over the limit.
    auto over = full.retain_context_text(piece);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().display_text(), "XML retained context exceeds 64 MiB");
}

// Text cut by references and CDATA is one node: its record is charged once,
// each piece by its bytes; a node after an element is a new one.
TEST(InterchangeRetention, JoinedTextCostsWhatItHolds) {
    struct Case {
        std::string content;
        std::uint64_t text_cost;  // beyond n's own 81
    };
    std::string escaped;
    // Each round decodes to "<b>x</b> & ", 11 bytes, so 1000 rounds hold 11,000. A round arrives
    // in ten pieces; a record charged for each piece would cost 800,000 bytes instead of 80.
    for (int i = 0; i < 1000; ++i) escaped += "&lt;b&gt;x&lt;/b&gt; &amp; ";
    // The second case decodes to "a&b<cd", six bytes in one node. In the last, i splits the text:
    // 81 for a, 81 for the element i and 81 for b.
    const Case cases[] = {
        {"xyz", 80 + 3},
        {"a&amp;b&#x3C;<![CDATA[c]]>d", 80 + 6},
        {escaped, 80 + 11000},
        {"a<i/>b", 80 + 1 + 81 + 80 + 1},
    };
    for (const Case& c : cases) {
        RetainedContext context;
        // The document breaks off inside n, so retain() returns at the end of input with r at
        // index 0 and n at index 1 still open.
        retain(context, "<r><n>" + c.content, "n");
        EXPECT_EQ(context.retained_size(1), 81 + c.text_cost) << c.content.substr(0, 40);
        // The total adds the 81 bytes of r, which n's own size leaves out.
        EXPECT_EQ(context.total_retained(), 81 + 81 + c.text_cost) << c.content.substr(0, 40);
    }
}

TEST(InterchangeRetention, SerialisationAndItsBudget) {
    RetainedContext context;
    // The input is already written the way the serialiser writes, so it must come back byte for
    // byte. The tab in the attribute and the carriage return in the text stay character
    // references, as a literal one would be normalised by the next parser; the quote is escaped in
    // text too.
    retain(context, "<r><m:e xmlns:m=\"u\" a=\"&lt;&#9;\">t&#13;<i/>&quot;</m:e>", "m:e");
    const RetainedElement element = context.innermost();
    EXPECT_EQ(serialized(element), "<m:e xmlns:m=\"u\" a=\"&lt;&#9;\">t&#13;<i/>&quot;</m:e>");
    // The size is worked out without building the text, so it must agree with the writer on each
    // escape: a quote counts as six bytes, not one.
    EXPECT_EQ(serialized_element_size(element), serialized(element).size());
    // The budget is passed by reference and reduced by what is written. An exact fit is allowed
    // and leaves 0; the same element then fails against the empty budget.
    std::uint64_t budget = serialized(element).size();
    auto exact = serialize_element_capped(element, budget);
    ASSERT_TRUE(exact);
    EXPECT_EQ(budget, 0u);
    auto over = serialize_element_capped(element, budget);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().display_text(), "XML expanded semantic data exceeds 64 MiB");
    NamespaceScope scope;
    // Declarations are collected from the outside in. The r element declares nothing, and of the
    // two attributes of m:e only the xmlns one is taken, under its full name.
    collect_namespace_declarations(context.open_element(0), scope);
    collect_namespace_declarations(element, scope);
    ASSERT_EQ(scope.size(), 1u);
    EXPECT_EQ(scope[0].name, "xmlns:m");
}

TEST(InterchangeRetention, AttributeLookupsCutNamesDifferently) {
    RetainedContext context;
    retain(context, "<r><e a:b:id=\"two\" x:id=\"one\" xmlns:q=\"n\"/><f a:b:id=\"two\"/></r>", "");
    // The tags are gone; read again, kept open.
    RetainedContext kept;
    retain(kept, "<r><e a:b:id=\"two\" x:id=\"one\" xmlns:q=\"n\">", "e");
    const RetainedElement e = kept.innermost();
    EXPECT_EQ(attribute_by_local_name(e, "id"), "one");  // after the first ":": a:b:id is b:id
    // The same cut seen from the other side: the name after the first colon is matched whole, so
    // "b:id" finds a:b:id.
    EXPECT_EQ(attribute_by_local_name(e, "b:id"), "two");
    const std::string_view id[] = {"id"};
    // xmlns:q is not on the list either, yet the answer is false: namespace declarations do not
    // count as unlisted attributes.
    EXPECT_FALSE(has_unlisted_attributes(e, id));  // after the last ":": both are id
    EXPECT_TRUE(has_unlisted_attributes(e, {}));
}

TEST(InterchangeRetention, AttributeValueOfATag) {
    struct Case {
        std::string tag;
        std::string name;
        std::string found;  // the value, "<absent>", or the error
    };
    // A literal tab in a value becomes a space, as XML attribute normalisation asks. Only the
    // value asked for is decoded, so the forbidden character in w does no harm when v is wanted.
    // In the &nbsp; case byte 6 is the offset of the ampersand, counted from 0 at the "<".
    const Case cases[] = {
        {"<e xml:lang=\"de\" lang=\"fr\"/>", "lang", "de"},
        {"<e a:b:lang=\"x\"/>", "lang", "<absent>"},
        {"<e a:b:lang=\"x\"/>", "b:lang", "x"},
        {"<e v=\"a&amp;&#x42;\t\"/>", "v", "a&B "},
        {"<e v=\"&#1;\"/>", "v", "XML attribute value contains character U+0001, which is not permitted in XML 1.0"},
        {"<e w=\"&#1;\" v=\"ok\"/>", "v", "ok"},
        {"<e v=\"&nbsp;\"/>", "v", "invalid XML: unresolved entity reference &nbsp; in an attribute value at byte 6"},
        {"<e x v=\"1\"/>", "v", "invalid XML: "},
    };
    for (const Case& c : cases) {
        xml::Tokenizer tokenizer(xml::fixture::sliced(c.tag));
        auto tag = tokenizer.next();
        ASSERT_TRUE(tag);
        auto value = find_attribute_value(*tag, c.name, tokenizer.decoder());
        // Folds the three outcomes into one string, so a single table can hold errors, absent
        // attributes and values.
        const std::string got = !value ? value.error().display_text() : value->value_or("<absent>");
        // This entry fixes only how the message begins; the other rows are compared in full.
        if (c.found == "invalid XML: ") {
            EXPECT_EQ(got.rfind(c.found, 0), 0u) << got;
        } else {
            EXPECT_EQ(got, c.found) << c.tag;
        }
    }
}

// These cases go through the whole reader. In the group case the trans-unit has nothing but an id,
// so "semantic" can only come from the resname of the group around it. In the unit children case
// x:target still counts as a target while the source stays empty.
TEST(InterchangeRetention, TwoColonNamesInTheReader) {
    // Dispatch cuts after the first ":": a:b:trans-unit is no unit.
    EXPECT_EQ(lines(read_all(xliff12("<a:b:trans-unit id=\"x\"><source>s</source></a:b:trans-unit>", ""))), Strings{});
    // Completion's ancestor test cuts after the last ":": a:b:group with a
    // further attribute is a group.
    EXPECT_EQ(lines(read_all(xliff12("<a:b:group resname=\"r\"><trans-unit id=\"x\"/></a:b:group>", ""),
                             ReadOptions{.mode = InterchangeMode::Text})),
              Strings{"x||-||unknown|semantic"});
    // The unlisted-attribute test too: a:b:id is an id.
    EXPECT_EQ(lines(read_all(xliff12("<trans-unit id=\"x\" a:b:id=\"y\" q:space=\"s\"/>", ""))),
              Strings{"x||-||unknown|plain"});
    // Unit children after the first ":": a:b:source is any other element.
    EXPECT_EQ(lines(read_all(xliff12("<trans-unit id=\"x\"><a:b:source>s</a:b:source><x:target>t</x:target></trans-unit>", ""),
                             ReadOptions{.mode = InterchangeMode::Text})),
              Strings{"x||t||unknown|plain"});
    // The header's prop test after the last ":".
    const Reading header = read_all(
        "<xliff><file><header><a:b:prop prop-type=\"x-po-header-flags\">f</a:b:prop></header><body/></file></xliff>");
    // Cut after the first colon the element would be "b:prop", and its flags would not reach the
    // header.
    EXPECT_EQ(header.header.extensions.at("po_header_flags"), "f");
}

TEST(InterchangeRetention, HeaderPropertiesWalkTheWholeElement) {
    RetainedContext context;
    // The group is gone before the header ends, so the walk cannot meet the prop inside it. The
    // prop-group is not structural and stays.
    retain(context,
           "<header><prop prop-type=\"x-po-header-translator-comments\">a<b>b</b></prop><prop-group><prop "
           "prop-type=\"x-po-header-extracted-comments\">c</prop></prop-group><group><prop prop-type=\"x-po-metadata-json\">"
           "dropped with its structural group</prop></group><prop prop-type=\"x-po-header-flags\">1</prop>"
           "<prop prop-type=\"x-po-header-flags\">2</prop></header>",
           "header");
    ExtensionMap extensions;
    // The walk goes down into prop-group and flattens nested markup, so a<b>b</b> gives "ab". Both
    // flags props write the same key, and the later value, "2", remains.
    header_property_key(context.innermost(), extensions);
    EXPECT_EQ(extensions, (ExtensionMap{{"po_header_translator_comments", "ab"},
                                        {"po_header_extracted_comments", "c"},
                                        {"po_header_flags", "2"}}));
}

}  // namespace
}  // namespace zarno::interchange
