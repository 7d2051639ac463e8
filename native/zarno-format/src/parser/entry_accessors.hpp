#pragma once
// What block decoders ask of an entry: its form, its value's form, whether
// its name was seen before in the block. Each failure names the entry.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "parser/document_entry.hpp"
#include "parser/parse_error.hpp"
#include "hash/text_key_map.hpp"

namespace zarno::parser {

// Names or keys already met in one block or one map; tested for membership only.
// The keys come from the document, so each set hashes under its own random
// keys: crafted keys cannot pile up in one bucket.
using SeenNames = hash::TextKeySet<std::string>;

// The key and value of a named property.
struct KeyedValue {
    std::string key;
    PropertyValue value;
};

// Entry forms: "{name} must be a {form}" (syntax) otherwise.
ParseResult<PropertyValue> expect_property(DocumentEntry entry);
ParseResult<std::string> expect_named_block(DocumentEntry entry);
ParseResult<KeyedValue> expect_named_property(DocumentEntry entry);
ParseResult<void> expect_block(const DocumentEntry& entry);

// Value forms: "{label} requires a {form}" (value_type) otherwise.
ParseResult<std::string> expect_quoted_string(PropertyValue value, const SourceSpan& span,
                                              std::string_view label);
ParseResult<std::int64_t> expect_integer(const PropertyValue& value, const SourceSpan& span,
                                         std::string_view label);
ParseResult<std::string> expect_enum_identifier(PropertyValue value, const SourceSpan& span,
                                                std::string_view label);
ParseResult<std::vector<std::string>> expect_string_array(PropertyValue value, const SourceSpan& span,
                                                          std::string_view label);

// "unknown field or block {name quoted} in {context}".
DocumentParseError unknown_field_error(const DocumentEntry& entry, std::string_view context);
// Adds the entry's name to `seen`; "duplicate field {name quoted}" when it
// was there already.
ParseResult<void> check_duplicate_field(SeenNames& seen, const DocumentEntry& entry);
// "duplicate {label} {key quoted}".
DocumentParseError duplicate_key_error(const SourceSpan& span, std::string_view label,
                                       std::string_view key);

}  // namespace zarno::parser
