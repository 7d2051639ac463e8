#pragma once
// The attributes of a start or empty-element tag, parsed only when the caller
// asks: the tokenizer finds a tag's end and leaves the attribute text alone,
// so a malformed attribute list or a bad reference in a value is an error of
// this iteration, met only by callers that iterate. Attributes come in
// document order, repeated names included.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "text/byte_blocks.hpp"
#include "xml/xml_encoding.hpp"
#include "xml/xml_error.hpp"

namespace zarno::xml {

// One attribute as written: qualified name and the value between its quotes,
// both raw bytes of the document (not decoded, references not resolved).
struct RawAttribute {
    std::string_view name;
    std::string_view value;
    std::uint64_t position = 0;        // byte position of the name
    std::uint64_t value_position = 0;  // byte position of the value's first byte
};

class AttributeIterator {
public:
    AttributeIterator() = default;
    // `text` is what stands between the tag name and ">" (or "/>");
    // `position` is the byte position of its first byte.
    AttributeIterator(std::string_view text, std::uint64_t position) noexcept : text_(text), base_(position) {}

    // The next attribute, nothing after the last one, or the error of a
    // malformed list (a name without "=" and a value, an unquoted or unclosed
    // value, no white space before the next name). After an error the
    // iteration stays at its end.
    std::expected<std::optional<RawAttribute>, XmlError> next();

private:
    std::string_view text_;
    std::uint64_t base_ = 0;
    std::size_t offset_ = 0;
};

// The value of an attribute as the application sees it: decoded into UTF-8,
// references resolved (the five predefined names and numeric references),
// literal TAB, LF and CR turned into spaces (CR LF into one), while characters
// written as references stay as they are. A view of the raw value when
// nothing changes, else of `scratch`. Failures are XML errors.
std::expected<std::string_view, XmlError> attribute_value(const RawAttribute& attribute, const TextDecoder& decoder,
                                                          std::string& scratch);

namespace detail {

// Bytes that make a value more than its own bytes: anything but printable
// ASCII (to decode, check or normalise), and "&".
struct ValueWorkByte {
    static constexpr bool byte(unsigned char c) noexcept { return c < 0x20 || c >= 0x80 || c == '&'; }
#if defined(__SSE2__)
    static __m128i block(__m128i bytes) noexcept {
        return _mm_or_si128(_mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('&')));
    }
#endif
};

std::expected<TextDecoder::CheckedText, XmlError> attribute_value_checked_further(const RawAttribute& attribute,
                                                                                 const TextDecoder& decoder,
                                                                                 std::string& scratch);

}  // namespace detail

// The value with the first character the XML 1.0 rule refuses in it, if
// any, found in the same pass as the decoding where the value needs no
// resolution (the readers' hot path).
inline std::expected<TextDecoder::CheckedText, XmlError> attribute_value_checked(const RawAttribute& attribute,
                                                                                const TextDecoder& decoder,
                                                                                std::string& scratch) {
    // Most values ("yes", "0", "en-US") are printable ASCII in UTF-8 without
    // references: the raw bytes, decided where it is called.
    if (decoder.encoding().form == EncodingForm::Utf8 &&
        !text::has_byte_of_kind<detail::ValueWorkByte>(attribute.value.data(), attribute.value.size())) {
        return TextDecoder::CheckedText{attribute.value, std::nullopt};
    }
    return detail::attribute_value_checked_further(attribute, decoder, scratch);
}

// The same for text that is already UTF-8, with `position` for messages: the
// resolution step alone.
std::expected<std::string_view, XmlError> normalize_attribute_text(std::string_view utf8, std::uint64_t position,
                                                                   std::string& scratch);

}  // namespace zarno::xml
