#pragma once
// The sniff window: the first bytes of the input after a byte-order mark and
// leading whitespace, at most 1000 of them, never decoded. Classification
// looks at its start; the byte-string form also searches it for HTML
// markers and for signs of PO and delimited text.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "detect/format_label.hpp"
#include "detect/text_source.hpp"

namespace zarno::detect {

inline constexpr std::size_t kSniffWindowSize = 1000;

struct SniffWindow {
    std::array<char, kSniffWindowSize> bytes{};
    std::size_t size = 0;  // bytes filled; only these are ever looked at

    std::string_view view() const noexcept { return {bytes.data(), size}; }
};

// Reads from the start of the input: skips a byte-order mark and then tab,
// line feed, form feed, carriage return and space, and copies what follows.
SniffWindow read_sniff_window(TextSource& source);

// The window begins with a ZIP local file header signature.
bool starts_with_zip_signature(const SniffWindow& window) noexcept;

// "<html" anywhere in the ASCII-lowercased window.
bool contains_html_open_tag(const SniffWindow& window) noexcept;
// "<!doctype html" or "<html" anywhere in the ASCII-lowercased window.
bool contains_html_marker(const SniffWindow& window) noexcept;

// "po" when the window holds "msgid" (case-sensitive), else "csv" when it
// holds a tab, comma or semicolon, else nothing.
std::optional<FormatLabel> sniff_text_fallbacks(const SniffWindow& window) noexcept;

}  // namespace zarno::detect
