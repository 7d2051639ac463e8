#pragma once
// The `extension "<key>" = "<value>"` and `attribute "<key>" = "<value>"`
// lines of every block, read into an ExtensionList.

#include "model/unit_model.hpp"
#include "parser/document_entry.hpp"
#include "parser/entry_accessors.hpp"
#include "parser/parse_error.hpp"

namespace zarno::parser {

// Appends the pair of one map line to `list`. `keys` holds the keys of that
// one map so far; a repeat is refused before the value is looked at.
ParseResult<void> decode_map_line(DocumentEntry entry, ExtensionList& list, SeenNames& keys);

}  // namespace zarno::parser
