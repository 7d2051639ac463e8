#include "json/json_token.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <optional>

#include "json/json_bytes.hpp"
#include "text/utf8_error.hpp"

namespace zarno::json {
namespace {

using Library = nlohmann::json;

// The library's out-of-range error for a number that a double cannot hold.
constexpr int kNumberOverflow = 406;

// Receives the library's events for one token. Values are accepted as they
// come (a decoded string is kept); the first error ends the parse, and is
// kept with the text the library had read for it.
struct TokenEvents {
    std::string decoded;
    bool failed = false;
    int error_id = 0;
    std::string diagnostic;  // the library's full text
    std::string last_token;  // what the library echoes after "; last read: '"

    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(Library::number_integer_t) { return true; }
    bool number_unsigned(Library::number_unsigned_t) { return true; }
    bool number_float(Library::number_float_t, const std::string&) { return true; }
    bool string(std::string& value) {
        decoded = std::move(value);
        return true;
    }
    bool binary(Library::binary_t&) { return true; }
    bool start_object(std::size_t) { return true; }
    bool key(std::string&) { return true; }
    bool end_object() { return true; }
    bool start_array(std::size_t) { return true; }
    bool end_array() { return true; }
    bool parse_error(std::size_t, const std::string& token, const nlohmann::detail::exception& error) {
        failed = true;
        error_id = error.id;
        diagnostic = error.what();
        last_token = token;
        return false;
    }
};

void run_library(std::string_view text, TokenEvents& events) {
    Library::sax_parse(text.begin(), text.end(), &events, nlohmann::detail::input_format_t::json, true, false);
}

// Reads a decimal number at the front of `text` and drops it.
std::optional<std::uint64_t> take_number(std::string_view& text) {
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc()) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return value;
}

bool take_prefix(std::string_view& text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return false;
    text.remove_prefix(prefix.size());
    return true;
}

// "[json.exception.parse_error.101] parse error at line 1, column 5: syntax
// error ... - invalid string: ...; last read: '...'; expected ..." becomes
// "syntax error ... - invalid string: ...; expected ..." with line 1, column 5.
TokenError token_error(const TokenEvents& events) {
    std::string_view text = events.diagnostic;
    TokenError error;
    if (text.starts_with("[json.exception.")) {
        if (std::size_t close = text.find("] "); close != std::string_view::npos) text.remove_prefix(close + 2);
    }
    std::string_view rest = text;
    if (take_prefix(rest, "parse error")) {
        std::string_view position = rest;
        if (take_prefix(position, " at line ")) {
            auto line = take_number(position);
            if (line && take_prefix(position, ", column ")) {
                if (auto column = take_number(position)) {
                    error.line = *line;
                    error.column = *column;
                    rest = position;
                }
            }
        }
        if (take_prefix(rest, ": ")) text = rest;
    }
    const std::string echo = "; last read: '" + events.last_token + "'";
    if (std::size_t at = text.find(echo); at != std::string_view::npos) {
        error.message.reserve(text.size() - echo.size());
        error.message.append(text.substr(0, at));
        error.message.append(text.substr(at + echo.size()));
    } else {
        error.message.assign(text);
    }
    return error;
}

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// The number grammar of RFC 8259, matched against the whole text.
bool is_json_number(std::string_view s) noexcept {
    std::size_t i = 0;
    const std::size_t n = s.size();
    if (i < n && s[i] == '-') ++i;
    if (i == n) return false;
    if (s[i] == '0') {
        ++i;
    } else if (s[i] >= '1' && s[i] <= '9') {
        while (i < n && is_digit(s[i])) ++i;
    } else {
        return false;
    }
    if (i < n && s[i] == '.') {
        const std::size_t start = ++i;
        while (i < n && is_digit(s[i])) ++i;
        if (i == start) return false;
    }
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        const std::size_t start = i;
        while (i < n && is_digit(s[i])) ++i;
        if (i == start) return false;
    }
    return i == n;
}

// No quote, backslash or control character, and well-formed UTF-8: the
// library would take it, or write it, between quotes as it stands.
bool is_plain_text(std::string_view text) noexcept {
    const ByteSummary summary = summarize_bytes(text);
    return !summary.special && (!summary.non_ascii || text::is_valid_utf8(text));
}

// A string whose content needs no decoding: no escape, no quote, no control
// character, well-formed UTF-8. The library would return the content as it is.
bool is_plain_string(std::string_view raw) noexcept {
    if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return false;
    return is_plain_text(raw.substr(1, raw.size() - 2));
}

int hex_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Four hex digits at `at`, or -1.
long hex4(std::string_view text, std::size_t at) noexcept {
    if (at + 4 > text.size()) return -1;
    long value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const int digit = hex_value(text[i]);
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The escapes of RFC 8259 resolved, for a string the library would accept;
// nothing for anything it might refuse, which then goes to the library for
// its diagnostic. Escapes always produce whole UTF-8 sequences, so the raw
// bytes are well-formed exactly when the result is.
std::optional<std::string> decode_valid_escapes(std::string_view raw) {
    if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return std::nullopt;
    const std::string_view content = raw.substr(1, raw.size() - 2);
    std::string out;
    out.reserve(content.size());
    std::size_t i = 0;
    while (i < content.size()) {
        // The bytes up to the next escape go as they are, unless a quote or
        // a control character is among them.
        const std::size_t escape = std::min(content.find('\\', i), content.size());
        const std::string_view run = content.substr(i, escape - i);
        if (summarize_bytes(run).special) return std::nullopt;
        out.append(run);
        if (escape == content.size()) break;
        i = escape + 1;
        if (i == content.size()) return std::nullopt;
        switch (content[i]) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '/': out.push_back('/'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                long unit = hex4(content, i + 1);
                if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return std::nullopt;
                i += 4;
                std::uint32_t cp = static_cast<std::uint32_t>(unit);
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    if (i + 2 >= content.size() || content[i + 1] != '\\' || content[i + 2] != 'u') return std::nullopt;
                    const long low = hex4(content, i + 3);
                    if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
                    i += 6;
                    cp = 0x10000 + ((static_cast<std::uint32_t>(unit) - 0xD800) << 10) +
                         (static_cast<std::uint32_t>(low) - 0xDC00);
                }
                append_utf8(out, cp);
                break;
            }
            default: return std::nullopt;
        }
        ++i;
    }
    if (!text::is_valid_utf8(out)) return std::nullopt;
    return out;
}

}  // namespace

std::expected<std::string, TokenError> decode_json_string(std::string_view raw) {
    if (is_plain_string(raw)) return std::string(raw.substr(1, raw.size() - 2));
    if (auto decoded = decode_valid_escapes(raw)) return std::move(*decoded);
    TokenEvents events;
    run_library(raw, events);
    if (events.failed) return std::unexpected(token_error(events));
    return std::move(events.decoded);
}

std::expected<void, TokenError> validate_json_scalar(std::string_view run) {
    if (run == "true" || run == "false" || run == "null" || is_json_number(run)) return {};
    // The library skips a byte-order mark at the start of its input; a blank
    // in front keeps the mark in the token, and its column is taken back off.
    std::string padded;
    padded.reserve(run.size() + 1);
    padded.push_back(' ');
    padded.append(run);
    TokenEvents events;
    run_library(padded, events);
    if (events.failed && events.error_id == kNumberOverflow) {
        // The run starts with a number too large for a double and goes on
        // (a complete number was accepted above). The library stops at the
        // number, so the rest is judged after a number of the same length
        // that fits: "0." and zeros.
        const std::size_t length = events.last_token.size();
        if (length < 3 || length + 1 >= padded.size()) return std::unexpected(token_error(events));
        padded.replace(1, length, "0." + std::string(length - 2, '0'));
        events = TokenEvents{};
        run_library(padded, events);
    }
    if (!events.failed) return {};
    TokenError error = token_error(events);
    if (error.line != 0 && error.column > 0) --error.column;
    return std::unexpected(std::move(error));
}

void append_json_string_literal(std::string& out, std::string_view text) {
    if (is_plain_text(text)) {
        out.push_back('"');
        out.append(text);
        out.push_back('"');
        return;
    }
    using Writer = nlohmann::detail::serializer<Library>;
    Writer writer(nlohmann::detail::output_adapter<char, std::string>(out), ' ',
                  nlohmann::detail::error_handler_t::replace);
    const Library value = std::string(text);
    writer.dump(value, false, false, 0);
}

void append_json_string_array(std::string& out, std::span<const std::string> texts) {
    bool plain = true;
    std::size_t length = texts.empty() ? 2 : texts.size() * 3 + 1;  // brackets, quotes, commas
    for (const std::string& text : texts) {
        plain = plain && is_plain_text(text);
        length += text.size();
    }
    if (plain && length <= out.capacity() - out.size()) {
        // Written in place when it fits, which leaves the capacity as the
        // appends below would.
        const std::size_t at = out.size();
        out.resize_and_overwrite(at + length, [&](char* data, std::size_t) noexcept {
            char* p = data + at;
            *p++ = '[';
            for (std::size_t i = 0; i < texts.size(); ++i) {
                if (i != 0) *p++ = ',';
                *p++ = '"';
                p = std::copy(texts[i].begin(), texts[i].end(), p);
                *p++ = '"';
            }
            *p++ = ']';
            return at + length;
        });
        return;
    }
    out.push_back('[');
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i != 0) out.push_back(',');
        append_json_string_literal(out, texts[i]);
    }
    out.push_back(']');
}

}  // namespace zarno::json
