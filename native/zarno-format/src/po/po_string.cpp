#include "po/po_string.hpp"

#include <algorithm>

#include "text/quoted_form.hpp"
#include "text/utf8_error.hpp"
#include "text/white_space.hpp"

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

// The byte a one-letter escape stands for, or 0 when the letter names none:
// gettext refuses every other escape, so none stands for its letter.
char simple_escape(char c) noexcept {
    switch (c) {
        case '"': return '"';
        case '\\': return '\\';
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

// The escape as written, for a message: the backslash and what follows it.
std::string shown_escape(std::string_view escape) {
    std::string shown;
    append_short_quoted_form(shown, escape, 16);
    return shown;
}

// How a string body ended.
enum class BodyEnd : std::uint8_t {
    Closed,        // at its closing quote
    Open,          // the text ended inside it
    InEscape,      // the text ended in a backslash, or in a quote that one escapes
};

// Decodes one string body from just after its opening quote: its bytes go
// to `output`, `rest` moves past the closing quote.
struct StringBody {
    std::string_view& rest;
    std::string& output;
    PoStringBytes& found;
    std::string_view path;
    std::uint64_t line;

    std::unexpected<io::InterchangeError> refuse(std::string what) const {
        return fail_message(po_place(path, line) + what);
    }

    InterchangeResult<BodyEnd> decode() {
        for (;;) {
            std::size_t at = 0;
            while (at < rest.size() && rest[at] != '"' && rest[at] != '\\') ++at;
            output.append(rest.substr(0, at));
            if (at == rest.size()) return BodyEnd::Open;
            const bool closing = rest[at] == '"';
            rest.remove_prefix(at + 1);
            if (closing) return BodyEnd::Closed;
            if (rest.empty()) return BodyEnd::InEscape;
            const bool quote = rest.front() == '"';
            auto escaped = escape();
            if (!escaped) return std::unexpected(std::move(escaped.error()));
            if (quote && rest.empty()) return BodyEnd::InEscape;
        }
    }

    // The escape whose backslash was just taken.
    InterchangeResult<void> escape() {
        const char kind = rest.front();
        if (const char simple = simple_escape(kind); simple != 0) {
            output += simple;
            rest.remove_prefix(1);
            return {};
        }
        std::size_t length = 0;  // of the escape after the backslash
        unsigned value = 0;
        if (kind == 'x') {
            length = 1;
            // Every digit belongs to the escape; a value past a byte stays
            // past it, however many digits follow.
            while (length < rest.size() && digit_value(rest[length]) >= 0) {
                value = std::min(value * 16 + static_cast<unsigned>(digit_value(rest[length])), 0x100u);
                ++length;
            }
            if (length == 1) return refuse("PO hexadecimal escape has no digits");
        } else if (is_octal_digit(kind)) {
            while (length < 3 && length < rest.size() && is_octal_digit(rest[length])) {
                value = value * 8 + static_cast<unsigned>(rest[length] - '0');
                ++length;
            }
        } else {
            // The whole character after the backslash, for the message.
            const std::size_t width = std::max<std::size_t>(1, text::utf8_sequence_length(static_cast<unsigned char>(kind)));
            return refuse("unknown PO escape: " + shown_escape(std::string_view(rest.data() - 1, std::min(width, rest.size()) + 1)));
        }
        const std::string_view written(rest.data() - 1, length + 1);
        if (value > 0xFF) return refuse("PO escape value is above 0xFF: " + shown_escape(written));
        // gettext ends the string at a NUL byte: what follows would be lost.
        if (value == 0) return refuse("PO escape gives a NUL byte: " + shown_escape(written));
        if (value >= 0x80) found.escaped_high_bytes = true;
        output += static_cast<char>(value);
        rest.remove_prefix(length);
        return {};
    }
};

}  // namespace

std::string po_place(std::string_view path, std::uint64_t line) {
    std::string place(path);
    place += ':';
    place += std::to_string(line);
    place += ": ";
    return place;
}

InterchangeResult<PoStringBytes> unescape_po_strings_into(std::string_view text, std::string& output,
                                                          std::string_view path, std::uint64_t line) {
    auto invalid = [&] { return fail_message(po_place(path, line) + "invalid PO string literal: " + quoted_form(text)); };
    PoStringBytes found;
    std::string_view rest = text;
    if (!rest.starts_with('"')) return invalid();
    for (;;) {
        rest.remove_prefix(1);
        StringBody body{rest, output, found, path, line};
        auto ended = body.decode();
        if (!ended) return std::unexpected(std::move(ended.error()));
        // A string that the line's last quote would close but for the
        // backslash before it most likely meant a backslash at its end.
        if (*ended == BodyEnd::InEscape) return fail_message(po_place(path, line) + "PO string ends with an escape prefix");
        if (*ended == BodyEnd::Open) return invalid();
        rest = text::trim_white_space_start(rest);
        if (rest.empty()) return found;
        if (!rest.starts_with('"')) return invalid();
    }
}

InterchangeResult<void> check_po_string_utf8(std::string_view value, std::string_view path, std::uint64_t line) {
    const auto fault = text::find_utf8_fault(value);
    if (!fault) return {};
    return fail_message(po_place(path, line) + "PO string is not valid UTF-8 after its escapes: " +
                        text::utf8_fault_text(*fault));
}

InterchangeResult<std::string> unescape_po_string(std::string_view text, std::string_view path, std::uint64_t line) {
    std::string output;
    auto decoded = unescape_po_strings_into(text, output, path, line);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    if (decoded->escaped_high_bytes) {
        if (auto checked = check_po_string_utf8(output, path, line); !checked) {
            return std::unexpected(std::move(checked.error()));
        }
    }
    return output;
}

}  // namespace zarno::po
