#pragma once
// Escaping for every XML writer (PO carriage, interchange writers, fragment
// serialisation). Text escapes "&", "<", ">", the double quote and the
// apostrophe, and CR as "&#13;" so that a reader's line-end handling cannot
// turn it into LF. Attribute values escape the same five and TAB, LF and CR
// as character references, which attribute-value normalisation leaves alone.
// The lengths are exact, so callers can budget before they write.

#include <cstddef>
#include <string>
#include <string_view>

#include "io/byte_output.hpp"
#include "io/file.hpp"

namespace zarno::xml {

std::size_t escaped_text_length(std::string_view text) noexcept;
std::size_t escaped_attribute_length(std::string_view text) noexcept;

void append_escaped_text(std::string& out, std::string_view text);
void append_escaped_attribute(std::string& out, std::string_view text);

// Into memory the caller sized with the lengths above: writes exactly that
// many bytes at `out` and returns the position after them.
char* copy_escaped_text(char* out, std::string_view text) noexcept;
char* copy_escaped_attribute(char* out, std::string_view text) noexcept;

io::Result<void> write_escaped_text(io::BufferedOutput& out, std::string_view text);
io::Result<void> write_escaped_attribute(io::BufferedOutput& out, std::string_view text);

}  // namespace zarno::xml
