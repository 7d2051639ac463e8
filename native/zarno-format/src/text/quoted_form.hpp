#pragma once
// The quoted form: how every message shows a name, key, identifier or value
// taken from input. Between double quotes, so that invisible, combining and
// control characters cannot make two different inputs look the same.

#include <cstddef>
#include <string>
#include <string_view>

namespace zarno {

// Appends the quoted form of `utf8` to `out`: a double quote; the text with a
// backslash before each backslash and double quote, tab, carriage return,
// line feed and NUL as \t \r \n \0, every other control, format, private-use,
// surrogate, unassigned, separator (except the ASCII space) and grapheme
// extending character as \u{hex} (lower case, no leading zeros), everything
// else as it is; a closing double quote.
// The input is expected to be valid UTF-8; an ill-formed sequence is shown
// as U+FFFD rather than passed through, so the result is always valid UTF-8.
void append_quoted_form(std::string& out, std::string_view utf8);

// The quoted form of `utf8` as a new string, quotes included.
std::string quoted_form(std::string_view utf8);

// How many characters of a text a message shows at most.
inline constexpr std::size_t kShortQuotedCharacters = 128;

// The quoted form of the text's first `max_characters` characters (code
// points), with "…" before the closing quote when the text goes on: an
// identifier or text of any length in a message, which must stay readable.
void append_short_quoted_form(std::string& out, std::string_view utf8,
                              std::size_t max_characters = kShortQuotedCharacters);

}  // namespace zarno
