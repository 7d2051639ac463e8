#pragma once
// The blocks inside a unit or target block, each written in canonical order
// with the values the decoder restores as defaults left out. Every writer
// takes the depth of its block's own header line.

#include <cstdint>
#include <span>
#include <string_view>

#include "model/unit_model.hpp"
#include "writer/line_writer.hpp"

namespace zarno::writer {

// The caller has found the meta different from the default.
WriteResult emit_meta_block(io::BufferedOutput& out, std::uint64_t depth, const UnitMeta& meta);
WriteResult emit_plural_block(io::BufferedOutput& out, std::uint64_t depth, const UnitPlural& plural);
// `key` is `source_parts`, `target_parts` or `parts`; the list is not empty.
WriteResult emit_parts_block(io::BufferedOutput& out, std::uint64_t depth, std::string_view key,
                             std::span<const SegmentPart> parts);
// The comment with its origin, when present.
WriteResult emit_comment_block(io::BufferedOutput& out, std::uint64_t depth, const UnitComment& comment);
// `key` is `previous_context` or `next_context`; always at depth 1.
WriteResult emit_context_block(io::BufferedOutput& out, std::string_view key, const UnitContext& context);
// `name "key" {` at `depth`; `name` is `source_tag`, `target_tag` or `tag`.
WriteResult emit_tag_block(io::BufferedOutput& out, std::uint64_t depth, std::string_view name,
                           std::string_view key, const InlineTag& tag);
// A unit's `tags` container at depth 1: source tags, target tags, then the
// two part lists when not empty.
WriteResult emit_unit_tags_block(io::BufferedOutput& out, const UnitTags& tags);
// A target's `tags` container at depth 2.
WriteResult emit_target_tags_block(io::BufferedOutput& out, const TargetTagSet& tags);

}  // namespace zarno::writer
