/*
 * Copies the opening bytes of an input into a fixed window and answers questions about them. The
 * reader fills the window from a source; the tests then work on that copy alone. Reading moves the
 * source forward, so a caller that needs the input again has to rewind it.
 */
#include "detect/sniff_window.hpp"

#include <algorithm>
#include <cstring>

namespace zarno::detect {
namespace {

// Unlike the magic scan's blanks, form feed and line feed count here.
constexpr bool is_leading_whitespace(char c) noexcept {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

constexpr std::string_view kZipSignature = "PK\x03\x04";
constexpr std::string_view kHtmlOpenTag = "<html";
constexpr std::string_view kHtmlDoctype = "<!doctype html";
constexpr std::string_view kPoMarker = "msgid";

constexpr char ascii_lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The window with A-Z turned into a-z.
SniffWindow lowercased(const SniffWindow& window) noexcept {
    SniffWindow copy;
    copy.size = window.size;
    std::transform(window.bytes.begin(), window.bytes.begin() + window.size, copy.bytes.begin(), ascii_lower);
    return copy;
}

}  // namespace

SniffWindow read_sniff_window(TextSource& source) {
    SniffWindow window;
    source.skip_byte_order_mark();
    bool leading = true;
    while (window.size < kSniffWindowSize) {
        std::span<const char> chunk = source.chunk();
        if (chunk.empty()) break;
        std::size_t i = 0;
        // Whitespace may span several chunks: a chunk of nothing else leaves leading set, copies
        // zero bytes and is consumed whole. After the first other byte, whitespace is kept as
        // content.
        if (leading) {
            while (i < chunk.size() && is_leading_whitespace(chunk[i])) ++i;
            leading = i == chunk.size();
        }
        // With 990 bytes filled and 8192 on offer, take is 10 and the loop ends.
        const std::size_t take = std::min(chunk.size() - i, kSniffWindowSize - window.size);
        std::memcpy(window.bytes.data() + window.size, chunk.data() + i, take);
        window.size += take;
        source.consume(i + take);
    }
    return window;
}

bool starts_with_zip_signature(const SniffWindow& window) noexcept { return window.view().starts_with(kZipSignature); }

bool contains_html_open_tag(const SniffWindow& window) noexcept {
    // The lowered copy is a temporary living until this expression ends, so its view must not be
    // kept.
    return lowercased(window).view().find(kHtmlOpenTag) != std::string_view::npos;
}

bool contains_html_marker(const SniffWindow& window) noexcept {
    return lowercased(window).view().find(kHtmlDoctype) != std::string_view::npos || contains_html_open_tag(window);
}

std::optional<FormatLabel> sniff_text_fallbacks(const SniffWindow& window) noexcept {
    const std::string_view view = window.view();
    // Tested before the delimiters, since PO text holding a comma would otherwise be labelled Csv.
    if (view.find(kPoMarker) != std::string_view::npos) return FormatLabel::Po;
    if (view.find_first_of("\t,;") != std::string_view::npos) return FormatLabel::Csv;
    return std::nullopt;
}

}  // namespace zarno::detect
