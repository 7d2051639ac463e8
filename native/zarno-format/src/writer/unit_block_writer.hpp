#pragma once
// Writes one `unit "<id>" { ... }` block, with the empty line before it, in
// canonical order.

#include "model/unit_model.hpp"
#include "writer/line_writer.hpp"

namespace zarno::writer {

// The unit's keyed lists must already be known free of repeats; nothing is
// checked here. The first failing line ends the block; what was written
// before it stays in the output.
WriteResult emit_unit_block(const KeyedUnit& unit, io::BufferedOutput& out);
// The same for an identifier and a unit held apart.
WriteResult emit_unit_block(std::string_view unit_id, const UnitData& unit, io::BufferedOutput& out);

}  // namespace zarno::writer
