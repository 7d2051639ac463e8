#pragma once
// The `document { ... }` block: the header of a native document.

#include "model/unit_model.hpp"
#include "parser/line_reader.hpp"
#include "parser/parse_error.hpp"

namespace zarno::parser {

// Reads the block's items at depth 1 through its closing brace, in any
// order; the reader stands just after the `document {` line.
ParseResult<DocumentHeader> decode_document_block(LineReader& reader);

}  // namespace zarno::parser
