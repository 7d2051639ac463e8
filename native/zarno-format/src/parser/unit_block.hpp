#pragma once
// The `unit "<id>" { ... }` block and the `target "<locale>" { ... }` blocks
// inside it.

#include "model/unit_model.hpp"
#include "parser/document_entry.hpp"
#include "parser/line_reader.hpp"
#include "parser/parse_error.hpp"

namespace zarno::parser {

// Reads the unit's items at depth 1 through its closing brace at depth 0;
// the reader stands just after the header line. `source` is required.
ParseResult<UnitData> decode_unit_block(LineReader& reader);
// Reads one target block's items at depth 2 through its closing brace.
ParseResult<TargetEntry> decode_target_block(LineReader& reader, std::string locale);
// The value of a `status` line: an identifier naming a status.
ParseResult<UnitStatus> decode_status_value(PropertyValue value, const SourceSpan& span);

}  // namespace zarno::parser
