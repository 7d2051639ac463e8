/*
 * Turns the parts of a unit model into nested blocks: a header line, the properties one level
 * deeper, and a closing brace at the header's depth. The order of the calls is the order of the
 * lines in the output, so moving a call changes the document. Absent optionals, empty part lists
 * and certain zero or empty fields are skipped, mostly by small helpers that succeed without
 * writing. The tag containers call the tag and parts writers for their contents. Any failure
 * returns at once, which leaves the block without its closing brace in the output.
 */
#include "writer/sub_block_writers.hpp"

#include <optional>
#include <string>

#include "writer/map_lines.hpp"

namespace zarno::writer {
namespace {

// `key = "text"` when the text is present.
WriteResult write_optional_string(io::BufferedOutput& out, std::uint64_t depth, std::string_view key,
                                  const std::optional<std::string>& text) {
    // Presence decides, not content: an optional that holds an empty string still gets its line,
    // with `""` as the value.
    if (!text) return {};
    return write_string_property_line(out, depth, key, *text);
}

// A present zero is written; only an absent value leaves the line out.
WriteResult write_optional_integer(io::BufferedOutput& out, std::uint64_t depth, std::string_view key,
                                   const std::optional<std::int64_t>& value) {
    if (!value) return {};
    return write_integer_property_line(out, depth, key, *value);
}

}  // namespace

// Writes the header and brace even when none of the fields is present, so the decision to leave
// the whole block out belongs to the caller, which tests for default meta first.
WriteResult emit_meta_block(io::BufferedOutput& out, std::uint64_t depth, const UnitMeta& meta) {
    const std::uint64_t inner = depth + 1;
    if (auto ok = write_block_header_line(out, depth, "meta", std::nullopt); !ok) return ok;
    if (auto ok = write_optional_integer(out, inner, "usage_count", meta.usage_count); !ok) return ok;
    if (auto ok = write_optional_string(out, inner, "last_used", meta.last_used); !ok) return ok;
    if (auto ok = write_optional_string(out, inner, "first_used", meta.first_used); !ok) return ok;
    if (auto ok = write_optional_string(out, inner, "created", meta.created); !ok) return ok;
    if (auto ok = write_optional_string(out, inner, "updated", meta.updated); !ok) return ok;
    if (auto ok = write_optional_integer(out, inner, "max_length", meta.max_length); !ok) return ok;
    if (auto ok = write_optional_integer(out, inner, "min_length", meta.min_length); !ok) return ok;
    // Extensions follow the named properties. Each is a line of its own that starts with the word
    // `extension`, so a key equal to a property name such as `created` can't be mistaken for that
    // property.
    if (auto ok = write_extension_lines(out, inner, "extension", meta.extensions); !ok) return ok;
    return write_block_end_line(out, depth);
}

WriteResult emit_plural_block(io::BufferedOutput& out, std::uint64_t depth, const UnitPlural& plural) {
    const std::uint64_t inner = depth + 1;
    if (auto ok = write_block_header_line(out, depth, "plural", std::nullopt); !ok) return ok;
    // The variant is not optional and is written even when it is empty.
    if (auto ok = write_string_property_line(out, inner, "variant", plural.variant); !ok) return ok;
    if (auto ok = write_optional_integer(out, inner, "count", plural.count); !ok) return ok;
    // The category goes out as a bare name, not a quoted string.
    if (plural.category) {
        if (auto ok = write_raw_property_line(out, inner, "category", plural_category_name(*plural.category)); !ok) {
            return ok;
        }
    }
    if (auto ok = write_extension_lines(out, inner, "extension", plural.extensions); !ok) return ok;
    return write_block_end_line(out, depth);
}

// The property name carries the part's kind, and the lines keep the list's order. Names may repeat
// within the block, so order is what holds the segment together.
WriteResult emit_parts_block(io::BufferedOutput& out, std::uint64_t depth, std::string_view key,
                             std::span<const SegmentPart> parts) {
    if (auto ok = write_block_header_line(out, depth, key, std::nullopt); !ok) return ok;
    for (const SegmentPart& part : parts) {
        // A part whose kind is not `Text` is written as `code`. A new kind would fall into that
        // branch too unless it is given its own name here.
        const std::string_view name = part.kind == SegmentPartKind::Text ? "text" : "code";
        if (auto ok = write_string_property_line(out, depth + 1, name, part.value); !ok) return ok;
    }
    return write_block_end_line(out, depth);
}

WriteResult emit_comment_block(io::BufferedOutput& out, std::uint64_t depth, const UnitComment& comment) {
    const std::uint64_t inner = depth + 1;
    if (auto ok = write_block_header_line(out, depth, "comment", std::nullopt); !ok) return ok;
    if (auto ok = write_string_property_line(out, inner, "context", comment.context); !ok) return ok;
    if (auto ok = write_optional_string(out, inner, "timestamp", comment.timestamp); !ok) return ok;
    // Tests whether the optional holds an origin, not whether the origin has content. An origin
    // with no fields set still gives an `origin` header and its closing brace, which keeps it
    // distinct from no origin.
    if (const auto& origin = comment.origin) {
        // The origin is a block inside the comment: for a comment at depth 2, its header sits at
        // depth 3 and its fields at depth 4.
        const std::uint64_t origin_inner = inner + 1;
        if (auto ok = write_block_header_line(out, inner, "origin", std::nullopt); !ok) return ok;
        if (auto ok = write_optional_string(out, origin_inner, "system", origin->system); !ok) return ok;
        if (auto ok = write_optional_string(out, origin_inner, "project", origin->project); !ok) return ok;
        if (auto ok = write_optional_string(out, origin_inner, "creator_id", origin->creator_id); !ok) return ok;
        if (auto ok = write_extension_lines(out, origin_inner, "extension", origin->extensions); !ok) return ok;
        if (auto ok = write_block_end_line(out, inner); !ok) return ok;
    }
    // Written after the origin block has closed, at the comment's own inner depth.
    if (auto ok = write_optional_string(out, inner, "context_key", comment.context_key); !ok) return ok;
    if (auto ok = write_extension_lines(out, inner, "extension", comment.extensions); !ok) return ok;
    return write_block_end_line(out, depth);
}

// The depth is fixed because a context belongs directly to a unit. The same writer serves both
// neighbours, and only `key` tells them apart.
WriteResult emit_context_block(io::BufferedOutput& out, std::string_view key, const UnitContext& context) {
    if (auto ok = write_block_header_line(out, 1, key, std::nullopt); !ok) return ok;
    if (auto ok = write_optional_string(out, 2, "unit_id", context.unit_id); !ok) return ok;
    if (auto ok = write_optional_string(out, 2, "source", context.source); !ok) return ok;
    if (auto ok = write_optional_string(out, 2, "target", context.target); !ok) return ok;
    if (auto ok = write_extension_lines(out, 2, "extension", context.extensions); !ok) return ok;
    return write_block_end_line(out, 1);
}

// The key in the header is passed on its own, next to the tag. The callers here pass `tag.key`,
// while `tag.id` is a separate property inside the block.
WriteResult emit_tag_block(io::BufferedOutput& out, std::uint64_t depth, std::string_view name,
                           std::string_view key, const InlineTag& tag) {
    const std::uint64_t inner = depth + 1;
    if (auto ok = write_block_header_line(out, depth, name, key); !ok) return ok;
    if (auto ok = write_string_property_line(out, inner, "id", tag.id); !ok) return ok;
    if (auto ok = write_raw_property_line(out, inner, "type", tag_kind_name(tag.type)); !ok) return ok;
    if (auto ok = write_extension_lines(out, inner, "attribute", tag.attributes); !ok) return ok;
    // These three fields are plain values rather than optionals, so empty or zero stands for "not
    // set" and is left out. A negative position or order differs from zero and is written.
    if (!tag.attribute_data.empty()) {
        if (auto ok = write_string_property_line(out, inner, "attribute_data", tag.attribute_data); !ok) return ok;
    }
    if (tag.position != 0) {
        if (auto ok = write_integer_property_line(out, inner, "position", tag.position); !ok) return ok;
    }
    if (tag.order != 0) {
        if (auto ok = write_integer_property_line(out, inner, "order", tag.order); !ok) return ok;
    }
    // Here an empty but present string is kept, unlike `attribute_data` above.
    if (auto ok = write_optional_string(out, inner, "pair_id", tag.pair_id); !ok) return ok;
    if (auto ok = write_optional_string(out, inner, "original_name", tag.original_name); !ok) return ok;
    if (auto ok = write_optional_string(out, inner, "original_text", tag.original_text); !ok) return ok;
    return write_block_end_line(out, depth);
}

WriteResult emit_unit_tags_block(io::BufferedOutput& out, const UnitTags& tags) {
    if (auto ok = write_block_header_line(out, 1, "tags", std::nullopt); !ok) return ok;
    // Source and target tags share one container and differ only in the header name, `source_tag`
    // or `target_tag`. Tags with empty maps and empty part lists still produce the container's
    // header and brace.
    for (const InlineTag& tag : tags.source_tag_map) {
        if (auto ok = emit_tag_block(out, 2, "source_tag", tag.key, tag); !ok) return ok;
    }
    for (const InlineTag& tag : tags.target_tag_map) {
        if (auto ok = emit_tag_block(out, 2, "target_tag", tag.key, tag); !ok) return ok;
    }
    if (!tags.source_parts.empty()) {
        if (auto ok = emit_parts_block(out, 2, "source_parts", tags.source_parts); !ok) return ok;
    }
    if (!tags.target_parts.empty()) {
        if (auto ok = emit_parts_block(out, 2, "target_parts", tags.target_parts); !ok) return ok;
    }
    return write_block_end_line(out, 1);
}

// Sits one level deeper than the unit's container, because a target block is itself at depth 1:
// its tags are at depth 3 and their properties at depth 4. A target has a single tag map and a
// single part list, so the names carry no source or target prefix.
WriteResult emit_target_tags_block(io::BufferedOutput& out, const TargetTagSet& tags) {
    if (auto ok = write_block_header_line(out, 2, "tags", std::nullopt); !ok) return ok;
    for (const InlineTag& tag : tags.tag_map) {
        if (auto ok = emit_tag_block(out, 3, "tag", tag.key, tag); !ok) return ok;
    }
    if (!tags.parts.empty()) {
        if (auto ok = emit_parts_block(out, 3, "parts", tags.parts); !ok) return ok;
    }
    return write_block_end_line(out, 2);
}

}  // namespace zarno::writer
