#pragma once
// Decoding steps shared by the blocks inside a unit: optional string and
// integer fields with the block's duplicate rule, and the messages for a
// missing required field and an unknown enumeration name.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "parser/document_entry.hpp"
#include "parser/entry_accessors.hpp"
#include "parser/parse_error.hpp"

namespace zarno::parser {

// Records the entry's name in `seen` (a repeat is refused before the line's
// form is looked at), then requires a property with a quoted string and
// stores the text.
ParseResult<void> decode_optional_string_field(DocumentEntry entry, SeenNames& seen,
                                               std::optional<std::string>& field);
// The same for a decimal integer.
ParseResult<void> decode_optional_integer_field(DocumentEntry entry, SeenNames& seen,
                                                std::optional<std::int64_t>& field);
// The same for a field that is never absent (a required text, or one whose
// default stands for none).
ParseResult<void> decode_string_field(DocumentEntry entry, SeenNames& seen, std::string& field);
ParseResult<void> decode_integer_field(DocumentEntry entry, SeenNames& seen, std::int64_t& field);

// The field a block's table gives for a name, compared whole and byte for
// byte; none for a name the block does not know.
template <class Field, std::size_t N>
std::optional<Field> find_field(const std::array<std::pair<std::string_view, Field>, N>& table,
                                std::string_view name) noexcept {
    for (const auto& [known, field] : table) {
        if (known == name) return field;
    }
    return std::nullopt;
}

// "{block} block is missing required field {field quoted}" at the closing brace.
DocumentParseError missing_field_error(const SourceSpan& closing_brace, std::string_view block,
                                       std::string_view field);
// "invalid {label} value {name quoted}".
DocumentParseError invalid_value_error(const SourceSpan& span, std::string_view label,
                                       std::string_view name);

}  // namespace zarno::parser
