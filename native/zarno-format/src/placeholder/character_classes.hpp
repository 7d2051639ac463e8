#pragma once
// The character classes of the placeholder grammars. The grammars compare
// bytes; only these functions decode UTF-8. An ill-formed sequence decodes as
// one non-character of its maximal ill-formed length, so it belongs to no
// class and never hides an ASCII byte that follows it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace zarno::placeholder {

// ASCII classes as bit sets: bit 0 white space, bit 1 identifier, bit 2
// argument name. In the header so that byte loops test them inline.
namespace ascii {
inline constexpr std::uint8_t white = 1;
inline constexpr std::uint8_t identifier = 2;
inline constexpr std::uint8_t argument = 4;

inline constexpr std::array<std::uint8_t, 128> classes = [] {
    std::array<std::uint8_t, 128> table{};
    for (int c = 0x09; c <= 0x0D; ++c) table[c] = white;
    table[' '] = white;
    for (int c = 'a'; c <= 'z'; ++c) table[c] = identifier | argument;
    for (int c = 'A'; c <= 'Z'; ++c) table[c] = identifier | argument;
    for (int c = '0'; c <= '9'; ++c) table[c] = identifier | argument;
    table['_'] = identifier | argument;
    for (char c : std::string_view("\"'-./:[]")) table[static_cast<unsigned char>(c)] = argument;
    return table;
}();
}  // namespace ascii

// An ASCII byte (below 0x80) that is an argument-name character or white space.
inline bool is_ascii_argument_or_white_byte(unsigned char byte) noexcept {
    return (ascii::classes[byte] & (ascii::argument | ascii::white)) != 0;
}

// One decoded character: its code point (negative when ill-formed) and its
// length in bytes (at least 1).
struct DecodedChar {
    std::int32_t code_point;
    std::size_t length;
};

// The character starting at `at` (which is below text.size()).
DecodedChar decode_at(std::string_view text, std::size_t at);
// The character ending just before `end` (which is above 0).
DecodedChar decode_before(std::string_view text, std::size_t end);

// Unicode White_Space.
bool is_white_space(std::int32_t code_point);
// '_', ASCII letters and digits, Alphabetic, or general category Nd, Nl, No.
bool is_identifier_character(std::int32_t code_point);
// Identifier characters and " ' - . / : [ ]
bool is_argument_name_character(std::int32_t code_point);

// Not empty and made only of argument-name characters.
bool is_argument_name(std::string_view text);

// The byte length of the run of identifier characters at the start of `text`.
std::size_t scan_identifier(std::string_view text);
// The byte length of the run of argument-name characters at the start of `text`.
std::size_t scan_argument_name(std::string_view text);

// The first offset in `from..to` past the white space at its start.
inline std::size_t skip_white_space(std::string_view text, std::size_t from, std::size_t to) {
    while (from < to) {
        const DecodedChar c = decode_at(text.substr(0, to), from);
        if (!is_white_space(c.code_point)) break;
        from += c.length;
    }
    return from;
}

// Where the white space at the end of `from..to` begins.
inline std::size_t white_space_run_start(std::string_view text, std::size_t from, std::size_t to) {
    while (to > from) {
        const DecodedChar c = decode_before(text.substr(from), to - from);
        if (!is_white_space(c.code_point)) break;
        to -= c.length;
    }
    return to;
}

// `from..to` narrowed to exclude white space at both ends.
inline std::pair<std::size_t, std::size_t> trim_range(std::string_view text, std::size_t from, std::size_t to) {
    from = skip_white_space(text, from, to);
    return {from, white_space_run_start(text, from, to)};
}

constexpr bool is_ascii_digit(unsigned char byte) { return byte >= '0' && byte <= '9'; }
constexpr bool is_ascii_letter(unsigned char byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
}
constexpr bool is_hex_digit(unsigned char byte) {
    return is_ascii_digit(byte) || (byte >= 'a' && byte <= 'f') || (byte >= 'A' && byte <= 'F');
}

}  // namespace zarno::placeholder
