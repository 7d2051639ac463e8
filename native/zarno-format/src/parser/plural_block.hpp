#pragma once
// The `plural { ... }` block of a unit or a target.

#include <cstdint>

#include "model/unit_model.hpp"
#include "parser/line_reader.hpp"
#include "parser/parse_error.hpp"

namespace zarno::parser {

// Reads the block's items at `depth` through its closing brace; `variant`
// is required.
ParseResult<UnitPlural> decode_plural_block(LineReader& reader, std::uint64_t depth);

}  // namespace zarno::parser
