#pragma once
// The first lines of every native document: the magic line "@zarno 1", then
// `document {` and the document block.

#include <string_view>

#include "model/unit_model.hpp"
#include "parser/line_reader.hpp"
#include "parser/parse_error.hpp"

namespace zarno::parser {

inline constexpr std::string_view kMagicLine = "@zarno 1";

// The first logical line must be the magic line at depth 0.
ParseResult<void> expect_magic_line(LineReader& reader);
// The next logical line must be `document {` at depth 0.
ParseResult<void> expect_document_block_header(LineReader& reader);
// Both checks, then the document block; the reader is left on the line after
// the block's closing brace, ready for the first unit.
ParseResult<DocumentHeader> read_document_header(LineReader& reader);

}  // namespace zarno::parser
