// The checks that run on every text, name and attribute of an XML document,
// whose common cases are read by blocks and overlapping loads, against a
// reading one character at a time: the one walk of UTF-8 and the character
// rule, decoding, the attribute list, and values decoded, normalised and
// checked, in UTF-8 and in a single-byte encoding.

#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_target.hpp"
#include "text/utf8_error.hpp"
#include "text/xml_char_rule.hpp"
#include "xml/xml_attributes.hpp"
#include "xml/xml_encoding.hpp"

namespace {

using namespace zarno;

constexpr bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The reference answer takes two passes. A UTF-8 fault anywhere in the bytes is returned before
// the character rule is looked at, so it wins over a refused character that stands earlier: for
// the bytes 01 FF the answer is BadUtf8 at offset 1, not Refused at 0. The second field holds the
// length of the fault in the one case and the refused code point in the other.
text::Utf8XmlScan expected_scan(std::string_view bytes) {
    if (auto fault = text::find_utf8_fault(bytes)) {
        return {fault->index, static_cast<std::uint32_t>(fault->length), text::Utf8XmlScan::Outcome::BadUtf8};
    }
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const std::size_t length = text::utf8_sequence_length(lead);
        // The shift leaves the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
        // 0x07 for four. C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9. Reading bytes[i + k] needs no
        // bounds check, as the pass above has already returned for truncated sequences.
        char32_t code_point = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) code_point = code_point << 6 | (bytes[i + k] & 0x3F);
        if (!text::is_xml_char(code_point)) return {i, code_point, text::Utf8XmlScan::Outcome::Refused};
        i += length;
    }
    return {};
}

// The attribute list read one byte at a time, as "name=value|..." and the
// error with its offset.
std::string expected_attributes(std::string_view text) {
    std::string out;
    std::size_t at = 0;
    for (bool first = true;; first = false) {
        const std::size_t before = at;
        while (at < text.size() && is_space(text[at])) ++at;
        // The end is tested before the missing-space rule, so a list that stops right after a
        // closing quote ends without an error.
        if (at == text.size()) return out;
        // The first attribute needs no space before it, later ones do: a="1"b="2" fails at 5, the
        // offset of b.
        if (at == before && !first) return out + "missing white space between attributes@" + std::to_string(at);
        const std::size_t name_start = at;
        while (at < text.size() && !is_space(text[at]) && text[at] != '=') ++at;
        // After the skipped space, a name can be empty only when the next byte is "=".
        if (at == name_start) return out + "attribute without a name@" + std::to_string(at);
        const std::string_view name = text.substr(name_start, at - name_start);
        while (at < text.size() && is_space(text[at])) ++at;
        if (at == text.size() || text[at] != '=') {
            // This error points back at the name, not at the place where "=" was expected: ab
            // c="1" reports 0, although reading stopped at 3.
            return out + "attribute without \"=\" and a value@" + std::to_string(name_start);
        }
        ++at;
        while (at < text.size() && is_space(text[at])) ++at;
        if (at == text.size() || (text[at] != '"' && text[at] != '\'')) {
            return out + "unquoted attribute value@" + std::to_string(at);
        }
        // Only the quote character that opened the value closes it, so the other kind may stand
        // inside.
        const std::size_t close = text.find(text[at], at + 1);
        if (close == std::string_view::npos) return out + "unclosed attribute value@" + std::to_string(at);
        out += std::string(name) + "=" + std::string(text.substr(at + 1, close - at - 1)) + "@" +
               std::to_string(name_start) + "|";
        at = close + 1;
    }
}

// Writes what the iterator yields in the format of expected_attributes, so that one string
// comparison covers names, raw values, positions, the error and the attributes read before it.
std::string attributes(std::string_view text) {
    xml::AttributeIterator iterator(text, 0);
    std::string out;
    for (;;) {
        auto attribute = iterator.next();
        if (!attribute) {
            const std::string& description = attribute.error().description;
            // The offset is cut from the end of the description, so each error must carry this
            // marker; 9 is its length.
            const std::size_t at = description.rfind(" at byte ");
            return out + description.substr(0, at) + "@" + description.substr(at + 9);
        }
        if (!*attribute) return out;
        out += std::string((*attribute)->name) + "=" + std::string((*attribute)->value) + "@" +
               std::to_string((*attribute)->position) + "|";
    }
}

}  // namespace

ZARNO_FUZZ_TARGET(xml_text_check) {
    const std::string_view input(reinterpret_cast<const char*>(bytes.data()), bytes.size());

    const text::Utf8XmlScan want = expected_scan(input);
    const text::Utf8XmlScan got = text::scan_utf8_xml_text(input);
    FUZZ_CHECK(got.outcome == want.outcome && got.offset == want.offset && got.value == want.value);
    FUZZ_CHECK(text::is_plain_xml_text(input) == (text::find_byte_of_kind<text::NotPlainXmlByte>(input.data(),
                                                                                                  input.size()) ==
                                                  input.size()));

    const xml::TextDecoder utf8;
    std::string scratch;
    auto decoded = utf8.decode(input, scratch);
    // A refused character does not make decoding fail; only malformed UTF-8 does.
    FUZZ_CHECK(decoded.has_value() == (want.outcome != text::Utf8XmlScan::Outcome::BadUtf8));
    if (decoded) FUZZ_CHECK(*decoded == input);
    // This call reuses scratch, so the text in decoded is compared above and not read again
    // afterwards.
    auto checked = utf8.decode_checked(input, scratch);
    FUZZ_CHECK(checked.has_value() == decoded.has_value());
    if (checked) {
        FUZZ_CHECK(checked->text == input);
        FUZZ_CHECK(checked->refused.has_value() == (want.outcome == text::Utf8XmlScan::Outcome::Refused));
        if (checked->refused) FUZZ_CHECK(checked->refused->offset == want.offset);
    } else {
        FUZZ_CHECK(checked.error().text() == decoded.error().text());
    }

    FUZZ_CHECK(attributes(input) == expected_attributes(input));

    const xml::TextDecoder latin1(*xml::encoding_for_label("latin1"));
    for (const xml::TextDecoder* decoder : {&utf8, &latin1}) {
        const xml::RawAttribute attribute{"a", input, 0, 0};
        // Both results are compared while alive, so each gets its own buffer.
        std::string plain_scratch, checked_scratch;
        auto plain = xml::attribute_value(attribute, *decoder, plain_scratch);
        auto value = xml::attribute_value_checked(attribute, *decoder, checked_scratch);
        FUZZ_CHECK(plain.has_value() == value.has_value());
        if (!plain) {
            FUZZ_CHECK(plain.error() == value.error());
            continue;
        }
        FUZZ_CHECK(*plain == value->text);
        // The rule is applied to the decoded value, since the offsets count there: in the
        // single-byte encoding, a byte E9 becomes two bytes and shifts all that follows.
        const text::Utf8XmlScan rule = expected_scan(*plain);
        FUZZ_CHECK(value->refused.has_value() == (rule.outcome == text::Utf8XmlScan::Outcome::Refused));
        if (value->refused) FUZZ_CHECK(value->refused->offset == rule.offset && value->refused->code_point == rule.value);
    }
}
