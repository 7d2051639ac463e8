/*
 * Reads a context block into a UnitContext, item by item until the closing brace at the given
 * depth. Names are looked up in the block's table; the three text fields share one set of seen
 * names, while extension lines use a separate set for their keys. The first error stops the
 * reading and is returned in place of the record.
 */
#include "parser/context_block.hpp"

#include <utility>

#include "parser/block_fields.hpp"
#include "parser/map_line.hpp"

namespace zarno::parser {
namespace {

enum class ContextField : std::uint8_t { unit_id, source, target, extension };

constexpr std::array<std::pair<std::string_view, ContextField>, 4> kContextFields = {{
    {"unit_id", ContextField::unit_id},
    {"source", ContextField::source},
    {"target", ContextField::target},
    {"extension", ContextField::extension},
}};

}  // namespace

ParseResult<UnitContext> decode_context_block(LineReader& reader, std::uint64_t depth) {
    UnitContext context;
    SeenNames seen;
    SeenNames extension_keys;
    for (;;) {
        auto item = expect_block_end(reader, depth, "context");
        if (!item) return std::unexpected(std::move(item.error()));
        // No field is required here, so an empty block gives a context whose three texts are
        // absent, and the caller still receives a value rather than an error.
        if (item->at_end()) return context;
        DocumentEntry& entry = *item->entry;
        const auto field = find_field(kContextFields, entry.name);
        if (!field) return std::unexpected(unknown_field_error(entry, "context"));
        ParseResult<void> done;
        switch (*field) {
            case ContextField::unit_id:
                done = decode_optional_string_field(std::move(entry), seen, context.unit_id);
                break;
            case ContextField::source:
                done = decode_optional_string_field(std::move(entry), seen, context.source);
                break;
            case ContextField::target:
                done = decode_optional_string_field(std::move(entry), seen, context.target);
                break;
            case ContextField::extension:
                // Extension lines may occur more than once, which is why this case passes the key
                // set instead of `seen`.
                done = decode_map_line(std::move(entry), context.extensions, extension_keys);
                break;
        }
        if (!done) return std::unexpected(std::move(done.error()));
    }
}

}  // namespace zarno::parser
