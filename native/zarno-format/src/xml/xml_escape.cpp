#include "xml/xml_escape.hpp"

#include <array>

namespace zarno::xml {
namespace {

// The escape of each byte, empty for bytes written as they are.
using EscapeTable = std::array<std::string_view, 256>;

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

std::size_t escaped_length(const EscapeTable& table, std::string_view text) noexcept {
    std::size_t length = text.size();
    for (const char c : text) {
        const std::string_view escape = table[static_cast<unsigned char>(c)];
        if (!escape.empty()) length += escape.size() - 1;
    }
    return length;
}

// Calls `emit` with each run of plain bytes and each escape, in order.
template <class Emit>
auto emit_escaped(const EscapeTable& table, std::string_view text, Emit&& emit) -> decltype(emit(text)) {
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::string_view escape = table[static_cast<unsigned char>(text[i])];
        if (escape.empty()) continue;
        if (auto written = emit(text.substr(run, i - run)); !written) return written;
        if (auto written = emit(escape); !written) return written;
        run = i + 1;
    }
    return emit(text.substr(run));
}

void append_escaped(const EscapeTable& table, std::string& out, std::string_view text) {
    out.reserve(out.size() + escaped_length(table, text));
    emit_escaped(table, text, [&out](std::string_view piece) -> io::Result<void> {
        out.append(piece);
        return {};
    });
}

io::Result<void> write_escaped(const EscapeTable& table, writer::BufferedOutput& out, std::string_view text) {
    return emit_escaped(table, text, [&out](std::string_view piece) -> io::Result<void> {
        if (piece.empty()) return {};
        return out.write(piece);
    });
}

}  // namespace

std::size_t escaped_text_length(std::string_view text) noexcept { return escaped_length(kTextEscapes, text); }
std::size_t escaped_attribute_length(std::string_view text) noexcept {
    return escaped_length(kAttributeEscapes, text);
}

void append_escaped_text(std::string& out, std::string_view text) { append_escaped(kTextEscapes, out, text); }
void append_escaped_attribute(std::string& out, std::string_view text) {
    append_escaped(kAttributeEscapes, out, text);
}

io::Result<void> write_escaped_text(writer::BufferedOutput& out, std::string_view text) {
    return write_escaped(kTextEscapes, out, text);
}
io::Result<void> write_escaped_attribute(writer::BufferedOutput& out, std::string_view text) {
    return write_escaped(kAttributeEscapes, out, text);
}

}  // namespace zarno::xml
