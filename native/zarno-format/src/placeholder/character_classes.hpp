#pragma once
// The character classes of the placeholder grammars. The grammars compare
// bytes; only these functions decode UTF-8. An ill-formed sequence decodes as
// one non-character of its maximal ill-formed length, so it belongs to no
// class and never hides an ASCII byte that follows it.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace zarno::placeholder {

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
