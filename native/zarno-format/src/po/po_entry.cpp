#include "po/po_entry.hpp"

#include <algorithm>

namespace zarno::po {
namespace {

constexpr bool is_ascii_white_space(unsigned char byte) noexcept {
    return byte == ' ' || (byte >= 0x09 && byte <= 0x0D);
}

constexpr bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Length of the white-space character that ends at `end` (exclusive), 0 when
// the character there is anything else.
std::size_t trailing_white_space_length(std::string_view text) noexcept {
    if (text.empty()) return 0;
    const auto last = static_cast<unsigned char>(text.back());
    if (last < 0x80) return is_ascii_white_space(last) ? 1 : 0;
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
        --start;
    }
    const std::size_t length = leading_po_white_space_length(text.substr(start));
    return length == text.size() - start ? length : 0;
}

}  // namespace

bool is_po_white_space(char32_t c) noexcept {
    if (c < 0x80) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    switch (c) {
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default: return c >= 0x2000 && c <= 0x200A;
    }
}

std::size_t leading_po_white_space_length(std::string_view text) noexcept {
    if (text.empty()) return 0;
    const auto* b = reinterpret_cast<const unsigned char*>(text.data());
    if (b[0] < 0x80) return is_ascii_white_space(b[0]) ? 1 : 0;
    // Only three lead bytes start a non-ASCII white-space character.
    if (b[0] == 0xC2) return text.size() >= 2 && (b[1] == 0x85 || b[1] == 0xA0) ? 2 : 0;
    if (text.size() < 3) return 0;
    if (b[0] == 0xE1) return b[1] == 0x9A && b[2] == 0x80 ? 3 : 0;
    if (b[0] == 0xE3) return b[1] == 0x80 && b[2] == 0x80 ? 3 : 0;
    if (b[0] != 0xE2) return 0;
    if (b[1] == 0x80) return (b[2] >= 0x80 && b[2] <= 0x8A) || b[2] == 0xA8 || b[2] == 0xA9 || b[2] == 0xAF ? 3 : 0;
    return b[1] == 0x81 && b[2] == 0x9F ? 3 : 0;
}

std::string_view trim_po_start_slow(std::string_view text) noexcept {
    while (std::size_t length = leading_po_white_space_length(text)) text.remove_prefix(length);
    return text;
}

std::string_view trim_po_end_slow(std::string_view text) noexcept {
    while (std::size_t length = trailing_white_space_length(text)) text.remove_suffix(length);
    return text;
}

void append_po_length(std::string& bytes, std::size_t length) {
    while (length >= 0x80) {
        bytes += static_cast<char>(0x80 | (length & 0x7F));
        length >>= 7;
    }
    bytes += static_cast<char>(length);
}

std::size_t read_po_length(const char*& at) noexcept {
    std::size_t length = 0;
    for (unsigned shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(*at++);
        length |= static_cast<std::size_t>(byte & 0x7F) << shift;
        if (byte < 0x80) return length;
    }
}

std::string_view take_po_text(const char*& at) noexcept {
    const std::size_t length = read_po_length(at);
    const std::string_view text(at, length);
    at += length;
    return text;
}

PoReferenceView take_po_reference(const char*& at) noexcept {
    const std::string_view path = take_po_text(at);
    return {path, take_po_text(at)};
}

void PoTextList::push_front(std::string_view text) {
    std::string bytes;
    bytes.reserve(bytes_.size() + text.size() + 10);
    append_po_length(bytes, text.size());
    bytes.append(text);
    bytes.append(bytes_);
    bytes_ = std::move(bytes);
    ++count_;
}

namespace {

// Each reference of a "#:" text, in order.
template <class Visit>
void each_po_reference(std::string_view text, Visit visit) {
    for (;;) {
        text = trim_po_start(text);
        if (text.empty()) return;
        std::size_t end = 0;
        while (end < text.size() && leading_po_white_space_length(text.substr(end)) == 0) ++end;
        const std::string_view token = text.substr(0, end);
        text.remove_prefix(end);
        const std::size_t colon = token.rfind(':');
        const bool split = colon != std::string_view::npos &&
                           std::all_of(token.begin() + static_cast<std::ptrdiff_t>(colon) + 1, token.end(),
                                       is_ascii_digit);
        if (split) {
            visit(token.substr(0, colon), token.substr(colon + 1));
        } else {
            visit(token, std::string_view());
        }
    }
}

}  // namespace

std::vector<PoReference> parse_po_references(std::string_view text) {
    std::vector<PoReference> references;
    each_po_reference(text, [&](std::string_view path, std::string_view line) {
        references.push_back({std::string(path), std::string(line)});
    });
    return references;
}

void append_po_references(std::string_view text, PoReferenceList& into) {
    each_po_reference(text, [&](std::string_view path, std::string_view line) { into.push_back(path, line); });
}

std::optional<std::uint32_t> parse_po_u32(std::string_view text) noexcept {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : text) {
        if (!is_ascii_digit(c)) return std::nullopt;
        if (__builtin_mul_overflow(value, 10u, &value) ||
            __builtin_add_overflow(value, static_cast<std::uint32_t>(c - '0'), &value)) {
            return std::nullopt;
        }
    }
    return value;
}

std::optional<std::uint32_t> parse_msgstr_index(std::string_view text) noexcept {
    const std::size_t open = text.rfind('[');
    if (open == std::string_view::npos || open == 0 || open + 1 == text.size()) return std::nullopt;
    if (text.back() != ']' || text.size() - open < 3) return std::nullopt;
    return parse_po_u32(text.substr(open + 1, text.size() - open - 2));
}

const std::string* find_extension_with_alias(const ExtensionMap& extensions, std::string_view key,
                                             std::string_view alias) {
    if (auto found = extensions.find(key); found != extensions.end()) return &found->second;
    if (auto found = extensions.find(alias); found != extensions.end()) return &found->second;
    return nullptr;
}

std::optional<std::string_view> PoFlagPieces::next() {
    while (!done) {
        const std::size_t cut = rest.find_first_of(",\r\n");
        std::string_view piece = rest.substr(0, cut);
        if (cut == std::string_view::npos) {
            done = true;
        } else {
            rest.remove_prefix(cut + 1);
        }
        piece = trim_po(piece);
        if (!piece.empty() && piece != "fuzzy") return piece;
    }
    return std::nullopt;
}

std::optional<std::string_view> PoLinePieces::next() {
    if (rest.empty()) return std::nullopt;
    const std::size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace zarno::po
