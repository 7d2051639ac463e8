#pragma once
// Quoted PO strings to text, as gettext reads them: a string is a token that
// ends at the first double quote no backslash escapes; strings next to each
// other join. Escapes give bytes ("\303\266" is the two bytes of U+00F6),
// so a decoded field is checked as UTF-8 once it is whole.

#include <cstdint>
#include <string>
#include <string_view>

#include "io/interchange_error.hpp"

namespace zarno::po {

using io::InterchangeResult;

// What decoding a line's strings found beyond their bytes.
struct PoStringBytes {
    // An escape gave a byte of 0x80 or more: the field they were appended
    // to must be checked as UTF-8 once whole (the bytes of one character may
    // come from two strings or lines).
    bool escaped_high_bytes = false;
};

// Decodes the quoted strings of `text`, which starts with the first one;
// after each only white space or another string may follow. Their bytes
// are appended to `output`; `path` and `line` serve the messages only.
InterchangeResult<PoStringBytes> unescape_po_strings_into(std::string_view text, std::string& output,
                                                          std::string_view path, std::uint64_t line);

// The same for a text that stands alone, checked as UTF-8 at once.
InterchangeResult<std::string> unescape_po_string(std::string_view text, std::string_view path, std::uint64_t line);

// The error of a decoded value that is not UTF-8, placed at `line`.
InterchangeResult<void> check_po_string_utf8(std::string_view value, std::string_view path, std::uint64_t line);

// "{path}:{line}: ", the start of every message about a place in a PO file.
std::string po_place(std::string_view path, std::uint64_t line);

}  // namespace zarno::po
