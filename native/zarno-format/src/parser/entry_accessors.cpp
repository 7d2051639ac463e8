/*
 * Checks parsed entries against what a block decoder expects and moves the wanted part out. A
 * decoder first settles the form of the entry, which yields a PropertyValue or a key, and then the
 * form of the value. The two stages fail with different error kinds, syntax for the entry and
 * value_type for the value. Nothing is converted between forms: a mismatch is an error carrying
 * the span of the line.
 */
#include "parser/entry_accessors.hpp"

#include <utility>

#include "text/quoted_form.hpp"

namespace zarno::parser {
namespace {

// The name from the document opens the message, so `source_locale {` read as a property gives
// "source_locale must be a property".
DocumentParseError wrong_form(const DocumentEntry& entry, std::string_view form) {
    std::string message = entry.name;
    message += " must be a ";
    message += form;
    return make_parse_error(ParseErrorKind::syntax, std::move(message), entry.span);
}

// The label comes from the caller, because a PropertyValue does not know which name it belonged
// to.
DocumentParseError wrong_value(const SourceSpan& span, std::string_view label, std::string_view form) {
    std::string message(label);
    message += " requires a ";
    message += form;
    return make_parse_error(ParseErrorKind::value_type, std::move(message), span);
}

}  // namespace

ParseResult<PropertyValue> expect_property(DocumentEntry entry) {
    if (entry.kind != EntryKind::property) return std::unexpected(wrong_form(entry, "property"));
    // The dereference rests on the kind: `parse_block_header` sets a value whenever it sets a
    // property kind. An entry built by hand must do the same.
    return std::move(*entry.value);
}

ParseResult<std::string> expect_named_block(DocumentEntry entry) {
    if (entry.kind != EntryKind::named_block) return std::unexpected(wrong_form(entry, "named block"));
    // Only the key is kept, so a caller that needs the span must copy it before the call. An empty
    // key, written `""`, passes.
    return std::move(entry.key);
}

ParseResult<KeyedValue> expect_named_property(DocumentEntry entry) {
    if (entry.kind != EntryKind::named_property) {
        return std::unexpected(wrong_form(entry, "named property"));
    }
    return KeyedValue{std::move(entry.key), std::move(*entry.value)};
}

// Takes the entry by reference, unlike its siblings, because a plain block has nothing to move
// out.
ParseResult<void> expect_block(const DocumentEntry& entry) {
    if (entry.kind != EntryKind::block) return std::unexpected(wrong_form(entry, "block"));
    return {};
}

ParseResult<std::string> expect_quoted_string(PropertyValue value, const SourceSpan& span,
                                              std::string_view label) {
    // A bare `en` is lexed as an identifier and refused here; text needs its quotes.
    if (value.kind != ValueKind::quoted_string) {
        return std::unexpected(wrong_value(span, label, "quoted string"));
    }
    return std::move(value.text);
}

ParseResult<std::int64_t> expect_integer(const PropertyValue& value, const SourceSpan& span,
                                         std::string_view label) {
    if (value.kind != ValueKind::integer) return std::unexpected(wrong_value(span, label, "decimal integer"));
    return value.integer;
}

ParseResult<std::string> expect_enum_identifier(PropertyValue value, const SourceSpan& span,
                                                std::string_view label) {
    // The reverse holds here: `translated` passes and `"translated"` does not. Whether the name is
    // a known one is left to the caller.
    if (value.kind != ValueKind::identifier) {
        return std::unexpected(wrong_value(span, label, "enum identifier"));
    }
    return std::move(value.text);
}

ParseResult<std::vector<std::string>> expect_string_array(PropertyValue value, const SourceSpan& span,
                                                          std::string_view label) {
    // A single quoted string does not stand in for an array of one; it must be written `["a"]`. An
    // empty array passes.
    if (value.kind != ValueKind::string_array) {
        return std::unexpected(wrong_value(span, label, "JSON string array"));
    }
    return std::move(value.items);
}

DocumentParseError unknown_field_error(const DocumentEntry& entry, std::string_view context) {
    std::string message = "unknown field or block ";
    append_quoted_form(message, entry.name);
    message += " in ";
    message += context;
    return make_parse_error(ParseErrorKind::unknown_field, std::move(message), entry.span);
}

ParseResult<void> check_duplicate_field(SeenNames& seen, const DocumentEntry& entry) {
    // One insertion both tests and records the name. The set keeps its own copy, so the entry may
    // be moved afterwards, but not before this call.
    if (!seen.insert(entry.name).second) {
        return std::unexpected(duplicate_key_error(entry.span, "field", entry.name));
    }
    return {};
}

DocumentParseError duplicate_key_error(const SourceSpan& span, std::string_view label,
                                       std::string_view key) {
    std::string message = "duplicate ";
    message += label;
    message += ' ';
    append_quoted_form(message, key);
    return make_parse_error(ParseErrorKind::duplicate, std::move(message), span);
}

}  // namespace zarno::parser
