#pragma once
// Quoted PO strings to text. Escapes always give characters, never raw
// bytes: "\xE9" is U+00E9, and the octal escapes 303 and 251 are the two
// characters U+00C3 and U+00A9.

#include <cstdint>
#include <string>
#include <string_view>

#include "io/interchange_error.hpp"

namespace zarno::po {

using io::InterchangeResult;

// `literal` must begin and end with a double quote; what lies between is
// decoded (a double quote inside is an ordinary character). Appends to
// `output`; `path` and `line` serve the messages only.
InterchangeResult<void> unescape_po_string_into(std::string_view literal, std::string& output, std::string_view path,
                                                std::uint64_t line);
InterchangeResult<std::string> unescape_po_string(std::string_view literal, std::string_view path,
                                                  std::uint64_t line);

// The digits of a hexadecimal (radix 16) or octal (radix 8) escape as an
// unsigned 32-bit code point, appended to `output` in UTF-8.
InterchangeResult<void> decode_po_numeric_escape(std::string_view digits, unsigned radix, std::string& output,
                                                 std::string_view path, std::uint64_t line);

// "{path}:{line}: ", the start of every message about a place in a PO file.
std::string po_place(std::string_view path, std::uint64_t line);

}  // namespace zarno::po
