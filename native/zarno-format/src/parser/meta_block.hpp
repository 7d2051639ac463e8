#pragma once
// The `meta { ... }` block of a unit or a target: usage and length metadata.

#include <cstdint>

#include "model/unit_model.hpp"
#include "parser/line_reader.hpp"
#include "parser/parse_error.hpp"

namespace zarno::parser {

// Reads the block's items at `depth` through its closing brace; the reader
// stands just after the `meta {` line. A block without items is the default.
ParseResult<UnitMeta> decode_meta_block(LineReader& reader, std::uint64_t depth);

}  // namespace zarno::parser
