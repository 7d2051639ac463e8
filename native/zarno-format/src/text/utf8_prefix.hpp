#pragma once
// Validation and character counting of UTF-8 text for error positions.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zarno::text {

// The longest prefix of `bytes` that is well-formed UTF-8 (no overlong forms,
// no surrogates, nothing above U+10FFFF, no cut-off sequence at the end).
struct Utf8Prefix {
    std::size_t bytes = 0;       // length of the prefix
    std::uint64_t characters = 0;  // scalar values in it
};
Utf8Prefix valid_utf8_prefix(std::string_view bytes) noexcept;

// Characters of text already known to be valid UTF-8.
std::uint64_t count_characters(std::string_view valid_utf8) noexcept;

}  // namespace zarno::text
