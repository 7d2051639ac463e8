/*
 * Writes a whole unit by walking its fields in a fixed order and passing each to the line or block
 * writer that fits. The unit header is at depth 0, its properties and blocks at depth 1, and the
 * contents of a target at depth 2. Optional fields, unknown statuses and default meta are tested
 * here, before the block writers are called. The first error ends the walk.
 */
#include "writer/unit_block_writer.hpp"

#include <optional>

#include "writer/map_lines.hpp"
#include "writer/sub_block_writers.hpp"

namespace zarno::writer {
namespace {

// The locale is the key in the header, so it is present even for a target with nothing else set.
WriteResult emit_target_block(io::BufferedOutput& out, const TargetEntry& target) {
    if (auto ok = write_block_header_line(out, 1, "target", target.locale); !ok) return ok;
    // A present but empty text is written as `""`, which keeps it apart from a target without
    // text.
    if (target.text) {
        if (auto ok = write_string_property_line(out, 2, "text", *target.text); !ok) return ok;
    }
    // `Unknown` is expressed by leaving the line out, here and for the unit itself.
    if (target.status != UnitStatus::Unknown) {
        if (auto ok = write_raw_property_line(out, 2, "status", unit_status_name(target.status)); !ok) return ok;
    }
    if (target.tags) {
        if (auto ok = emit_target_tags_block(out, *target.tags); !ok) return ok;
    }
    if (target.plural) {
        if (auto ok = emit_plural_block(out, 2, *target.plural); !ok) return ok;
    }
    if (!is_default_meta(target.meta)) {
        if (auto ok = emit_meta_block(out, 2, target.meta); !ok) return ok;
    }
    // Comments have no key, so each becomes a block with the same header and list order alone
    // separates them.
    for (const UnitComment& comment : target.comments) {
        if (auto ok = emit_comment_block(out, 2, comment); !ok) return ok;
    }
    if (auto ok = write_extension_lines(out, 2, "extension", target.extensions); !ok) return ok;
    return write_block_end_line(out, 1);
}

}  // namespace

WriteResult emit_unit_block(std::string_view unit_id, const UnitData& unit, io::BufferedOutput& out) {
    // The empty line comes before the unit, so consecutive units are separated without this
    // function knowing whether another one follows.
    if (auto written = out.write("\n"); !written) {
        return std::unexpected(DocumentWriteError::io(std::move(written.error())));
    }
    if (auto ok = write_block_header_line(out, 0, "unit", unit_id); !ok) return ok;
    if (auto ok = write_string_property_line(out, 1, "source", unit.source); !ok) return ok;
    // This is a property, `target = "..."`, while each entry of `targets` below becomes a block,
    // `target "<locale>" {`. A unit can have both.
    if (unit.target) {
        if (auto ok = write_string_property_line(out, 1, "target", *unit.target); !ok) return ok;
    }
    for (const TargetEntry& target : unit.targets) {
        if (auto ok = emit_target_block(out, target); !ok) return ok;
    }
    if (unit.plural) {
        if (auto ok = emit_plural_block(out, 1, *unit.plural); !ok) return ok;
    }
    if (unit.tags) {
        if (auto ok = emit_unit_tags_block(out, *unit.tags); !ok) return ok;
    }
    if (!is_default_meta(unit.meta)) {
        if (auto ok = emit_meta_block(out, 1, unit.meta); !ok) return ok;
    }
    if (unit.status != UnitStatus::Unknown) {
        if (auto ok = write_raw_property_line(out, 1, "status", unit_status_name(unit.status)); !ok) return ok;
    }
    for (const UnitComment& comment : unit.comments) {
        if (auto ok = emit_comment_block(out, 1, comment); !ok) return ok;
    }
    // A context that is present but has no fields still gets its empty block.
    if (unit.previous_context) {
        if (auto ok = emit_context_block(out, "previous_context", *unit.previous_context); !ok) return ok;
    }
    if (unit.next_context) {
        if (auto ok = emit_context_block(out, "next_context", *unit.next_context); !ok) return ok;
    }
    if (auto ok = write_extension_lines(out, 1, "extension", unit.extensions); !ok) return ok;
    return write_block_end_line(out, 0);
}

// Takes the identifier and data out of the pair and runs the same code, so both forms give the
// same output.
WriteResult emit_unit_block(const KeyedUnit& unit, io::BufferedOutput& out) {
    return emit_unit_block(unit.unit_id, unit.unit, out);
}

}  // namespace zarno::writer
