#pragma once
// Text format detection: a file or a byte string named by its first bytes,
// without parsing it in full. The magic-line scan, the sniff window, and a
// classification of the window that may hand the input to the structural
// JSON probe or the XML root sniff. Nothing here fails: every input gets a
// label or nothing.

#include <optional>
#include <span>
#include <string_view>

#include "detect/format_label.hpp"
#include "io/file.hpp"

namespace zarno::detect {

// A byte string, read in place. Adds the HTML-marker, PO and delimited-text
// fallbacks and the wider table of HTML root names.
std::optional<FormatLabel> detect_text_bytes(std::span<const char> data);

// An open file, read from offset 0 through one 8 KiB buffer and closed
// before returning. A failure to read or rewind it, outside the JSON probe,
// answers what an unreadable file does: json_i18n with json_hint, else nothing.
std::optional<FormatLabel> detect_text_file(io::File file, bool json_hint);

// Opens the path without blocking (a FIFO without a writer must not hang the
// call) and detects it as a file; a path that cannot be opened is unreadable.
std::optional<FormatLabel> detect_text_path(std::string_view path, bool json_hint);

}  // namespace zarno::detect
