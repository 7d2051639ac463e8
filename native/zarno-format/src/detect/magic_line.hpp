#pragma once
// The magic-line scan: does the input open, after blank and comment lines,
// with a line that starts with "@zarno"? Only the prefix is looked at; the
// native document reader judges the version.

#include <cstdint>

#include "detect/text_source.hpp"

namespace zarno::detect {

// Bytes a line may hold, its line feed not counted; a longer one ends the scan.
inline constexpr std::uint64_t kMagicLineLimit = 1'048'576;

// Reads from the start of the input (a leading byte-order mark skipped).
// There is no overall bound: blank and comment lines are read to the end.
// False also when the source fails; the caller asks it.
bool scan_magic_line(TextSource& source);

}  // namespace zarno::detect
