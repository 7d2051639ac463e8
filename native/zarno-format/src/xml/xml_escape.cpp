/*
 * Replaces the bytes that are special in XML by references, for a string, raw memory or a buffered
 * output. A scan jumps from one special byte to the next, and one shared loop hands the plain run
 * before it and then its escape to a callable that appends, copies or writes. The measuring
 * functions use the same scan and tables, so their result equals the bytes the copying functions
 * put out. The template flag picks the bytes to look for and the table argument their escapes, so
 * both must belong to the same context.
 */
#include "xml/xml_escape.hpp"

#include <array>
#include <cstring>

#include "xml/byte_scan.hpp"

namespace zarno::xml {
namespace {

// The escape of each byte, empty for bytes written as they are.
using EscapeTable = std::array<std::string_view, 256>;

// The entries filled here must match the bytes next_escaped looks for. A byte it finds without an
// entry would vanish from the output, and a byte with an entry that it does not look for would go
// out unescaped.
constexpr EscapeTable make_table(bool attribute) {
    EscapeTable table{};
    table['&'] = "&amp;";
    table['<'] = "&lt;";
    table['>'] = "&gt;";
    table['"'] = "&quot;";
    table['\''] = "&apos;";
    table['\r'] = "&#13;";
    if (attribute) {
        table['\t'] = "&#9;";
        table['\n'] = "&#10;";
    }
    return table;
}

constexpr EscapeTable kTextEscapes = make_table(false);
constexpr EscapeTable kAttributeEscapes = make_table(true);

// The next byte that has an escape, sixteen bytes at a time: most text has
// none, and every unit fragment is escaped once for its size and once more
// as it is written.
template <bool Attribute>
const char* next_escaped(const char* p, const char* end) noexcept {
    if constexpr (Attribute) {
        return find_first_of_bytes<'&', '<', '>', '"', '\'', '\r', '\t', '\n'>(p, end);
    } else {
        return find_first_of_bytes<'&', '<', '>', '"', '\'', '\r'>(p, end);
    }
}

// Starts from the unescaped size and adds what each escape has beyond the one byte it replaces:
// "a<b" has 3 bytes, "&lt;" adds 3, so the result is 6.
template <bool Attribute>
std::size_t escaped_length(const EscapeTable& table, std::string_view text) noexcept {
    std::size_t length = text.size();
    const char* const end = text.data() + text.size();
    for (const char* p = next_escaped<Attribute>(text.data(), end); p != end; p = next_escaped<Attribute>(p + 1, end)) {
        length += table[static_cast<unsigned char>(*p)].size() - 1;
    }
    return length;
}

// Calls `emit` with each run of plain bytes and each escape, in order.
template <bool Attribute, class Emit>
auto emit_escaped(const EscapeTable& table, std::string_view text, Emit&& emit) -> decltype(emit(text)) {
    // For "a<b" the pieces are "a", "&lt;" and "b". A run is empty where the text starts or ends
    // with a special byte or two of them adjoin, so callables must accept empty pieces. The first
    // failure ends the loop, with the earlier pieces already emitted.
    const char* run = text.data();
    const char* const end = text.data() + text.size();
    for (const char* p = next_escaped<Attribute>(run, end); p != end; p = next_escaped<Attribute>(run, end)) {
        if (auto written = emit(std::string_view(run, static_cast<std::size_t>(p - run))); !written) return written;
        if (auto written = emit(table[static_cast<unsigned char>(*p)]); !written) return written;
        run = p + 1;
    }
    return emit(std::string_view(run, static_cast<std::size_t>(end - run)));
}

// The callable cannot report a failure, so the result is dropped. The text must not view the
// string appended to: growing it could leave the remaining runs pointing at freed memory.
template <bool Attribute>
void append_escaped(const EscapeTable& table, std::string& out, std::string_view text) {
    emit_escaped<Attribute>(table, text, [&out](std::string_view piece) -> io::Result<void> {
        out.append(piece);
        return {};
    });
}

template <bool Attribute>
char* copy_escaped(const EscapeTable& table, char* out, std::string_view text) noexcept {
    emit_escaped<Attribute>(table, text, [&out](std::string_view piece) -> io::Result<void> {
        // An empty view may hold a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (!piece.empty()) std::memcpy(out, piece.data(), piece.size());
        // Captured by reference, so the caller's position moves on with each piece and ends up
        // after the last byte; no terminator is written.
        out += piece.size();
        return {};
    });
    return out;
}

template <bool Attribute>
io::Result<void> write_escaped(const EscapeTable& table, io::BufferedOutput& out, std::string_view text) {
    return emit_escaped<Attribute>(table, text, [&out](std::string_view piece) -> io::Result<void> {
        if (piece.empty()) return {};
        return out.write(piece);
    });
}

}  // namespace

std::size_t escaped_text_length(std::string_view text) noexcept { return escaped_length<false>(kTextEscapes, text); }
std::size_t escaped_attribute_length(std::string_view text) noexcept {
    return escaped_length<true>(kAttributeEscapes, text);
}

void append_escaped_text(std::string& out, std::string_view text) { append_escaped<false>(kTextEscapes, out, text); }
void append_escaped_attribute(std::string& out, std::string_view text) {
    append_escaped<true>(kAttributeEscapes, out, text);
}

char* copy_escaped_text(char* out, std::string_view text) noexcept {
    return copy_escaped<false>(kTextEscapes, out, text);
}
char* copy_escaped_attribute(char* out, std::string_view text) noexcept {
    return copy_escaped<true>(kAttributeEscapes, out, text);
}

io::Result<void> write_escaped_text(io::BufferedOutput& out, std::string_view text) {
    return write_escaped<false>(kTextEscapes, out, text);
}
io::Result<void> write_escaped_attribute(io::BufferedOutput& out, std::string_view text) {
    return write_escaped<true>(kAttributeEscapes, out, text);
}

}  // namespace zarno::xml
