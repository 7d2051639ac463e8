#pragma once
// The `comment { ... }` block of a unit or a target, with its nested
// `origin { ... }` block.

#include <cstdint>

#include "model/unit_model.hpp"
#include "parser/line_reader.hpp"
#include "parser/parse_error.hpp"

namespace zarno::parser {

// Reads the comment's items at `depth` (its origin's at depth + 1) through
// its closing brace; `context`, the comment's text, is required.
ParseResult<UnitComment> decode_comment_block(LineReader& reader, std::uint64_t depth);

}  // namespace zarno::parser
