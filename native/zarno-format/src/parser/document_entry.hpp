#pragma once
// One parsed item line of a native document and its value, as the syntax
// layer hands them to the block decoders.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "parser/parse_error.hpp"

namespace zarno::parser {

enum class ValueKind : std::uint8_t {
    quoted_string,  // "text"
    integer,        // signed 64-bit decimal
    identifier,     // a bare name such as `translated`
    string_array,   // ["a", "b"]
};

struct PropertyValue {
    ValueKind kind = ValueKind::quoted_string;
    std::string text;                // quoted_string and identifier
    std::int64_t integer = 0;        // integer
    std::vector<std::string> items;  // string_array, in order

    static PropertyValue quoted(std::string text) {
        return {ValueKind::quoted_string, std::move(text), 0, {}};
    }
    static PropertyValue of_integer(std::int64_t value) { return {ValueKind::integer, {}, value, {}}; }
    static PropertyValue of_identifier(std::string name) {
        return {ValueKind::identifier, std::move(name), 0, {}};
    }
    static PropertyValue array(std::vector<std::string> items) {
        return {ValueKind::string_array, {}, 0, std::move(items)};
    }
    bool operator==(const PropertyValue&) const = default;
};

enum class EntryKind : std::uint8_t {
    property,        // name = value
    named_property,  // name "key" = value
    block,           // name {
    named_block,     // name "key" {
};

struct DocumentEntry {
    EntryKind kind = EntryKind::property;
    std::string name;
    std::string key;                     // named kinds only
    std::optional<PropertyValue> value;  // property kinds only
    SourceSpan span;                     // the content of the entry's line
};

}  // namespace zarno::parser
