#pragma once
// Inline tags: the `source_tag "<key>" {`, `target_tag "<key>" {` and
// `tag "<key>" {` blocks, and the two `tags { ... }` containers that hold
// them with their part lists.

#include <cstdint>

#include "model/unit_model.hpp"
#include "parser/line_reader.hpp"
#include "parser/parse_error.hpp"

namespace zarno::parser {

// Reads one tag block's items at `depth` through its closing brace. The
// tag's key is left empty: the caller takes it from the header line.
ParseResult<InlineTag> decode_tag_block(LineReader& reader, std::uint64_t depth);

// A unit's container, its items at `depth` (block name "tags").
ParseResult<UnitTags> decode_unit_tags_block(LineReader& reader, std::uint64_t depth);
// A target's container, its items at `depth` (block name "target tags").
ParseResult<TargetTagSet> decode_target_tags_block(LineReader& reader, std::uint64_t depth);

}  // namespace zarno::parser
