#pragma once
// A segment's part list: `source_parts`, `target_parts` or `parts`, one
// `text = "..."` or `code = "<tag key>"` line per part, in order.

#include <cstdint>
#include <vector>

#include "model/unit_model.hpp"
#include "parser/line_reader.hpp"
#include "parser/parse_error.hpp"

namespace zarno::parser {

// Reads the block's items at `depth` through its closing brace. Messages
// name the block "parts" whatever its key.
ParseResult<std::vector<SegmentPart>> decode_parts_block(LineReader& reader, std::uint64_t depth);

}  // namespace zarno::parser
