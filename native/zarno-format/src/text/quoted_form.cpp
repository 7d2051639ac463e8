#include "text/quoted_form.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace zarno {
namespace {

// What an ASCII byte becomes: 0 = itself, 'u' = \u{..}, anything else = a
// backslash followed by that letter.
constexpr std::array<char, 128> make_ascii_escapes() {
    std::array<char, 128> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = 'u';
    table[0x7f] = 'u';
    table['\0'] = '0';
    table['\t'] = 't';
    table['\r'] = 'r';
    table['\n'] = 'n';
    table['"'] = '"';
    table['\\'] = '\\';
    return table;
}
constexpr std::array<char, 128> kAsciiEscapes = make_ascii_escapes();

void append_code_point_escape(std::string& out, std::uint32_t c) {
    static constexpr char kHex[] = "0123456789abcdef";
    char digits[8];
    int count = 0;
    do {
        digits[count++] = kHex[c & 0xf];
        c >>= 4;
    } while (c != 0);
    out += "\\u{";
    while (count > 0) out += digits[--count];
    out += '}';
}

// Characters that would be invisible, ambiguous or would merge with the
// previous character when shown as they are.
bool needs_escape(UChar32 c) {
    switch (u_charType(c)) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_PRIVATE_USE_CHAR:
        case U_SURROGATE:
        case U_GENERAL_OTHER_TYPES:  // unassigned
        case U_SPACE_SEPARATOR:      // U+0020 never gets here
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
            return true;
        default:
            return u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) != 0;
    }
}

void append_utf8(std::string& out, UChar32 c) {
    char buffer[U8_MAX_LENGTH];
    int32_t length = 0;
    U8_APPEND_UNSAFE(buffer, length, c);
    out.append(buffer, static_cast<std::size_t>(length));
}

}  // namespace

void append_quoted_form(std::string& out, std::string_view utf8) {
    out.reserve(out.size() + utf8.size() + 2);
    out += '"';
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const std::size_t length = utf8.size();
    std::size_t i = 0;
    while (i < length) {
        // Copy a run of ASCII characters that stay as they are in one go.
        std::size_t run = i;
        while (run < length && bytes[run] < 0x80 && kAsciiEscapes[bytes[run]] == 0) ++run;
        out.append(utf8.data() + i, static_cast<std::size_t>(run - i));
        i = run;
        if (i >= length) break;
        if (bytes[i] < 0x80) {
            const char escape = kAsciiEscapes[bytes[i]];
            if (escape == 'u') {
                append_code_point_escape(out, bytes[i]);
            } else {
                out += '\\';
                out += escape;
            }
            ++i;
            continue;
        }
        // Decode within a window of at most one character, so that texts
        // longer than ICU's 32-bit indices are handled too.
        const std::size_t start = i;
        const auto window = static_cast<int32_t>(std::min<std::size_t>(length - i, U8_MAX_LENGTH));
        int32_t used = 0;
        UChar32 c = 0;
        U8_NEXT(bytes + i, used, window, c);
        i += static_cast<std::size_t>(used);
        if (c < 0) {
            append_utf8(out, 0xFFFD);
        } else if (needs_escape(c)) {
            append_code_point_escape(out, static_cast<std::uint32_t>(c));
        } else {
            out.append(utf8.data() + start, static_cast<std::size_t>(i - start));
        }
    }
    out += '"';
}

void append_short_quoted_form(std::string& out, std::string_view utf8, std::size_t max_characters) {
    // A character begins at every byte that is no continuation byte.
    std::size_t characters = 0;
    for (std::size_t at = 0; at < utf8.size(); ++at) {
        if ((static_cast<unsigned char>(utf8[at]) & 0xC0) == 0x80) continue;
        if (characters == max_characters) {
            append_quoted_form(out, utf8.substr(0, at));
            out.pop_back();
            out += "\xE2\x80\xA6\"";  // "…"
            return;
        }
        ++characters;
    }
    append_quoted_form(out, utf8);
}

std::string quoted_form(std::string_view utf8) {
    std::string out;
    append_quoted_form(out, utf8);
    return out;
}

}  // namespace zarno
