/*
 * Decodes one name and value line of a block into a string or integer field, and builds the errors
 * for missing fields and invalid values. The four public decoders hand their entry to one of two
 * helpers, which check for repeats, demand the property form and convert the value. The caller
 * owns the set of seen names and must pass the same one for the whole block. A field is assigned
 * after its value has decoded, so a failure leaves it as it was.
 */
#include "parser/block_fields.hpp"

#include <utility>

#include "text/quoted_form.hpp"

namespace zarno::parser {
namespace {

// Duplicate rule, property form and quoted string, in this order.
ParseResult<std::string> string_value(DocumentEntry entry, SeenNames& seen) {
    // Comes first so that a repeated line is reported as a repeat even when its form is wrong too.
    if (auto fresh = check_duplicate_field(seen, entry); !fresh) return std::unexpected(std::move(fresh.error()));
    // The span and name are copied now because the entry is moved away below, while the conversion
    // still needs both.
    const SourceSpan span = entry.span;
    std::string name = entry.name;
    auto value = expect_property(std::move(entry));
    if (!value) return std::unexpected(std::move(value.error()));
    return expect_quoted_string(std::move(*value), span, name);
}

ParseResult<std::int64_t> integer_value(DocumentEntry entry, SeenNames& seen) {
    if (auto fresh = check_duplicate_field(seen, entry); !fresh) return std::unexpected(std::move(fresh.error()));
    const SourceSpan span = entry.span;
    std::string name = entry.name;
    auto value = expect_property(std::move(entry));
    if (!value) return std::unexpected(std::move(value.error()));
    return expect_integer(*value, span, name);
}

}  // namespace

ParseResult<void> decode_optional_string_field(DocumentEntry entry, SeenNames& seen,
                                               std::optional<std::string>& field) {
    auto text = string_value(std::move(entry), seen);
    if (!text) return std::unexpected(std::move(text.error()));
    // The assignment makes the optional present whatever the text, so a quoted empty string ends
    // up as a present "", distinct from an absent field.
    field = std::move(*text);
    return {};
}

ParseResult<void> decode_optional_integer_field(DocumentEntry entry, SeenNames& seen,
                                                std::optional<std::int64_t>& field) {
    auto value = integer_value(std::move(entry), seen);
    if (!value) return std::unexpected(std::move(value.error()));
    field = *value;
    return {};
}

// An empty text looks the same as an untouched field afterwards. A caller that must tell them
// apart has to ask `seen` for the name, as decode_comment_block does for `context`.
ParseResult<void> decode_string_field(DocumentEntry entry, SeenNames& seen, std::string& field) {
    auto text = string_value(std::move(entry), seen);
    if (!text) return std::unexpected(std::move(text.error()));
    field = std::move(*text);
    return {};
}

ParseResult<void> decode_integer_field(DocumentEntry entry, SeenNames& seen, std::int64_t& field) {
    auto value = integer_value(std::move(entry), seen);
    if (!value) return std::unexpected(std::move(value.error()));
    field = *value;
    return {};
}

DocumentParseError missing_field_error(const SourceSpan& closing_brace, std::string_view block,
                                       std::string_view field) {
    std::string message(block);
    message += " block is missing required field ";
    append_quoted_form(message, field);
    return make_parse_error(ParseErrorKind::missing_field, std::move(message), closing_brace);
}

DocumentParseError invalid_value_error(const SourceSpan& span, std::string_view label,
                                       std::string_view name) {
    std::string message = "invalid ";
    message += label;
    message += " value ";
    append_quoted_form(message, name);
    return make_parse_error(ParseErrorKind::invalid_value, std::move(message), span);
}

}  // namespace zarno::parser
