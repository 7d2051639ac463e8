/*
 * Decodes single UTF-8 characters forwards or backwards and sorts them into white space,
 * identifier and argument-name characters. ASCII is answered from the header's bit table, the rest
 * by ICU properties or a fixed list. The scan functions step through a text by decoded length
 * until a character falls outside their class.
 */
#include "placeholder/character_classes.hpp"

#include <array>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace zarno::placeholder {
namespace {

// Callers deal with values below 0x80 first, so this decides for the rest. The number categories
// are tested separately because digits are not Alphabetic.
bool non_ascii_identifier(std::int32_t code_point) {
    if (u_hasBinaryProperty(code_point, UCHAR_ALPHABETIC)) return true;
    const std::int8_t category = u_charType(code_point);
    return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER ||
           category == U_OTHER_NUMBER;
}

}  // namespace

DecodedChar decode_at(std::string_view text, std::size_t at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) return {byte, 1};
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    std::int32_t index = 0;
    std::int32_t code_point = 0;
    // A UTF-8 sequence has at most four bytes, so four are enough, and the small window fits ICU's
    // 32-bit index however long the text is. With 10 bytes and `at` 8, the window is 2.
    const std::size_t window = text.size() - at < 4 ? text.size() - at : 4;
    U8_NEXT(bytes + at, index, static_cast<std::int32_t>(window), code_point);
    return {code_point, static_cast<std::size_t>(index)};
}

DecodedChar decode_before(std::string_view text, std::size_t end) {
    const auto byte = static_cast<unsigned char>(text[end - 1]);
    if (byte < 0x80) return {byte, 1};
    const std::size_t window = end < 4 ? end : 4;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data()) + (end - window);
    std::int32_t index = static_cast<std::int32_t>(window);
    std::int32_t code_point = 0;
    // Moves `index` back from the window's end to the start of the character. For a three-byte
    // character ending at 10, the window starts at 6, `index` goes from 4 to 1, and the length is
    // 3.
    U8_PREV(bytes, 0, index, code_point);
    return {code_point, window - static_cast<std::size_t>(index)};
}

bool is_white_space(std::int32_t code_point) {
    // Ill-formed input has a negative code point and lands here too; the sign test must come
    // before the table lookup.
    if (code_point < 0x80) return code_point >= 0 && (ascii::classes[code_point] & ascii::white) != 0;
    switch (code_point) {
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
    case 0x3000:
        return true;
    default:
        // Covers U+2000 to U+200A; the zero width space U+200B lies just outside.
        return code_point >= 0x2000 && code_point <= 0x200A;
    }
}

bool is_identifier_character(std::int32_t code_point) {
    if (code_point < 0x80) return code_point >= 0 && (ascii::classes[code_point] & ascii::identifier) != 0;
    return non_ascii_identifier(code_point);
}

// Differs from is_identifier_character in ASCII alone: "ab-c" scans to 2 as an identifier and to 4
// as an argument name.
bool is_argument_name_character(std::int32_t code_point) {
    if (code_point < 0x80) return code_point >= 0 && (ascii::classes[code_point] & ascii::argument) != 0;
    return non_ascii_identifier(code_point);
}

std::size_t scan_identifier(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const DecodedChar c = decode_at(text, at);
        if (!is_identifier_character(c.code_point)) break;
        at += c.length;
    }
    return at;
}

std::size_t scan_argument_name(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const DecodedChar c = decode_at(text, at);
        if (!is_argument_name_character(c.code_point)) break;
        at += c.length;
    }
    return at;
}

bool is_argument_name(std::string_view text) {
    // The empty test is needed because an empty text scans to 0, which equals its size.
    return !text.empty() && scan_argument_name(text) == text.size();
}

}  // namespace zarno::placeholder
