#pragma once
// The one resolver of entity and character references, for text references,
// attribute values and the PO fragment reader alike: the five predefined
// names and numeric references, nothing declared in a doctype. It returns a
// reason on failure; each caller words its own message around it.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zarno::xml {

// "lt" -> "<", "gt" -> ">", "amp" -> "&", "apos" -> "'", "quot" -> '"'.
std::optional<std::string_view> predefined_entity_text(std::string_view name) noexcept;

// The UTF-8 form of a code point (at most U+10FFFF) into `out`; returns its
// length, 1 to 4.
std::size_t encode_utf8(char32_t code_point, char out[4]) noexcept;
void append_utf8(std::string& out, char32_t code_point);

// What a reference stands for: at most four bytes of UTF-8.
struct ReferenceText {
    char bytes[4] = {};
    std::uint8_t size = 0;
    char32_t code_point = 0;  // the value of a character reference; 0 for a named one
    std::string_view view() const noexcept { return std::string_view(bytes, size); }
};

struct ReferenceError {
    enum class Kind {
        UnknownEntity,          // a name that is not one of the five; reason is the name
        BadCharacterReference,  // "#..." that is no Unicode scalar value other than 0
    };
    Kind kind;
    std::string reason;
};

// `name` is what stands between "&" and ";". A character reference is "#"
// and decimal digits or "#x" and hexadecimal digits, no sign, naming a
// Unicode scalar value other than 0 (U+0001 passes here; the character rule
// refuses it later).
std::expected<ReferenceText, ReferenceError> resolve_reference(std::string_view name);

}  // namespace zarno::xml
