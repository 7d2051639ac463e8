#pragma once
// The Unicode White_Space characters: TAB to CR, space, NEL, NBSP, U+1680,
// U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000. The PO reader,
// writer and carriers and the interchange readers trim with them. The text
// operations below expect valid UTF-8 and trim by whole characters.

#include <cstddef>
#include <string_view>

namespace zarno::text {

std::string_view trim_white_space_start_slow(std::string_view text) noexcept;
std::string_view trim_white_space_end_slow(std::string_view text) noexcept;
// A printable ASCII byte at the edge (the usual case) ends the trim at once.
inline bool is_printable_ascii(char c) noexcept {
    return static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x80;
}
inline std::string_view trim_white_space_start(std::string_view text) noexcept {
    return !text.empty() && is_printable_ascii(text.front()) ? text : trim_white_space_start_slow(text);
}
inline std::string_view trim_white_space_end(std::string_view text) noexcept {
    return !text.empty() && is_printable_ascii(text.back()) ? text : trim_white_space_end_slow(text);
}
inline std::string_view trim_white_space(std::string_view text) noexcept {
    return trim_white_space_end(trim_white_space_start(text));
}
// Byte length of the white-space character at the start of `text`, 0 when
// it starts with anything else (or is empty).
std::size_t leading_white_space_length(std::string_view text) noexcept;

}  // namespace zarno::text
