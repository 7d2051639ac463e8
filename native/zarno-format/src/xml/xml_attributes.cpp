/*
 * Slices the text of a start tag into raw attributes and turns a raw value into the text an
 * application sees. The iterator hands out views with document positions and decodes nothing. A
 * value is then decoded by the TextDecoder and after that normalised; printable ASCII without "&"
 * in an ASCII-compatible encoding skips both steps. Both steps write to the caller's one scratch
 * string, so a returned view may point into it and ends with its next change.
 */
#include "xml/xml_attributes.hpp"

#include <cstring>

#include "xml/byte_scan.hpp"
#include "xml/xml_reference.hpp"

namespace zarno::xml {
namespace {

// NameStop lists the same four characters: a byte that ended a name but was not skipped here would
// be reported as a missing "=".
constexpr bool is_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Bytes that end an attribute name.
using NameStop = OneOfBytes<' ', '\t', '\n', '\r', '='>;

// Most values ("yes", "0", "en-US") are printable ASCII without references
// in an encoding where ASCII is itself: the value is its raw bytes.
bool is_plain_value(const RawAttribute& attribute, const TextDecoder& decoder) noexcept {
    // Replacement is ruled out by itself because its decoding refuses any non-empty input; handing
    // back raw bytes would hide that error.
    const Encoding& encoding = decoder.encoding();
    return encoding.ascii_compatible() && encoding.form != EncodingForm::Replacement &&
           !text::has_byte_of_kind<detail::ValueWorkByte>(attribute.value.data(), attribute.value.size());
}

// Out of line, so that the walk of a good list stays small.
[[gnu::noinline, gnu::cold]] std::expected<std::optional<RawAttribute>, XmlError> malformed_list(std::string_view what,
                                                                                              std::uint64_t at) {
    return std::unexpected(xml_error_at(what, at));
}

// The position is the value's first byte, not the byte that failed.
XmlError undecodable_value(const DecodeError& error, const RawAttribute& attribute) {
    return xml_error_at("cannot decode an attribute value (" + error.text() + ")", attribute.value_position);
}

}  // namespace

// One pass from offset_ over space, name, "=", quote and value. With base_ 10 and the text ` a="1"
// b='2'`, the first call gives name position 11 and value position 14 and leaves offset_ at 6,
// just past the closing quote.
std::expected<std::optional<RawAttribute>, XmlError> AttributeIterator::next() {
    // Locals, not members, through the walk: the text could alias them.
    const char* const text = text_.data();
    const std::size_t size = text_.size();
    const std::size_t before = offset_;
    std::size_t at = before;
    while (at < size && is_space(text[at])) ++at;
    if (at == size) {
        offset_ = size;
        return std::nullopt;
    }
    // Moving offset_ to the end means the error comes once: the next call returns nothing, as
    // after a good list.
    auto fail = [this](std::string_view what, std::size_t where) {
        offset_ = text_.size();
        return malformed_list(what, base_ + where);
    };
    // Only the first attribute may start without white space; `a="1"b="2"` fails at the b.
    if (at == before && before != 0) return fail("missing white space between attributes", at);
    const std::size_t name_start = at;
    at += text::find_byte_of_kind<NameStop>(text + at, size - at);
    if (at == name_start) return fail("attribute without a name", name_start);
    const std::string_view name(text + name_start, at - name_start);
    while (at < size && is_space(text[at])) ++at;
    if (at == size || text[at] != '=') return fail("attribute without \"=\" and a value", name_start);
    ++at;
    while (at < size && is_space(text[at])) ++at;
    if (at == size || (text[at] != '"' && text[at] != '\'')) return fail("unquoted attribute value", at);
    const std::size_t value_start = at + 1;
    // Only the opening kind of quote ends the value, so "it's" keeps its apostrophe.
    const std::size_t length = text[at] == '"'
                                   ? text::find_byte_of_kind<OneOfBytes<'"'>>(text + value_start, size - value_start)
                                   : text::find_byte_of_kind<OneOfBytes<'\''>>(text + value_start, size - value_start);
    if (value_start + length == size) return fail("unclosed attribute value", at);
    offset_ = value_start + length + 1;
    return RawAttribute{name, std::string_view(text + value_start, length), base_ + name_start, base_ + value_start};
}

std::expected<std::string_view, XmlError> normalize_attribute_text(std::string_view utf8, std::uint64_t position,
                                                                   std::string& scratch) {
    const std::size_t size = utf8.size();
    // Most values hold nothing to change.
    std::size_t i = static_cast<std::size_t>(
        find_first_of_bytes<'&', '\t', '\n', '\r'>(utf8.data(), utf8.data() + size) - utf8.data());
    // The input view itself goes back, which attribute_value_checked_further relies on to see that
    // nothing changed.
    if (i == size) return utf8;
    // `scratch` may hold `utf8` itself (a decoded value): then build aside.
    const bool aliased = utf8.data() >= scratch.data() && utf8.data() < scratch.data() + scratch.size();
    std::string aside;
    std::string& result = aliased ? aside : scratch;
    result.clear();
    // A reference is always longer than the UTF-8 of its character, so the result never outgrows
    // the input.
    result.reserve(size);
    result.append(utf8.data(), i);
    while (i < size) {
        const char c = utf8[i];
        if (c == '\t' || c == '\n') {
            result.push_back(' ');
            ++i;
        } else if (c == '\r') {
            result.push_back(' ');
            i += (i + 1 < size && utf8[i + 1] == '\n') ? 2 : 1;
        } else if (c == '&') {
            const std::size_t close = utf8.find(';', i + 1);
            // The first byte that cannot stand inside a reference: in "&a b;" the space comes
            // before the ";" and makes it an error.
            const std::size_t stop = utf8.find_first_of("&<>\"' \t\n\r", i + 1);
            if (close == std::string_view::npos || close == i + 1 || stop < close) {
                return std::unexpected(
                    xml_error_at("\"&\" not starting a reference closed by \";\" in an attribute value", position + i));
            }
            const std::string_view name = utf8.substr(i + 1, close - i - 1);
            auto resolved = resolve_reference(name);
            if (!resolved) {
                if (resolved.error().kind == ReferenceError::Kind::UnknownEntity) {
                    std::string what = "unresolved entity reference &";
                    what += name;
                    what += "; in an attribute value";
                    return std::unexpected(xml_error_at(what, position + i));
                }
                std::string what = "invalid character reference in an attribute value (";
                what += resolved.error().reason;
                what += ")";
                return std::unexpected(xml_error_at(what, position + i));
            }
            // The character is appended without another look, so "&#38;lt;" gives the text "&lt;"
            // and "&#10;" stays a line feed.
            result.append(resolved->view());
            i = close + 1;
        } else {
            result.push_back(c);
            ++i;
        }
    }
    // Only now may scratch be overwritten, since the loop has read the last of utf8.
    if (aliased) scratch = std::move(aside);
    return std::string_view(scratch);
}

std::expected<std::string_view, XmlError> attribute_value(const RawAttribute& attribute, const TextDecoder& decoder,
                                                          std::string& scratch) {
    if (is_plain_value(attribute, decoder)) return attribute.value;
    // Decoding comes first because "&" and white space can only be recognised in UTF-8.
    auto decoded = decoder.decode(attribute.value, scratch);
    if (!decoded) return std::unexpected(undecodable_value(decoded.error(), attribute));
    // Positions inside a transcoded value are approximate; the value's start is exact.
    return normalize_attribute_text(*decoded, attribute.value_position, scratch);
}

}  // namespace zarno::xml

namespace zarno::xml {

std::expected<TextDecoder::CheckedText, XmlError> detail::attribute_value_checked_further(const RawAttribute& attribute,
                                                                                         const TextDecoder& decoder,
                                                                                         std::string& scratch) {
    if (is_plain_value(attribute, decoder)) return TextDecoder::CheckedText{attribute.value, std::nullopt};
    auto decoded = decoder.decode_checked(attribute.value, scratch);
    if (!decoded) return std::unexpected(undecodable_value(decoded.error(), attribute));
    auto value = normalize_attribute_text(decoded->text, attribute.value_position, scratch);
    if (!value) return std::unexpected(std::move(value.error()));
    // Same start and size: the earlier check still holds. A short value built aside can also land
    // at the same address, but with an equal size only tabs and line ends became spaces, all of
    // them allowed characters.
    if (value->data() == decoded->text.data() && value->size() == decoded->text.size()) return *decoded;
    // A resolved reference can bring in a new character and shifts what follows, so the final text
    // is checked again.
    return TextDecoder::CheckedText{*value, text::find_non_xml_char(*value)};
}

}  // namespace zarno::xml
