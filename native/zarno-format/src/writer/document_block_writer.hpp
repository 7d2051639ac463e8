#pragma once
// Writes the magic line and the `document { ... }` block in canonical order,
// leaving out the values the reader restores as defaults.

#include "model/unit_model.hpp"
#include "writer/line_writer.hpp"

namespace zarno::writer {

// "@zarno 1" and its line feed.
WriteResult write_magic_line(io::BufferedOutput& out);
// The block from `document {` to its `}`. The header's extension keys must
// already be known to be distinct. The first failing line ends the block.
WriteResult emit_document_block(io::BufferedOutput& out, const DocumentHeader& header);

}  // namespace zarno::writer
