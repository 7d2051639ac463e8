#pragma once
// The structural JSON probe: is this JSON text a document in the toolkit's
// own layout (a string "source_locale" and a "data" object whose first entry
// is an object with a string "source")? A streaming tokenizer of its own with
// a small recursive skipper: no document tree, one short string at a time,
// and no byte read once the answer is settled.

#include <cstddef>

#include "detect/text_source.hpp"
#include "io/file.hpp"

namespace zarno::detect {

// Objects and arrays that may enclose a value, the top-level object counted.
inline constexpr std::size_t kProbeMaxDepth = 128;
// Strings whose quoted form, quotes included, is longer are not decoded.
inline constexpr std::size_t kProbeStringBuffer = 256;

inline constexpr std::string_view kProbeErrorMessage = "Invalid JSON structural probe";

// Reads from the source's current position. True: the toolkit's layout.
// Any irregularity, the end of input and depth beyond the limit fail with
// kProbeErrorMessage (invalid data); a read failure fails with its own error.
io::Result<bool> probe_structural_json(TextSource& source);

}  // namespace zarno::detect
