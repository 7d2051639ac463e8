/*
 * Reads a comment block, and the origin block nested in it, into a UnitComment. Both decoders run
 * the same loop: take the next item, return at the closing brace, otherwise look the name up in
 * the block's table and pass the entry to the decoder for that field. The first error ends the
 * loop and goes to the caller, and the partly filled record is dropped. The origin is read from
 * the same LineReader one level deeper, so the comment's loop resumes after the origin's closing
 * brace.
 */
#include "parser/comment_block.hpp"

#include <utility>

#include "parser/block_fields.hpp"
#include "parser/map_line.hpp"

namespace zarno::parser {
namespace {

enum class CommentField : std::uint8_t { context, timestamp, origin, context_key, extension };

constexpr std::array<std::pair<std::string_view, CommentField>, 5> kCommentFields = {{
    {"context", CommentField::context},
    {"timestamp", CommentField::timestamp},
    {"origin", CommentField::origin},
    {"context_key", CommentField::context_key},
    {"extension", CommentField::extension},
}};

enum class OriginField : std::uint8_t { system, project, creator_id, extension };

constexpr std::array<std::pair<std::string_view, OriginField>, 4> kOriginFields = {{
    {"system", OriginField::system},
    {"project", OriginField::project},
    {"creator_id", OriginField::creator_id},
    {"extension", OriginField::extension},
}};

// The origin has its own field names and extension keys, apart from the
// comment's.
ParseResult<CommentOrigin> decode_origin_block(LineReader& reader, std::uint64_t depth) {
    CommentOrigin origin;
    SeenNames seen;
    SeenNames extension_keys;
    for (;;) {
        auto item = expect_block_end(reader, depth, "origin");
        if (!item) return std::unexpected(std::move(item.error()));
        // None of the origin's fields is required, so an empty block is accepted and yields an
        // origin without values.
        if (item->at_end()) return origin;
        DocumentEntry& entry = *item->entry;
        const auto field = find_field(kOriginFields, entry.name);
        if (!field) return std::unexpected(unknown_field_error(entry, "origin"));
        // The cases below may move the entry away, so its name has to be looked up before the
        // switch and the entry left alone after it.
        ParseResult<void> done;
        switch (*field) {
            case OriginField::system:
                done = decode_optional_string_field(std::move(entry), seen, origin.system);
                break;
            case OriginField::project:
                done = decode_optional_string_field(std::move(entry), seen, origin.project);
                break;
            case OriginField::creator_id:
                done = decode_optional_string_field(std::move(entry), seen, origin.creator_id);
                break;
            case OriginField::extension:
                done = decode_map_line(std::move(entry), origin.extensions, extension_keys);
                break;
        }
        if (!done) return std::unexpected(std::move(done.error()));
    }
}

// The repeat and form checks run before anything is read from the block's body, so a second origin
// is refused at its opening line. With the comment's items at depth 2, the origin's are read at
// depth 3. The comment receives the origin once the whole block has decoded; even an empty one
// makes comment.origin present.
ParseResult<void> decode_origin_item(LineReader& reader, std::uint64_t depth, const DocumentEntry& entry,
                                     SeenNames& seen, UnitComment& comment) {
    if (auto fresh = check_duplicate_field(seen, entry); !fresh) return fresh;
    if (auto block = expect_block(entry); !block) return block;
    auto origin = decode_origin_block(reader, depth + 1);
    if (!origin) return std::unexpected(std::move(origin.error()));
    comment.origin = std::move(*origin);
    return {};
}

}  // namespace

ParseResult<UnitComment> decode_comment_block(LineReader& reader, std::uint64_t depth) {
    UnitComment comment;
    SeenNames seen;
    SeenNames extension_keys;
    for (;;) {
        auto item = expect_block_end(reader, depth, "comment");
        if (!item) return std::unexpected(std::move(item.error()));
        if (item->at_end()) {
            // Asks whether the line occurred, not whether the text is empty, because an empty
            // comment text is valid. This can be decided at the closing brace and no earlier, as
            // the fields may come in any order.
            if (!seen.contains("context")) {
                return std::unexpected(missing_field_error(item->closing_brace, "comment", "context"));
            }
            return comment;
        }
        DocumentEntry& entry = *item->entry;
        const auto field = find_field(kCommentFields, entry.name);
        if (!field) return std::unexpected(unknown_field_error(entry, "comment"));
        ParseResult<void> done;
        switch (*field) {
            case CommentField::context:
                done = decode_string_field(std::move(entry), seen, comment.context);
                break;
            case CommentField::timestamp:
                done = decode_optional_string_field(std::move(entry), seen, comment.timestamp);
                break;
            case CommentField::context_key:
                done = decode_optional_string_field(std::move(entry), seen, comment.context_key);
                break;
            case CommentField::origin:
                done = decode_origin_item(reader, depth, entry, seen, comment);
                break;
            case CommentField::extension:
                // Does not go through `seen`, so a comment can have several extension lines; their
                // keys are tracked in a set of their own, where a key named "context" cannot clash
                // with the field.
                done = decode_map_line(std::move(entry), comment.extensions, extension_keys);
                break;
        }
        if (!done) return std::unexpected(std::move(done.error()));
    }
}

}  // namespace zarno::parser
