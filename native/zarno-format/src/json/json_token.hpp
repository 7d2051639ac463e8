#pragma once
// Single JSON tokens through the JSON library: decoding one quoted string,
// validating one scalar, and writing a text as a JSON string literal. The
// library is driven through its event interface, so nothing here throws
// for bad input; its diagnostics come back as values. Shared by everything
// that reads JSON tokens (the resource scanner, the format probe).

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace zarno::json {

// The library's diagnostic for one isolated token, without its own prefix
// (exception name, "parse error at line L, column C: ") and without its echo
// of the text read ("; last read: '...'", which can be as long as the token
// and need not be UTF-8). `line` is 0 when the diagnostic gives no position.
struct TokenError {
    std::string message;
    std::uint64_t line = 0;
    std::uint64_t column = 0;
};

// Decodes one complete string token, both quotes included: the escapes of
// RFC 8259 (surrogate pairs joined), raw control characters and ill-formed
// UTF-8 refused.
std::expected<std::string, TokenError> decode_json_string(std::string_view raw);

// Checks that `run` is one complete scalar (true, false, null or a number)
// and nothing else. A number is judged by the grammar alone: one too large
// for a double is still a number. A leading byte-order mark is refused like
// any other stray byte.
std::expected<void, TokenError> validate_json_scalar(std::string_view run);

// Appends the text as a JSON string literal, escaped as below.
void append_json_string_literal(std::string& out, std::string_view text);

// Appends the texts as a compact JSON array of strings (`[]`, `["a","b"]`).
// Each string literal has \" and \\, \b \t \n \f \r, other bytes below 0x20
// as \u00xx (lower-case hex), and everything else unchanged ("/", DEL and
// non-ASCII included); ill-formed UTF-8 is written as U+FFFD.
void append_json_string_array(std::string& out, std::span<const std::string> texts);

}  // namespace zarno::json
