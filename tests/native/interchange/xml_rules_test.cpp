/*
 * Runs the XML character and tag rules over tables of literal inputs and compares the exact
 * wording of what they refuse. Checks that return no value go through outcome, which folds
 * success, the kind of error and its text into one string, so that a table row needs a single
 * expected text. Rules that work on a tag get it from FirstTag, which tokenizes a short document
 * and keeps the tokenizer, because decoding the names needs its decoder as well as the event.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interchange/xml_char_checks.hpp"
#include "interchange/xml_tag_rules.hpp"
#include "xml/xml_source.hpp"
#include "xml/xml_tokenizer.hpp"

namespace zarno::interchange {
namespace {

using namespace std::string_literals;

// "ok", or the error's kind and display text.
std::string outcome(const io::InterchangeResult<void>& result) {
    if (result) return "ok";
    const io::InterchangeError& error = result.error();
    // The prefix is compared too, so an error that keeps its text but changes its kind still fails
    // a test. A kind that is neither Message nor Xml shows as io.
    const char* kind = error.kind() == io::InterchangeError::Kind::Message ? "message: "
                       : error.kind() == io::InterchangeError::Kind::Xml ? "xml: "
                                                                      : "io: ";
    return kind + error.display_text();
}

TEST(InterchangeXmlChars, CharacterRuleWithEachWording) {
    struct Case {
        std::string text;
        std::string refused;  // the code point as the messages show it; empty: accepted
    };
    // The NUL row needs the s suffix: from a plain literal the string would stop at the NUL, be
    // empty and count as accepted. Rows stand on both sides of a limit, as with U+FFFD accepted
    // and U+FFFE refused.
    const Case cases[] = {
        {"", ""},
        {"\t\n\r", ""},
        {"\0"s, "U+0000"},
        {"\x08", "U+0008"},
        {"\x0b", "U+000B"},
        {"\x0c", "U+000C"},
        {"\x0e", "U+000E"},
        {"\x1f", "U+001F"},
        {" \x7f\xc2\x85\xef\xbf\xbd", ""},      // U+0020, U+007F, U+0085, U+FFFD
        {"\xef\xbf\xbe", "U+FFFE"},
        {"\xef\xbf\xbf", "U+FFFF"},
        {"\xf0\x90\x80\x80\xf4\x8f\xbf\xbf\xf0\x9f\x98\x80", ""},  // U+10000, U+10FFFF, U+1F600
        {"ok \x01 then \x0b", "U+0001"},          // the first only
    };
    for (const Case& c : cases) {
        const bool accepted = c.refused.empty();
        EXPECT_EQ(outcome(check_xml_chars(c.text, "XML attribute value")),
                  accepted ? "ok"
                           : "message: XML attribute value contains character " + c.refused +
                                 ", which is not permitted in XML 1.0")
            << c.text;
        // The short tail adds nothing after the code point: byte 0x08 gives "PO msgid contains
        // U+0008".
        EXPECT_EQ(outcome(check_xml_text(c.text, "PO msgid", kShortXmlTextTail)),
                  accepted ? "ok" : "message: PO msgid contains " + c.refused)
            << c.text;
        EXPECT_EQ(outcome(check_xml_text(c.text, "PO msgid", kNotPermittedXmlTextTail)),
                  accepted ? "ok" : "message: PO msgid contains " + c.refused + ", which is not permitted in XML 1.0")
            << c.text;
    }
}

TEST(InterchangeXmlChars, CharacterReferenceValues) {
    const std::pair<char32_t, std::string> cases[] = {
        {0x9, "ok"}, {0x20, "ok"}, {0xFFFD, "ok"}, {0x10000, "ok"}, {0x10FFFF, "ok"},
        {0x1, "message: XML character reference contains character U+0001, which is not permitted in XML 1.0"},
        {0xFFFE, "message: XML character reference contains character U+FFFE, which is not permitted in XML 1.0"},
    };
    for (const auto& [code_point, expected] : cases) EXPECT_EQ(outcome(check_char_reference(code_point)), expected);
}

// The first start tag of `document`, read by a tokenizer that lives as long as the test needs it.
struct FirstTag {
    explicit FirstTag(std::string document)
        : bytes(std::move(document)), tokenizer(std::make_unique<xml::MemorySource>(std::span<const char>(bytes))) {
        for (;;) {
            auto next = tokenizer.next();
            // A tokenizer error or the end of input leaves event default-constructed and reports
            // nothing, so the document must hold a start tag that the tokenizer lets through.
            if (!next || next->kind == xml::EventKind::EndOfInput) break;
            if (next->kind == xml::EventKind::StartTag || next->kind == xml::EventKind::EmptyTag) {
                event = *next;
                break;
            }
        }
    }
    // Must stay declared before tokenizer: members are initialized in this order, and the span
    // given to the memory source points into this string.
    std::string bytes;
    xml::Tokenizer tokenizer;
    xml::Event event;
};

TEST(InterchangeTagRules, DecodeElementNameValidatesTheWholeTag) {
    // Byte positions count from 0: in <a b='&nbsp;'/> the ampersand is byte 6, in <a b=1/> the 1
    // is byte 5. A forbidden character gets the same message raw or as a reference, but &#0; is
    // already refused as a reference. A repeated name is no failure, so the second b is still
    // checked.
    const std::pair<std::string, std::string> cases[] = {
        {"<a b='1' c=\"&amp;&#x10000;\"/>", "ok"},
        {"<a\x01/>", "message: XML element name contains character U+0001, which is not permitted in XML 1.0"},
        {"<a\xff/>", "message: cannot decode XML element name: cannot decode input using UTF-8"},
        {"<a b\x0c='1'/>", "message: XML attribute name contains character U+000C, which is not permitted in XML 1.0"},
        {"<a b\xff='1'/>", "message: cannot decode XML attribute name: cannot decode input using UTF-8"},
        {"<a b='\x0b'/>", "message: XML attribute value contains character U+000B, which is not permitted in XML 1.0"},
        {"<a b='&#1;'/>", "message: XML attribute value contains character U+0001, which is not permitted in XML 1.0"},
        {"<a b='&nbsp;'/>", "xml: invalid XML: unresolved entity reference &nbsp; in an attribute value at byte 6"},
        {"<a b='&#0;'/>",
         "xml: invalid XML: invalid character reference in an attribute value (\"&#0;\" refers to the null character) at byte 6"},
        {"<a b/>", "xml: invalid XML: attribute without \"=\" and a value at byte 3"},
        {"<a b=1/>", "xml: invalid XML: unquoted attribute value at byte 5"},
        {"<a b='1' b='\x01'/>", "message: XML attribute value contains character U+0001, which is not permitted in XML 1.0"},
        // The first failure ends it: the name before the attributes, attributes in order.
        {"<a\x01 b/>", "message: XML element name contains character U+0001, which is not permitted in XML 1.0"},
        {"<a b='\x01' c/>", "message: XML attribute value contains character U+0001, which is not permitted in XML 1.0"},
    };
    for (const auto& [document, expected] : cases) {
        FirstTag tag(document);
        EXPECT_EQ(outcome(decode_element_name(tag.event, tag.tokenizer.decoder())), expected) << document;
    }
    // Names in another encoding are decoded with the document's decoder.
    FirstTag latin1("<?xml version='1.0' encoding='latin1'?><\xe9 \xe8='\xe0'/>");
    // The bytes E9, E8 and E0 are letters in latin1 but malformed as UTF-8 here, so "ok" proves
    // that the declared encoding was used.
    EXPECT_EQ(outcome(decode_element_name(latin1.event, latin1.tokenizer.decoder())), "ok");
    // The Encoding Standard maps iso-2022-kr to the replacement encoding, which decodes no text,
    // so even the ASCII name a fails.
    FirstTag replacement("<?xml version='1.0' encoding='iso-2022-kr'?><a/>");
    EXPECT_EQ(outcome(decode_element_name(replacement.event, replacement.tokenizer.decoder())),
              "message: cannot decode XML element name: cannot decode input using replacement");
}

TEST(InterchangeTagRules, UnlistedAttributes) {
    const std::vector<std::string_view> none;
    const std::vector<std::string_view> known = {"id", "status"};
    struct Case {
        std::string tag;
        bool with_none;
        bool with_known;
    };
    // Namespace declarations do not count as attributes here, but xmlnsx is not one. A prefix is
    // dropped before the lookup, so xml:id matches id. A malformed attribute counts as unlisted
    // even when its name is known, as in <u id/>.
    const Case cases[] = {
        {"<u/>", false, false},
        {"<u xmlns='x' xmlns:z='y'/>", false, false},
        {"<u id='1'/>", true, false},
        {"<u id='1' id='2'/>", true, false},
        {"<u z:status='s' xml:id='i'/>", true, false},
        {"<u a:b:id='1'/>", true, false},  // the local name follows the last colon
        {"<u xml:space='preserve'/>", true, true},
        {"<u xmlnsx='1'/>", true, true},
        {"<u id/>", true, true},
        {"<u id='1' broken/>", true, true},
    };
    for (const Case& c : cases) {
        FirstTag tag(c.tag);
        EXPECT_EQ(has_unlisted_attributes(tag.event, none), c.with_none) << c.tag;
        EXPECT_EQ(has_unlisted_attributes(tag.event, known), c.with_known) << c.tag;
    }
}

TEST(InterchangeTagRules, StatusNamesAndPropertyKeys) {
    // The match is case-sensitive and nothing may follow status. In x-status one hyphen serves
    // both the x- prefix and the ending.
    const std::pair<std::string, bool> statuses[] = {
        {"status", true}, {"x-status", true}, {"x-unit-status", true}, {"x--status", true},
        {"Status", false}, {"x-status-2", false}, {"xstatus", false}, {"x-Status", false},
        {"-x-status", false}, {"x-", false}, {"", false}, {"status ", false},
    };
    for (const auto& [name, expected] : statuses) EXPECT_EQ(is_status_property_name(name), expected) << name;

    // Hyphens and spaces both become underscores, so "a-b" and "a b" end up as the same key. Outer
    // spaces are not trimmed, and lowercasing is limited to ASCII: the capital É keeps its bytes.
    const std::pair<std::string, std::string> keys[] = {
        {"X-PO-MsgId", "x_po_msgid"}, {"Source Language", "source_language"}, {"a_b-9 Z", "a_b_9_z"},
        {"\xc3\x89t\xc3\xa9-X", "\xc3\x89t\xc3\xa9_x"}, {" x ", "_x_"}, {"", ""},
    };
    for (const auto& [name, expected] : keys) EXPECT_EQ(normalize_property_key(name), expected) << name;
}

TEST(InterchangeTagRules, ResolveXmlEntityWordsItsMessages) {
    const xml::TextDecoder utf8;
    // Names come without the ampersand and semicolon. #x1 resolves to U+0001 although XML 1.0
    // forbids it: the character rule is not applied here, and check_char_reference is what refuses
    // that code point.
    const std::pair<std::string, std::string> cases[] = {
        {"lt", "<"}, {"quot", "\""}, {"#65", "A"}, {"#x1", "\x01"},
        {"nbsp", "error: unresolved XML entity reference: &nbsp;"},
        {"#0", "error: invalid XML character reference: \"&#0;\" refers to the null character"},
        {"#xZZ", "error: invalid XML character reference: \"&#xZZ;\" has a character that is not a digit"},
        {"\xff", "error: invalid XML character reference: cannot decode input using UTF-8: invalid utf-8 sequence of 1 bytes from index 0"},
    };
    for (const auto& [name, expected] : cases) {
        auto text = resolve_xml_entity(name, utf8);
        EXPECT_EQ(text ? *text : "error: " + text.error().display_text(), expected) << name;
    }
}

}  // namespace
}  // namespace zarno::interchange
