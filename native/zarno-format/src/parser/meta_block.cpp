/*
 * Decodes a meta block by pulling items from the shared reader until the closing brace, looking
 * each name up in a table and dispatching to the decoder that fits its value. No field is
 * required, and the first error abandons the partly filled result.
 */
#include "parser/meta_block.hpp"

#include <utility>

#include "parser/block_fields.hpp"
#include "parser/map_line.hpp"
#include "text/quoted_form.hpp"

namespace zarno::parser {
namespace {


enum class MetaField : std::uint8_t {
    usage_count, last_used, first_used, created, updated, max_length, min_length, extension,
};

// The array size must follow the list: with too few rows, the rest would be filled with empty
// names mapped to the first enumerator.
constexpr std::array<std::pair<std::string_view, MetaField>, 8> kMetaFields = {{
    {"usage_count", MetaField::usage_count},
    {"last_used", MetaField::last_used},
    {"first_used", MetaField::first_used},
    {"created", MetaField::created},
    {"updated", MetaField::updated},
    {"max_length", MetaField::max_length},
    {"min_length", MetaField::min_length},
    {"extension", MetaField::extension},
}};

// This block's own wording, without "or block".
DocumentParseError unknown_meta_field(const DocumentEntry& entry) {
    std::string message = "unknown field ";
    append_quoted_form(message, entry.name);
    message += " in meta";
    return make_parse_error(ParseErrorKind::unknown_field, std::move(message), entry.span);
}

// Extension lines get `extension_keys` instead of `seen`, so they may repeat with different keys,
// and a key spelled like a field, such as "created", does not clash with that field.
ParseResult<void> decode_meta_item(MetaField field, DocumentEntry entry, UnitMeta& meta, SeenNames& seen,
                                   SeenNames& extension_keys) {
    switch (field) {
        case MetaField::usage_count:
            return decode_optional_integer_field(std::move(entry), seen, meta.usage_count);
        case MetaField::max_length:
            return decode_optional_integer_field(std::move(entry), seen, meta.max_length);
        case MetaField::min_length:
            return decode_optional_integer_field(std::move(entry), seen, meta.min_length);
        case MetaField::last_used:
            return decode_optional_string_field(std::move(entry), seen, meta.last_used);
        case MetaField::first_used:
            return decode_optional_string_field(std::move(entry), seen, meta.first_used);
        case MetaField::created:
            return decode_optional_string_field(std::move(entry), seen, meta.created);
        case MetaField::updated:
            return decode_optional_string_field(std::move(entry), seen, meta.updated);
        case MetaField::extension:
            return decode_map_line(std::move(entry), meta.extensions, extension_keys);
    }
    // Every enumerator returns above; this line only covers a value outside the enumeration.
    return {};
}

}  // namespace

ParseResult<UnitMeta> decode_meta_block(LineReader& reader, std::uint64_t depth) {
    UnitMeta meta;
    SeenNames seen;
    SeenNames extension_keys;
    for (;;) {
        auto item = expect_block_end(reader, depth, "meta");
        if (!item) return std::unexpected(std::move(item.error()));
        if (item->at_end()) return meta;
        DocumentEntry& entry = *item->entry;
        // The lookup and the unknown-field error both read `entry.name`, so they must come before
        // `entry` is moved into the item decoder.
        const auto field = find_field(kMetaFields, entry.name);
        if (!field) return std::unexpected(unknown_meta_field(entry));
        auto done = decode_meta_item(*field, std::move(entry), meta, seen, extension_keys);
        if (!done) return std::unexpected(std::move(done.error()));
    }
}

}  // namespace zarno::parser
