/*
 * Turns the name of a reference into its UTF-8 bytes or a reason for refusing it. A name without a
 * leading "#" is looked up among the predefined ones by comparing packed keys; otherwise its
 * digits are summed up, checked for range and encoded. The table's keys are packed at compile time
 * by the function that packs the name looked up, so equal names give equal keys.
 */
#include "xml/xml_reference.hpp"

#include <array>
#include <cstdint>
#include <utility>

namespace zarno::xml {
namespace {

struct Predefined {
    std::string_view name;
    std::string_view text;
};
// Each text is a single byte, and resolve_reference copies only that one; no name is longer than
// four bytes, the limit predefined_entity_text sets before it packs a name.
constexpr std::array<Predefined, 5> kPredefined = {{
    {"lt", "<"},
    {"gt", ">"},
    {"amp", "&"},
    {"apos", "'"},
    {"quot", "\""},
}};

// Gives -1 for a character that is no digit in the chosen base, so "a" is 10 in hexadecimal and
// refused in decimal.
int digit_value(char c, bool hexadecimal) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (!hexadecimal) return -1;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// For "#x" and "has no digits" the reason reads "&#x;" has no digits, with the quotes around the
// reference included.
ReferenceError bad_reference(std::string_view name, std::string_view why) {
    std::string reason = "\"&";
    reason += name;
    reason += ";\" ";
    reason += why;
    return ReferenceError{ReferenceError::Kind::BadCharacterReference, std::move(reason)};
}

// A name of up to four bytes and its length in one word, so that the table
// is searched by comparing words (every reference in a text comes here).
constexpr std::uint64_t short_name_key(std::string_view name) noexcept {
    // The length fills the lowest byte and the characters follow upwards: "lt" gives 0x746C02. An
    // eighth character would need a shift by 64 bits, which is undefined, so callers must bound
    // the length first.
    std::uint64_t key = name.size();
    for (std::size_t i = 0; i < name.size(); ++i) {
        key |= std::uint64_t{static_cast<unsigned char>(name[i])} << (8 * (i + 1));
    }
    return key;
}

constexpr std::array<std::uint64_t, kPredefined.size()> kPredefinedKeys = [] {
    std::array<std::uint64_t, kPredefined.size()> keys{};
    for (std::size_t i = 0; i < kPredefined.size(); ++i) keys[i] = short_name_key(kPredefined[i].name);
    return keys;
}();

}  // namespace

std::optional<std::string_view> predefined_entity_text(std::string_view name) noexcept {
    if (name.size() > 4) return std::nullopt;
    const std::uint64_t key = short_name_key(name);
    for (std::size_t i = 0; i < kPredefined.size(); ++i) {
        if (kPredefinedKeys[i] == key) return kPredefined[i].text;
    }
    return std::nullopt;
}

// Does not check its input: surrogates would be encoded like other values, so resolve_reference
// rules them out first. U+20AC takes the three-byte branch and becomes E2 82 AC.
std::size_t encode_utf8(char32_t code_point, char out[4]) noexcept {
    if (code_point < 0x80) {
        out[0] = static_cast<char>(code_point);
        return 1;
    }
    if (code_point < 0x800) {
        out[0] = static_cast<char>(0xC0 | (code_point >> 6));
        out[1] = static_cast<char>(0x80 | (code_point & 0x3F));
        return 2;
    }
    if (code_point <= 0xFFFF) {
        out[0] = static_cast<char>(0xE0 | (code_point >> 12));
        out[1] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (code_point & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (code_point >> 18));
    out[1] = static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (code_point & 0x3F));
    return 4;
}

void append_utf8(std::string& out, char32_t code_point) {
    char bytes[4];
    out.append(bytes, encode_utf8(code_point, bytes));
}

std::expected<ReferenceText, ReferenceError> resolve_reference(std::string_view name) {
    ReferenceText result;
    if (name.empty() || name.front() != '#') {
        const auto text = predefined_entity_text(name);
        if (!text) return std::unexpected(ReferenceError{ReferenceError::Kind::UnknownEntity, std::string(name)});
        result.bytes[0] = text->front();
        result.size = 1;
        return result;
    }
    // Only a lower-case "x" selects hexadecimal; "#X41" is read as decimal and refused at the "X".
    const bool hexadecimal = name.size() > 1 && name[1] == 'x';
    const std::string_view digits = name.substr(hexadecimal ? 2 : 1);
    if (digits.empty()) return std::unexpected(bad_reference(name, "has no digits"));
    std::uint32_t value = 0;
    bool too_large = false;
    for (const char c : digits) {
        const int digit = digit_value(c, hexadecimal);
        if (digit < 0) return std::unexpected(bad_reference(name, "has a character that is not a digit"));
        // Once the value passes 0x10FFFF it is no longer updated, so a long run of digits cannot
        // wrap round into a valid number; the largest value reached, 0x10FFFFF, fits 32 bits. The
        // loop still runs on, so a later non-digit is reported in preference to the range.
        if (!too_large) {
            value = value * (hexadecimal ? 16 : 10) + static_cast<std::uint32_t>(digit);
            too_large = value > 0x10FFFF;
        }
    }
    if (too_large || (value >= 0xD800 && value <= 0xDFFF)) {
        return std::unexpected(bad_reference(name, "is not a Unicode scalar value"));
    }
    if (value == 0) return std::unexpected(bad_reference(name, "refers to the null character"));
    result.code_point = value;
    result.size = static_cast<std::uint8_t>(encode_utf8(value, result.bytes));
    return result;
}

}  // namespace zarno::xml
