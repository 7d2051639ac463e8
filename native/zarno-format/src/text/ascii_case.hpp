#pragma once
// ASCII letter case, for the names and words that formats compare without
// case: only A-Z and a-z change, every other byte (non-ASCII included) stays.

#include <string>
#include <string_view>

namespace zarno::text {

constexpr char ascii_lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ascii_lowercase(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) c = ascii_lower(c);
    return lowered;
}

// `text` equals `lower` (already lower case) once its ASCII letters are lowered.
constexpr bool equals_ascii_lowered(std::string_view text, std::string_view lower) noexcept {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (ascii_lower(text[i]) != lower[i]) return false;
    }
    return true;
}

}  // namespace zarno::text
