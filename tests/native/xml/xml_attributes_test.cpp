/*
 * Checks how attribute lists are split, how raw values become final text, how references resolve
 * and how the writers escape. The tests follow the path of the data: an iterator yields raw name
 * and value slices, a decoder and the reference resolver turn a value into UTF-8, and the escaping
 * functions go the opposite way. The last test closes the circle by sending generated strings
 * through the writers and back through the tokenizer. Expected errors are compared as whole
 * strings, so wording and byte positions are part of what is checked.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "io/byte_output.hpp"
#include "text/xml_char_rule.hpp"
#include "xml/xml_attributes.hpp"
#include "xml/xml_escape.hpp"
#include "xml/xml_reference.hpp"
#include "xml/xml_tokenizer.hpp"
#include "xml_fixture.hpp"

namespace zarno::xml {
namespace {

using namespace std::string_literals;

// "name=value|..." for every attribute, or the error that ends the list.
std::string list_attributes(std::string_view text) {
    // The second argument is the position of the list in its document, and errors count from it.
    // In " a=1" the unquoted value stands at index 3, so the error names byte 13.
    AttributeIterator attributes(text, 10);
    std::string out;
    for (;;) {
        auto attribute = attributes.next();
        // There are three outcomes: an error, an empty optional at the end of the list, or an
        // attribute. The error is appended to what was already read, so " a='1'b='2'" gives "a=1|"
        // first and then the error at byte 16, where b starts without white space before it.
        if (!attribute) return out + "error: " + attribute.error().description;
        if (!*attribute) return out;
        out += std::string((*attribute)->name) + "=" + std::string((*attribute)->value) + "|";
    }
}

TEST(XmlAttributes, IterationInDocumentOrderWithErrorsOfTheList) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"  ", ""},
        {" a='1' b=\"2\"", "a=1|b=2|"},
        {" a = '1'\n\tb\r\n=\r\n\"x y\" ", "a=1|b=x y|"},
        {" a='1' a='2'", "a=1|a=2|"},  // repeats are the readers' business
        {" p:a='<&amp;>'", "p:a=<&amp;>|"},
        {" a", "error: attribute without \"=\" and a value at byte 11"},
        {" a b='1'", "error: attribute without \"=\" and a value at byte 11"},
        {" a=1", "error: unquoted attribute value at byte 13"},
        {" a='1", "error: unclosed attribute value at byte 13"},
        {" a='1'b='2'", "a=1|error: missing white space between attributes at byte 16"},
        {" ='1'", "error: attribute without a name at byte 11"},
        {" /", "error: attribute without \"=\" and a value at byte 11"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(list_attributes(text), expected) << text;
}

// Names and values are found by blocks or by overlapping loads: lengths
// around the block size, the other quote inside a value, a stop at the end.
TEST(XmlAttributes, NamesAndValuesOfEveryLengthAroundABlock) {
    for (std::size_t name_size = 1; name_size <= 20; ++name_size) {
        for (std::size_t value_size = 0; value_size <= 20; ++value_size) {
            for (const char quote : {'"', '\''}) {
                const std::string name(name_size, 'n');
                std::string value(value_size, 'v');
                // A quote of the other kind must not end the value. An empty value has no middle
                // byte to replace, hence the condition.
                if (value_size > 0) value[value_size / 2] = quote == '"' ? '\'' : '"';
                // The second attribute repeats the name with white space on both sides of "=" and
                // has an empty value, so its closing quote is the very last byte of the input.
                const std::string text =
                    " " + name + "=" + quote + value + quote + "\n" + name + "\t=\r" + quote + quote;
                EXPECT_EQ(list_attributes(text), name + "=" + value + "|" + name + "=|") << text;
                // The error points at the opening quote: base 10, one space, the name and "=".
                // With a name of 3 bytes that is 10 + 1 + 3 + 1 = 15, or 12 + 3.
                EXPECT_EQ(list_attributes(" " + name + "=" + quote + value),
                          "error: unclosed attribute value at byte " + std::to_string(12 + name_size));
            }
        }
    }
}

TEST(XmlAttributes, ValuesAreDecodedResolvedAndNormalised) {
    const TextDecoder utf8;
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"a&amp;b&lt;&gt;&quot;&apos;", "a&b<>\"'"},
        {"&#65;&#x42;&#x10FFFF;", "AB\xf4\x8f\xbf\xbf"},
        {"1\t2\n3\r4\r\n5", "1 2 3 4 5"},
        {"&#9;&#10;&#13;", "\t\n\r"},  // characters written as references stay
        {"&#1;", "\x01"},              // the character rule refuses it later
        {"<", "<"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"&nbsp;", "error: unresolved entity reference &nbsp; in an attribute value at byte 100"},
        {"x&#0;", "error: invalid character reference in an attribute value (\"&#0;\" refers to the null character) at byte 101"},
        {"&#xD800;", "error: invalid character reference in an attribute value (\"&#xD800;\" is not a Unicode scalar value) at byte 100"},
        {"&#x110000;", "error: invalid character reference in an attribute value (\"&#x110000;\" is not a Unicode scalar value) at byte 100"},
        {"a & b", "error: \"&\" not starting a reference closed by \";\" in an attribute value at byte 102"},
        {"a&b", "error: \"&\" not starting a reference closed by \";\" in an attribute value at byte 101"},
        {"\xff", "error: cannot decode an attribute value (cannot decode input using UTF-8: invalid utf-8 sequence of 1 bytes from index 0) at byte 100"},
    };
    for (const auto& [raw, expected] : cases) {
        std::string scratch;
        // The value is placed at byte 100, and errors add the index inside the raw value: in
        // "x&#0;" the reference starts at index 1, so byte 101 is expected. The 90 turns up in no
        // expected message.
        const RawAttribute attribute{"a", raw, 90, 100};
        auto value = attribute_value(attribute, utf8, scratch);
        EXPECT_EQ(value ? std::string(*value) : "error: " + value.error().description, expected) << raw;
        // The one-pass form gives the same value and finds what the rule refuses in it.
        std::string checked_scratch;
        // A separate scratch is used because value may still refer to bytes in the first one, and
        // it is compared with the new result below.
        auto checked = attribute_value_checked(attribute, utf8, checked_scratch);
        ASSERT_EQ(checked.has_value(), value.has_value()) << raw;
        // When both forms fail there is no text to compare, and only the first form's message has
        // been checked.
        if (!checked) continue;
        EXPECT_EQ(checked->text, *value) << raw;
        // A forbidden character is not a failure of the call. "&#1;" still yields its one byte,
        // and refused reports it beside the text.
        EXPECT_EQ(checked->refused.has_value(), !text::is_xml_text(*value)) << raw;
    }
    // A decoded value is resolved in place of the decoder's scratch.
    const TextDecoder latin1(*encoding_for_label("latin1"));
    std::string scratch;
    // The value grows and then shrinks: decoding turns E9 into C3 A9, after that "&amp;" drops
    // from five bytes to one and the tab becomes a space, which leaves four bytes.
    auto value = attribute_value(RawAttribute{"a", "\xe9&amp;\t", 0, 0}, latin1, scratch);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, "\xc3\xa9& ");
}

// Values of printable ASCII are taken as they stand, found by overlapping
// loads or by blocks: a byte that needs work at every offset of values of
// every length around the block sizes must still get it.
TEST(XmlAttributes, ValueNeedingWorkAtEveryOffset) {
    const TextDecoder utf8;
    const TextDecoder latin1(*encoding_for_label("latin1"));
    struct Piece {
        std::string raw;
        std::string value;
        bool refused;
        // Points at one of the two decoders above, which therefore have to outlive the pieces. The
        // byte E9 on its own is a character in latin1 but malformed in UTF-8.
        const TextDecoder* decoder;
    };
    // Each piece leaves the plain path for its own reason: a reference, white space to normalise,
    // a line end of two bytes that becomes one space, forbidden characters, and a byte that needs
    // decoding. The last one, 7F, lies outside printable ASCII yet is allowed in XML, so it must
    // come through unchanged.
    const Piece pieces[] = {{"&amp;", "&", false, &utf8}, {"\t", " ", false, &utf8}, {"\r\n", " ", false, &utf8},
                            {"\x01", "\x01", true, &utf8}, {"\xef\xbf\xbf", "\xef\xbf\xbf", true, &utf8},
                            {"\xe9", "\xc3\xa9", false, &latin1}, {"~\x7f", "~\x7f", false, &utf8}};
    for (std::size_t size = 1; size <= 40; ++size) {
        for (std::size_t at = 0; at < size; ++at) {
            for (const Piece& piece : pieces) {
                std::string raw(size, 'v'), value(size, 'v');
                // One filler byte gives way to the whole piece, so the raw length can exceed size.
                // With size 16 and "&amp;" the raw value has 20 bytes while the result has 16.
                raw.replace(at, 1, piece.raw);
                value.replace(at, 1, piece.value);
                std::string scratch;
                auto checked = attribute_value_checked(RawAttribute{"a", raw, 0, 0}, *piece.decoder, scratch);
                ASSERT_TRUE(checked.has_value()) << raw;
                EXPECT_EQ(checked->text, value) << raw;
                EXPECT_EQ(checked->refused.has_value(), piece.refused) << raw;
                // The scratch is used again only after checked->text has been compared, as this
                // call may overwrite what that text refers to.
                auto plain = attribute_value(RawAttribute{"a", raw, 0, 0}, *piece.decoder, scratch);
                ASSERT_TRUE(plain.has_value()) << raw;
                EXPECT_EQ(*plain, value) << raw;
            }
        }
    }
}

TEST(XmlReferences, OneResolverForEveryCaller) {
    // Names are what stands between "&" and ";". Entity names are case-sensitive, leading zeros
    // are accepted, and a number too large for 64 bits must be refused instead of wrapping round
    // to some valid character.
    const std::pair<std::string, std::string> cases[] = {
        {"lt", "<"}, {"gt", ">"}, {"amp", "&"}, {"apos", "'"}, {"quot", "\""},
        {"#65", "A"}, {"#x41", "A"}, {"#0000065", "A"}, {"#x1F600", "\xf0\x9f\x98\x80"}, {"#1", "\x01"},
        {"nbsp", "unknown: nbsp"}, {"Amp", "unknown: Amp"}, {"", "unknown: "},
        {"#", "bad: \"&#;\" has no digits"},
        {"#x", "bad: \"&#x;\" has no digits"},
        {"#X41", "bad: \"&#X41;\" has a character that is not a digit"},
        {"#-1", "bad: \"&#-1;\" has a character that is not a digit"},
        {"#+1", "bad: \"&#+1;\" has a character that is not a digit"},
        {"#12a", "bad: \"&#12a;\" has a character that is not a digit"},
        {"#0", "bad: \"&#0;\" refers to the null character"},
        {"#xDFFF", "bad: \"&#xDFFF;\" is not a Unicode scalar value"},
        {"#99999999999999999999", "bad: \"&#99999999999999999999;\" is not a Unicode scalar value"},
    };
    for (const auto& [name, expected] : cases) {
        auto resolved = resolve_reference(name);
        std::string got;
        if (resolved) {
            got = std::string(resolved->view());
        } else {
            // For an unknown entity the reason is just its name, and for a malformed number it is
            // a full sentence. The prefix keeps the two kinds apart in the expected strings.
            got = (resolved.error().kind == ReferenceError::Kind::UnknownEntity ? "unknown: " : "bad: ") +
                  resolved.error().reason;
        }
        EXPECT_EQ(got, expected) << name;
    }
}

TEST(XmlEscape, ExactLengthsAndTheEscapes) {
    const std::string text = "a&<>\"'\t\n\r\xc3\xa9";
    std::string escaped_text, escaped_attribute;
    append_escaped_text(escaped_text, text);
    append_escaped_attribute(escaped_attribute, text);
    // A carriage return is escaped even in text, because a parser turns a literal one into a line
    // feed. Tabs and line feeds survive in text, but in an attribute value they would be read back
    // as spaces, so only there do they become references.
    EXPECT_EQ(escaped_text, "a&amp;&lt;&gt;&quot;&apos;\t\n&#13;\xc3\xa9");
    EXPECT_EQ(escaped_attribute, "a&amp;&lt;&gt;&quot;&apos;&#9;&#10;&#13;\xc3\xa9");
    // The length functions must agree to the byte with what is appended. The 11 input bytes become
    // 35 as text and 42 as an attribute value, where the tab and line feed take 9 bytes instead of
    // 2.
    EXPECT_EQ(escaped_text_length(text), escaped_text.size());
    EXPECT_EQ(escaped_attribute_length(text), escaped_attribute.size());
    EXPECT_EQ(escaped_text_length(""), 0u);

    class StringSink final : public io::ByteSink {
    public:
        explicit StringSink(std::string& out) : out_(out) {}
        io::Result<void> write_all(std::span<const char> bytes) override {
            out_.append(bytes.data(), bytes.size());
            return {};
        }

    private:
        // The sink belongs to the output, but the string does not. It is declared before the
        // output and so is destroyed after it.
        std::string& out_;
    };
    std::string written;
    io::BufferedOutput output(std::make_unique<StringSink>(written));
    ASSERT_TRUE(write_escaped_text(output, text).has_value());
    ASSERT_TRUE(write_escaped_attribute(output, text).has_value());
    // Written bytes may still sit in the buffer, so the string can be compared only after the
    // flush.
    ASSERT_TRUE(output.flush().has_value());
    EXPECT_EQ(written, escaped_text + escaped_attribute);
}

// What our writers emit reads back as it went: text and attribute values
// made of line ends, tabs, the five specials and non-ASCII characters.
TEST(XmlEscape, GeneratedStringsReadBackUnchanged) {
    const std::string pieces[] = {"\t", "\n", "\r", "\r\n", "&", "<", ">", "\"", "'", "a", " ", "\xc3\xa9",
                                  "\xe2\x82\xac", "\xf0\x9f\x98\x80", "]]>", "&amp;"};
    std::mt19937 random(20240611);
    for (int round = 0; round < 300; ++round) {
        std::string original;
        const int length = static_cast<int>(random() % 24);
        // Pieces are joined freely, from none up to 23, so neighbours can form new sequences such
        // as "\r" followed by "\n". The fixed seed gives the same strings on each run.
        for (int i = 0; i < length; ++i) original += pieces[random() % std::size(pieces)];
        std::string document = "<r a=\"";
        append_escaped_attribute(document, original);
        document += "\">";
        append_escaped_text(document, original);
        document += "</r>";
        for (const std::size_t slice : {SIZE_MAX, std::size_t{1}, std::size_t{5}}) {
            Tokenizer tokenizer(fixture::sliced(document, slice));
            std::string text, attribute;
            for (;;) {
                auto event = tokenizer.next();
                ASSERT_TRUE(event.has_value()) << event.error().description;
                if (event->kind == EventKind::EndOfInput) break;
                if (event->kind == EventKind::StartTag) {
                    auto attributes = event->attributes();
                    auto first = attributes.next();
                    ASSERT_TRUE(first.has_value() && first->has_value());
                    std::string scratch;
                    // Assigning to a std::string copies the value, which has to outlive the
                    // scratch of this block.
                    attribute = *attribute_value(**first, tokenizer.decoder(), scratch);
                } else if (event->kind == EventKind::Text) {
                    // Content is appended without decoding, since the document is UTF-8 already.
                    // One run of text can arrive as several events with references between them,
                    // so the parts are joined in order.
                    text += event->content;
                } else if (event->kind == EventKind::Reference) {
                    // The result is used unchecked because the writers emit only references that
                    // resolve.
                    text += resolve_reference(event->name)->view();
                }
            }
            EXPECT_EQ(text, original) << document;
            EXPECT_EQ(attribute, original) << document;
        }
    }
}

}  // namespace
}  // namespace zarno::xml
