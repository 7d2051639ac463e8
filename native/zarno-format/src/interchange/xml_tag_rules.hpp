#pragma once
// Rules of the interchange readers over tags, attributes and references:
// validating a whole start tag, telling whether a unit element carries
// attributes beyond the understood ones, the status and property-key name
// helpers, and the reference resolution of the PO fragment readers.

#include <span>
#include <string>
#include <string_view>

#include "io/interchange_error.hpp"
#include "xml/xml_encoding.hpp"
#include "xml/xml_error.hpp"
#include "xml/xml_tokenizer.hpp"

namespace zarno::interchange {

// The XML variant of an error of the tokenizer or of the attribute iteration.
inline io::InterchangeError xml_failure(xml::XmlError error) {
    return io::InterchangeError::xml(std::move(error.description));
}

// Validates a start or empty-element tag with the document's decoder: its
// name, then each attribute in document order (parsed, name decoded and
// checked, value decoded, resolved and checked). The first failure ends it.
io::InterchangeResult<void> decode_element_name(const xml::Event& start_tag, const xml::TextDecoder& decoder);

// True when the tag carries an attribute other than a namespace declaration
// whose local name (after the last ":") is not listed, or an attribute list
// that cannot be parsed.
bool has_unlisted_attributes(const xml::Event& start_tag, std::span<const std::string_view> allowed_local_names);

// "status", or a name that starts with "x-" and ends with "-status" (the two
// may share the hyphen: "x-status"). Case-sensitive.
bool is_status_property_name(std::string_view name) noexcept;

// ASCII capitals to lower case, then every space and hyphen to "_".
std::string normalize_property_key(std::string_view name);

// The text of a reference (`raw_name` stands between "&" and ";"): decoded
// with the document's decoder, then a character reference or one of the five
// predefined entities. "invalid XML character reference: {}" for a name
// that cannot be decoded or a bad number, "unresolved XML entity reference:
// &{};" for any other name.
io::InterchangeResult<std::string> resolve_xml_entity(std::string_view raw_name, const xml::TextDecoder& decoder);

}  // namespace zarno::interchange
