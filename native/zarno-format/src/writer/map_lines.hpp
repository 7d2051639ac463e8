#pragma once
// Writes an ExtensionList as `extension "<key>" = "<value>"` lines (or
// `attribute` lines for a tag's attributes), one per pair, in list order.

#include <cstdint>
#include <string_view>

#include "model/unit_model.hpp"
#include "writer/line_writer.hpp"

namespace zarno::writer {

// Stops at the first line that fails; the lines before it stay written.
WriteResult write_extension_lines(io::BufferedOutput& out, std::uint64_t depth, std::string_view name,
                                  const ExtensionList& list);

}  // namespace zarno::writer
