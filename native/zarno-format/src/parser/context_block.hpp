#pragma once
// The `previous_context { ... }` and `next_context { ... }` blocks of a unit.

#include <cstdint>

#include "model/unit_model.hpp"
#include "parser/line_reader.hpp"
#include "parser/parse_error.hpp"

namespace zarno::parser {

// Reads the block's items at `depth` through its closing brace. Both keys
// share this schema and are named "context" in messages.
ParseResult<UnitContext> decode_context_block(LineReader& reader, std::uint64_t depth);

}  // namespace zarno::parser
