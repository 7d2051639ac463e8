#pragma once
// Character encodings of XML documents: the encodings of the WHATWG Encoding
// standard under their labels, with WHATWG's names and decoding, carried out
// by ICU converters where ICU agrees and by our own tables and fixes where it
// does not. Text is decoded per event into UTF-8; UTF-16 and ISO-2022-JP,
// which are not ASCII-safe, are transcoded before tokenizing instead.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "text/byte_blocks.hpp"
#include "text/xml_char_rule.hpp"

namespace zarno::xml {

enum class EncodingForm : std::uint8_t {
    Utf8,
    SingleByte,    // ASCII plus a 128-entry table
    UserDefined,   // x-user-defined: 0x80-0xFF to U+F780-U+F7FF
    IcuMultiByte,  // ASCII-safe multi-byte encodings decoded by ICU
    Utf16Le,
    Utf16Be,
    Iso2022Jp,
    Replacement,  // labels of encodings that must never be decoded
};

// One encoding: its name as messages show it and how it decodes.
struct Encoding {
    std::string_view name;
    EncodingForm form;
    const char* icu_name;  // the ICU converter behind it, or nullptr

    // Markup is ASCII in it, so the tokenizer can read it byte by byte.
    bool ascii_compatible() const noexcept {
        return form != EncodingForm::Utf16Le && form != EncodingForm::Utf16Be && form != EncodingForm::Iso2022Jp;
    }
};

const Encoding& utf8_encoding() noexcept;
const Encoding& utf16le_encoding() noexcept;
const Encoding& utf16be_encoding() noexcept;

// WHATWG "get an encoding": the label without surrounding ASCII white space,
// compared without ASCII case. Nothing for an unknown label.
const Encoding* encoding_for_label(std::string_view label) noexcept;

// The code point a single-byte encoding gives a byte of 0x80-0xFF, or
// nothing when the byte is an error in it.
inline constexpr char32_t kUnmappedByte = 0xFFFFFFFF;
char32_t single_byte_code_point(const Encoding& encoding, unsigned char byte) noexcept;

// Appends UTF-16 code units as UTF-8; false at a surrogate without its pair.
bool append_utf16_as_utf8(std::string& out, std::u16string_view units);

// A failed decoding. Text: "cannot decode input using {name}", for UTF-8
// followed by ": " and where the bytes stop being UTF-8.
struct DecodeError {
    std::string_view encoding_name;
    std::string detail;
    std::string text() const;
    std::string short_text() const;  // without the detail
};

// Decodes byte runs of one document into UTF-8. Holds a converter of its own
// for the ICU encodings: one decoder serves one thread.
class TextDecoder {
public:
    TextDecoder() noexcept;
    explicit TextDecoder(const Encoding& encoding) noexcept;
    TextDecoder(const TextDecoder& other) noexcept;
    TextDecoder& operator=(const TextDecoder& other) noexcept;
    ~TextDecoder();

    const Encoding& encoding() const noexcept { return *encoding_; }

    // The UTF-8 text of `bytes`: `bytes` themselves when they are already
    // that text (UTF-8 input, ASCII runs of ASCII-compatible encodings), else
    // a view of `scratch`, which is overwritten.
    std::expected<std::string_view, DecodeError> decode(std::string_view bytes, std::string& scratch) const {
        // ASCII in UTF-8, the common case of names, decided where it is called.
        if (encoding_->form == EncodingForm::Utf8 &&
            !text::has_byte_of_kind<text::NonAsciiByte>(bytes.data(), bytes.size())) {
            return bytes;
        }
        return decode_further(bytes, scratch);
    }
    // Appends the UTF-8 text of `bytes` to `out`.
    std::expected<void, DecodeError> decode_append(std::string_view bytes, std::string& out) const;

    // Decoding and the XML 1.0 character rule in one pass where the input is
    // UTF-8 (the readers' hot path): the text, and the first character the
    // rule refuses, if any. A decoding failure comes first, wherever it is.
    struct CheckedText {
        std::string_view text;
        std::optional<text::XmlCharFault> refused;
    };
    std::expected<CheckedText, DecodeError> decode_checked(std::string_view bytes, std::string& scratch) const {
        if (encoding_->form == EncodingForm::Utf8 && text::is_plain_xml_text(bytes)) {
            return CheckedText{bytes, std::nullopt};
        }
        return decode_checked_further(bytes, scratch);
    }

private:
    std::expected<std::string_view, DecodeError> decode_further(std::string_view bytes, std::string& scratch) const;
    std::expected<CheckedText, DecodeError> decode_checked_further(std::string_view bytes, std::string& scratch) const;

    struct Converter;
    const Encoding* encoding_;
    mutable std::unique_ptr<Converter> converter_;  // opened on first use
};

}  // namespace zarno::xml
