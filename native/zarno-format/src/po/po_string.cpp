#include "po/po_string.hpp"

#include <cstring>

#include "text/quoted_form.hpp"
#include "text/utf8_append.hpp"
#include "text/xml_char_rule.hpp"

namespace zarno::po {
namespace {

using io::fail_message;

int digit_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_octal_digit(char c) noexcept { return c >= '0' && c <= '7'; }

// The character a one-letter escape stands for, or 0 when the letter is
// not one of them (the letter then stands for itself).
char simple_escape(char c) noexcept {
    switch (c) {
        case 'a': return '\a';
        case 'b': return '\b';
        case 'f': return '\f';
        case 'n': return '\n';
        case 'r': return '\r';
        case 't': return '\t';
        case 'v': return '\v';
        default: return 0;
    }
}

}  // namespace

std::string po_place(std::string_view path, std::uint64_t line) {
    std::string place(path);
    place += ':';
    place += std::to_string(line);
    place += ": ";
    return place;
}

InterchangeResult<void> decode_po_numeric_escape(std::string_view digits, unsigned radix, std::string& output,
                                                 std::string_view path, std::uint64_t line) {
    std::uint32_t value = 0;
    for (const char c : digits) {
        if (__builtin_mul_overflow(value, radix, &value) ||
            __builtin_add_overflow(value, static_cast<std::uint32_t>(digit_value(c)), &value)) {
            return fail_message(po_place(path, line) + "invalid PO escape: number too large to fit in target type");
        }
    }
    if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
        return fail_message(po_place(path, line) + "PO escape does not encode a Unicode scalar value: " +
                            text::code_point_label(value));
    }
    text::append_utf8(output, value);
    return {};
}

InterchangeResult<void> unescape_po_string_into(std::string_view literal, std::string& output, std::string_view path,
                                                std::uint64_t line) {
    if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') {
        return fail_message(po_place(path, line) + "invalid PO string literal: " + quoted_form(literal));
    }
    std::string_view rest = literal.substr(1, literal.size() - 2);
    while (!rest.empty()) {
        const void* found = std::memchr(rest.data(), '\\', rest.size());
        if (found == nullptr) {
            output.append(rest);
            break;
        }
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(found) - rest.data());
        output.append(rest.substr(0, at));
        rest.remove_prefix(at + 1);
        if (rest.empty()) return fail_message(po_place(path, line) + "PO string ends with an escape prefix");
        const char kind = rest.front();
        if (kind == 'x') {
            std::size_t n = 1;
            while (n < rest.size() && digit_value(rest[n]) >= 0) ++n;
            if (n == 1) return fail_message(po_place(path, line) + "PO hexadecimal escape has no digits");
            auto decoded = decode_po_numeric_escape(rest.substr(1, n - 1), 16, output, path, line);
            if (!decoded) return decoded;
            rest.remove_prefix(n);
        } else if (is_octal_digit(kind)) {
            std::size_t n = 1;
            while (n < 3 && n < rest.size() && is_octal_digit(rest[n])) ++n;
            auto decoded = decode_po_numeric_escape(rest.substr(0, n), 8, output, path, line);
            if (!decoded) return decoded;
            rest.remove_prefix(n);
        } else {
            const char simple = simple_escape(kind);
            // Any other character stands for itself; a multi-byte one is
            // copied whole by the next round.
            output += simple != 0 ? simple : kind;
            rest.remove_prefix(1);
        }
    }
    return {};
}

InterchangeResult<std::string> unescape_po_string(std::string_view literal, std::string_view path,
                                                  std::uint64_t line) {
    std::string output;
    auto decoded = unescape_po_string_into(literal, output, path, line);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    return output;
}

}  // namespace zarno::po
