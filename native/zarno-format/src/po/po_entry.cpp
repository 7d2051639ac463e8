/*
 * Packs an entry's texts into one byte buffer and reads them back, and parses the small pieces of
 * PO lines. A packed item starts with a head, its length doubled plus a low bit; after it come the
 * text's own bytes, or the address of a heap-held SharedText when the bit is set. A walk over a
 * buffer reads the head and steps by what it says, so the writing and reading functions have to
 * agree on this layout. The flag and line splitters instead work on views and use up their own
 * `rest` as they go.
 */
#include "po/po_entry.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

#include "text/gettext_flags.hpp"
#include "text/white_space.hpp"

namespace zarno::po {
namespace {

constexpr bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }

}  // namespace

// The low seven bits go first: 300 becomes 0xAC 0x02, and zero is a single zero byte.
void append_po_length(std::string& bytes, std::size_t length) {
    while (length >= 0x80) {
        bytes += static_cast<char>(0x80 | (length & 0x7F));
        length >>= 7;
    }
    bytes += static_cast<char>(length);
}

// There is no end to stop at but the byte with a clear high bit, so `at` must stand on a complete
// length.
std::size_t read_po_length(const char*& at) noexcept {
    std::size_t length = 0;
    for (unsigned shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(*at++);
        length |= static_cast<std::size_t>(byte & 0x7F) << shift;
        if (byte < 0x80) return length;
    }
}

void append_po_text(std::string& bytes, std::string_view text) {
    // Doubling leaves the low bit clear, which marks a text held in the buffer: five bytes get the
    // head 10.
    append_po_length(bytes, text.size() << 1);
    bytes.append(text);
}

namespace {

// The head of the item at `at` (its length, and whether the list holds it
// by reference), `at` moved past the head.
struct PoTextHead {
    std::size_t length = 0;
    bool shared = false;
};

PoTextHead take_po_text_head(const char*& at) noexcept {
    const std::size_t head = read_po_length(at);
    return {head >> 1, (head & 1) != 0};
}

const SharedText* shared_at(const char* at) noexcept {
    const SharedText* held = nullptr;
    // Copied out bytewise because an address in the buffer may lie at any alignment.
    std::memcpy(&held, at, sizeof held);
    return held;
}

}  // namespace

std::string_view take_po_text(const char*& at) noexcept {
    const PoTextHead head = take_po_text_head(at);
    if (head.shared) {
        const SharedText* held = shared_at(at);
        at += sizeof held;
        // This view points into the shared text, not into the buffer.
        return std::string_view(**held);
    }
    const std::string_view text(at, head.length);
    at += head.length;
    return text;
}

PoReferenceView take_po_reference(const char*& at) noexcept {
    const std::string_view path = take_po_text(at);
    return {path, take_po_text(at)};
}

std::size_t PoTextList::byte_size() const noexcept {
    if (!holds_shared()) return bytes_.size();
    std::size_t size = bytes_.size();
    for (const char* at = bytes_.data(); at != bytes_.data() + bytes_.size();) {
        const PoTextHead head = take_po_text_head(at);
        // A shared text of 100 bytes adds up to 110: two for the head 201, eight for the address
        // and 100 for the text itself.
        if (head.shared) size += head.length;
        at += head.shared ? sizeof(SharedText*) : head.length;
    }
    return size;
}

void PoTextList::push_back(SharedText text) {
    // Null and empty texts are stored as plain empty items, so a stored address leads to a text
    // and readers dereference it without a null test.
    if (!text || text->empty()) {
        push_back(std::string_view());
        return;
    }
    const std::size_t length = text->size();
    auto held = std::make_unique<const SharedText>(std::move(text));
    const SharedText* address = held.get();
    append_po_length(bytes_, length << 1 | 1);
    bytes_.append(reinterpret_cast<const char*>(&address), sizeof address);
    held.release();
    count_ = (count_ + 1) | kHoldsShared;
}

// A copied buffer names the references of the list it was copied from:
// each is taken anew. Should that fail, the references taken are let go
// and the list is left empty.
void PoTextList::take_references() {
    char* const data = bytes_.data();
    const char* item = data;
    try {
        // `item` moves on once an item is done, so on failure it marks the first one whose address
        // still belongs to the other list. Cutting the buffer there keeps release_references from
        // deleting what this list does not own.
        for (const char* at = item; item != data + bytes_.size(); item = at) {
            const PoTextHead head = take_po_text_head(at);
            if (!head.shared) {
                at += head.length;
                continue;
            }
            const SharedText* held = new SharedText(*shared_at(at));
            std::memcpy(data + (at - data), &held, sizeof held);
            at += sizeof held;
        }
    } catch (...) {
        bytes_.resize(static_cast<std::size_t>(item - data));
        release_references();
        bytes_.clear();
        count_ = 0;
        throw;
    }
}

// The deleted addresses stay in the buffer, so it must be cleared or discarded before anything
// walks it again.
void PoTextList::release_references() noexcept {
    for (const char* at = bytes_.data(); at != bytes_.data() + bytes_.size();) {
        const PoTextHead head = take_po_text_head(at);
        if (!head.shared) {
            at += head.length;
            continue;
        }
        delete shared_at(at);
        at += sizeof(SharedText*);
    }
    count_ &= ~kHoldsShared;
}

void PoTextList::push_front(std::string_view text) {
    std::string bytes;
    // Ten bytes are the longest head a 64-bit length can need, at seven bits a byte.
    bytes.reserve(bytes_.size() + text.size() + 10);
    append_po_text(bytes, text);
    // Stored addresses move along with the bytes and the old buffer is dropped, so no reference is
    // taken or released.
    bytes.append(bytes_);
    bytes_ = std::move(bytes);
    ++count_;
}

namespace {

// Each reference of a "#:" text, in order.
template <class Visit>
void each_po_reference(std::string_view text, Visit visit) {
    for (;;) {
        text = text::trim_white_space_start(text);
        if (text.empty()) return;
        std::size_t end = 0;
        while (end < text.size() && text::leading_white_space_length(text.substr(end)) == 0) ++end;
        const std::string_view token = text.substr(0, end);
        text.remove_prefix(end);
        const std::size_t colon = token.rfind(':');
        // An empty tail passes as digits: "a.c:12" gives "a.c" and "12", "a.c:" gives "a.c" and an
        // empty line, while "c:foo" stays whole.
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
        // 4294967295 passes; 4294967296 fails when its last digit is added to 4294967290.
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
    // In "msgstr[2]" the bracket is at position 6 of 9 characters, so one character from position
    // 7 is parsed.
    return parse_po_u32(text.substr(open + 1, text.size() - open - 2));
}

// A key with an empty value still wins over the alias. The pointer leads into the map, so it holds
// no longer than that map entry.
const std::string* find_extension_with_alias(const ExtensionMap& extensions, std::string_view key,
                                             std::string_view alias) {
    if (auto found = extensions.find(key); found != extensions.end()) return &found->second;
    if (auto found = extensions.find(alias); found != extensions.end()) return &found->second;
    return nullptr;
}

bool is_fuzzy(const PoEntry& entry) noexcept {
    return std::find(entry.flag_list.begin(), entry.flag_list.end(), "fuzzy") != entry.flag_list.end();
}

std::optional<std::string_view> PoFlagPieces::next() {
    while (const std::optional<std::string_view> piece = text::next_gettext_flag(rest)) {
        // Skipped pieces are used up too, so a text of nothing but "fuzzy" ends the walk at once.
        if (keep_fuzzy || *piece != "fuzzy") return piece;
    }
    return std::nullopt;
}

std::optional<std::string_view> PoLinePieces::next() {
    if (rest.empty()) return std::nullopt;
    const std::size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
    // A CR is part of the line break just when an LF follows it: a last line that ends in a lone
    // CR keeps it.
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace zarno::po
