#pragma once
// Every conversion creates or truncates its output while the input is still
// to be read: a target that is the source itself would destroy the input.

#include <string_view>

#include "io/file.hpp"
#include "io/interchange_error.hpp"

namespace zarno::convert {

// "target_path names the same file as source_path" when the target path
// leads to `source` itself (any spelling, symbolic or hard link). Called
// right after a conversion opens its source, before any output exists.
io::InterchangeResult<void> check_target_is_not_source(const io::File& source, std::string_view target_path);

}  // namespace zarno::convert
