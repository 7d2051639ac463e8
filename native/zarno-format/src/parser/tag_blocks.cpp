/*
 * Decodes inline tag blocks and the two containers that hold them into model values, taking lines
 * from one shared LineReader. Each public decoder loops on expect_block_end: an entry is matched
 * by name and handed to a helper, and the closing brace ends the loop and returns the result.
 * Helpers that open a nested block read it to its own closing brace before returning, so the outer
 * loop resumes at the next sibling. Sets local to each call record the names and keys met so far,
 * and the first error ends decoding and goes up unchanged.
 */
#include "parser/tag_blocks.hpp"

#include <string>
#include <utility>
#include <vector>

#include "parser/block_fields.hpp"
#include "parser/map_line.hpp"
#include "parser/parts_block.hpp"

namespace zarno::parser {
namespace {

enum class TagField : std::uint8_t {
    id, type, attribute, attribute_data, position, order, pair_id, original_name, original_text,
};

// A new field needs an enumerator, a row here with a larger array count, and a case in
// decode_tag_item. A name without a row is rejected by decode_tag_block as an unknown field.
constexpr std::array<std::pair<std::string_view, TagField>, 9> kTagFields = {{
    {"id", TagField::id},
    {"type", TagField::type},
    {"attribute", TagField::attribute},
    {"attribute_data", TagField::attribute_data},
    {"position", TagField::position},
    {"order", TagField::order},
    {"pair_id", TagField::pair_id},
    {"original_name", TagField::original_name},
    {"original_text", TagField::original_text},
}};

// Fails in stages: a repeated line, a line that is not a property, a value that is not an
// identifier, then an identifier that parse_tag_kind does not know. `tag.type` is written after
// all of them have passed.
ParseResult<void> decode_tag_type(DocumentEntry entry, SeenNames& seen, InlineTag& tag) {
    if (auto fresh = check_duplicate_field(seen, entry); !fresh) return fresh;
    // Copied before the entry is moved away, because both later errors still need the position.
    const SourceSpan span = entry.span;
    auto value = expect_property(std::move(entry));
    if (!value) return std::unexpected(std::move(value.error()));
    auto name = expect_enum_identifier(std::move(*value), span, "type");
    if (!name) return std::unexpected(std::move(name.error()));
    const auto kind = parse_tag_kind(*name);
    if (!kind) return std::unexpected(invalid_value_error(span, "type", *name));
    tag.type = *kind;
    return {};
}

ParseResult<void> decode_tag_item(TagField field, DocumentEntry entry, InlineTag& tag, SeenNames& seen,
                                  SeenNames& attribute_keys) {
    switch (field) {
        case TagField::id: return decode_string_field(std::move(entry), seen, tag.id);
        case TagField::type: return decode_tag_type(std::move(entry), seen, tag);
        // `attribute` lines may repeat, so they bypass `seen` and are tracked by their map keys in
        // `attribute_keys` instead.
        case TagField::attribute: return decode_map_line(std::move(entry), tag.attributes, attribute_keys);
        case TagField::attribute_data: return decode_string_field(std::move(entry), seen, tag.attribute_data);
        case TagField::position: return decode_integer_field(std::move(entry), seen, tag.position);
        case TagField::order: return decode_integer_field(std::move(entry), seen, tag.order);
        case TagField::pair_id: return decode_optional_string_field(std::move(entry), seen, tag.pair_id);
        case TagField::original_name:
            return decode_optional_string_field(std::move(entry), seen, tag.original_name);
        case TagField::original_text:
            return decode_optional_string_field(std::move(entry), seen, tag.original_text);
    }
    // Not reached for a listed enumerator, since each case returns.
    return {};
}

// One named tag block inside a container: the header's key, checked
// against the map's keys so far, then the block itself one level deeper.
ParseResult<void> decode_keyed_tag(LineReader& reader, std::uint64_t depth, DocumentEntry entry,
                                   SeenNames& keys, std::string_view key_label, std::vector<InlineTag>& map) {
    const SourceSpan span = entry.span;
    auto key = expect_named_block(std::move(entry));
    if (!key) return std::unexpected(std::move(key.error()));
    // The key is checked before the body is read, so a repeated key is reported at its header
    // line. The set gets its own copy, which leaves `key` intact for the error and for the move
    // into the tag below.
    if (!keys.insert(*key).second) return std::unexpected(duplicate_key_error(span, key_label, *key));
    // The header stands at `depth` and its items one deeper: a tag in a unit's container at depth
    // 2 has its items read at depth 3.
    auto tag = decode_tag_block(reader, depth + 1);
    if (!tag) return std::unexpected(std::move(tag.error()));
    // decode_tag_block never sees the header, so the key has to be filled in here before the tag
    // is stored.
    tag->key = std::move(*key);
    map.push_back(std::move(*tag));
    return {};
}

// A part list that may stand once in its container.
ParseResult<void> decode_part_list(LineReader& reader, std::uint64_t depth, const DocumentEntry& entry,
                                   SeenNames& seen, std::vector<SegmentPart>& parts) {
    // Checked before the block is read, so a second list cannot overwrite the parts of the first.
    if (auto fresh = check_duplicate_field(seen, entry); !fresh) return fresh;
    if (auto block = expect_block(entry); !block) return block;
    auto decoded = decode_parts_block(reader, depth + 1);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    parts = std::move(*decoded);
    return {};
}

}  // namespace

// Fields may come in any order, since what is required is checked at the closing brace. The two
// sets live as long as this call, so sibling tags may use the same field names and attribute keys.
ParseResult<InlineTag> decode_tag_block(LineReader& reader, std::uint64_t depth) {
    InlineTag tag;
    SeenNames seen;
    SeenNames attribute_keys;
    for (;;) {
        auto item = expect_block_end(reader, depth, "tag");
        if (!item) return std::unexpected(std::move(item.error()));
        if (item->at_end()) {
            // Presence is judged by the names recorded in `seen`, not by the values in `tag`. `id`
            // is tested first, so a block lacking both fields reports `id`, at the position of the
            // closing brace.
            for (const std::string_view required : {"id", "type"}) {
                if (!seen.contains(std::string(required))) {
                    return std::unexpected(missing_field_error(item->closing_brace, "tag", required));
                }
            }
            return tag;
        }
        // Refers into `item`, which lasts for this pass of the loop; the name is looked up before
        // the entry is moved into decode_tag_item.
        DocumentEntry& entry = *item->entry;
        const auto field = find_field(kTagFields, entry.name);
        if (!field) return std::unexpected(unknown_field_error(entry, "tag"));
        auto done = decode_tag_item(*field, std::move(entry), tag, seen, attribute_keys);
        if (!done) return std::unexpected(std::move(done.error()));
    }
}

// Nothing is required here, so a container closed at once returns empty maps and part lists. Tag
// blocks may repeat under different keys, while each part list may stand once.
ParseResult<UnitTags> decode_unit_tags_block(LineReader& reader, std::uint64_t depth) {
    UnitTags tags;
    SeenNames seen;
    // Source and target keys are kept apart, so one key may name both a source tag and a target
    // tag, but not two source tags.
    SeenNames source_keys;
    SeenNames target_keys;
    for (;;) {
        auto item = expect_block_end(reader, depth, "tags");
        if (!item) return std::unexpected(std::move(item.error()));
        if (item->at_end()) return tags;
        DocumentEntry& entry = *item->entry;
        ParseResult<void> done;
        if (entry.name == "source_tag") {
            done = decode_keyed_tag(reader, depth, std::move(entry), source_keys, "source tag key",
                                    tags.source_tag_map);
        } else if (entry.name == "target_tag") {
            done = decode_keyed_tag(reader, depth, std::move(entry), target_keys, "target tag key",
                                    tags.target_tag_map);
        } else if (entry.name == "source_parts") {
            done = decode_part_list(reader, depth, entry, seen, tags.source_parts);
        } else if (entry.name == "target_parts") {
            done = decode_part_list(reader, depth, entry, seen, tags.target_parts);
        } else {
            return std::unexpected(unknown_field_error(entry, "tags"));
        }
        if (!done) return std::unexpected(std::move(done.error()));
    }
}

// Works like decode_unit_tags_block with one side in place of two: a single key set and a single
// part list.
ParseResult<TargetTagSet> decode_target_tags_block(LineReader& reader, std::uint64_t depth) {
    TargetTagSet tags;
    SeenNames seen;
    SeenNames keys;
    for (;;) {
        auto item = expect_block_end(reader, depth, "target tags");
        if (!item) return std::unexpected(std::move(item.error()));
        if (item->at_end()) return tags;
        DocumentEntry& entry = *item->entry;
        ParseResult<void> done;
        if (entry.name == "tag") {
            done = decode_keyed_tag(reader, depth, std::move(entry), keys, "tag key", tags.tag_map);
        } else if (entry.name == "parts") {
            done = decode_part_list(reader, depth, entry, seen, tags.parts);
        } else {
            return std::unexpected(unknown_field_error(entry, "target tags"));
        }
        if (!done) return std::unexpected(std::move(done.error()));
    }
}

}  // namespace zarno::parser
