/*
 * Decodes the items of the `document` block into a DocumentHeader, taking one item per loop turn
 * until the closing brace. A constant table maps each field name to a pointer to member, and the
 * type of that member decides which value form the line must carry. Extension lines bypass the
 * table and go to the header's map with a set of seen keys of their own. The first error ends the
 * decoding, and the partly filled header is dropped.
 */
#include "parser/document_block.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "parser/entry_accessors.hpp"
#include "parser/map_line.hpp"
#include "text/quoted_form.hpp"

namespace zarno::parser {
namespace {

// Where a field of the block lands in the header.
using TextField = std::string DocumentHeader::*;
using OptionalField = std::optional<std::string> DocumentHeader::*;
using ListField = std::vector<std::string> DocumentHeader::*;

// One row of the table. The alternative held by `target` picks both the accepted value form and
// the way it is stored, so a row needs no separate type tag.
struct Field {
    std::string_view name;
    std::variant<TextField, OptionalField, ListField> target;
};

// The count is written out, so a new field needs a row and a larger count. Too many rows fail to
// compile, but a count above the rows leaves an entry with an empty name and a null member
// pointer.
constexpr std::array<Field, 9> kFields = {{
    {"source_locale", &DocumentHeader::source_locale},
    {"target_locale", &DocumentHeader::target_locale},
    {"target_locales", &DocumentHeader::target_locales},
    {"format_version", &DocumentHeader::format_version},
    {"export_origin", &DocumentHeader::export_origin},
    {"export_timestamp", &DocumentHeader::export_timestamp},
    {"source_language", &DocumentHeader::source_language},
    {"target_language", &DocumentHeader::target_language},
    {"target_languages", &DocumentHeader::target_languages},
}};

const Field* find_field(std::string_view name) noexcept {
    for (const Field& field : kFields) {
        if (field.name == name) return &field;
    }
    return nullptr;
}

ParseResult<void> decode_field(const Field& field, DocumentEntry entry, DocumentHeader& header) {
    // Copied first, because the entry is moved away on the next line and the value errors below
    // still need its place.
    const SourceSpan span = entry.span;
    auto value = expect_property(std::move(entry));
    if (!value) return std::unexpected(std::move(value.error()));
    // Lists are settled first since they alone take an array. The plain and optional targets both
    // take a quoted string and differ only in how it is stored.
    if (const auto* list = std::get_if<ListField>(&field.target)) {
        auto items = expect_string_array(std::move(*value), span, field.name);
        if (!items) return std::unexpected(std::move(items.error()));
        header.*(*list) = std::move(*items);
        return {};
    }
    auto text = expect_quoted_string(std::move(*value), span, field.name);
    if (!text) return std::unexpected(std::move(text.error()));
    if (const auto* plain = std::get_if<TextField>(&field.target)) {
        header.*(*plain) = std::move(*text);
    } else {
        // With the other two alternatives ruled out, this `get` cannot throw.
        header.*std::get<OptionalField>(field.target) = std::move(*text);
    }
    return {};
}

}  // namespace

ParseResult<DocumentHeader> decode_document_block(LineReader& reader) {
    DocumentHeader header;
    SeenNames seen_fields;
    SeenNames extension_keys;
    for (;;) {
        auto item = expect_block_end(reader, 1, "document");
        if (!item) return std::unexpected(std::move(item.error()));
        if (item->at_end()) {
            // Fields come in any order, so a missing one shows only at the closing brace. The test
            // is on the name having been seen, not on the text: `source_locale = ""` passes it.
            if (!seen_fields.contains("source_locale")) {
                std::string message = "document block is missing required field ";
                append_quoted_form(message, "source_locale");
                return std::unexpected(make_parse_error(ParseErrorKind::missing_field, std::move(message),
                                                        item->closing_brace));
            }
            return header;
        }
        DocumentEntry& entry = *item->entry;
        // Taken before the table lookup and the field check because the name may repeat from line
        // to line; `extension_keys` lives across the loop for that reason.
        if (entry.name == "extension") {
            auto added = decode_map_line(std::move(entry), header.extensions, extension_keys);
            if (!added) return std::unexpected(std::move(added.error()));
            continue;
        }
        const Field* field = find_field(entry.name);
        if (field == nullptr) return std::unexpected(unknown_field_error(entry, "document"));
        // Comes after the lookup, so a repeated unknown name is reported as unknown, and before
        // the decoding, which moves the entry away.
        auto fresh = check_duplicate_field(seen_fields, entry);
        if (!fresh) return std::unexpected(std::move(fresh.error()));
        auto decoded = decode_field(*field, std::move(entry), header);
        if (!decoded) return std::unexpected(std::move(decoded.error()));
    }
}

}  // namespace zarno::parser
