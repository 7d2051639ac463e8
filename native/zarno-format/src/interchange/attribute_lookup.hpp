#pragma once
// Attribute values by local name, as the interchange readers look them up:
// the first attribute whose name after its first ":" (the whole name without
// one) equals the given name byte for byte, so "xml:lang" answers to "lang".

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "interchange/retained_element.hpp"
#include "io/interchange_error.hpp"
#include "xml/xml_encoding.hpp"
#include "xml/xml_tokenizer.hpp"

namespace zarno::interchange {

// Over a start or empty-element tag: the value decoded with the document's
// decoder, references resolved and checked with the label "XML attribute
// value"; absent when no attribute matches. A malformed attribute list or
// an undecodable or unresolvable value is an XML error.
io::InterchangeResult<std::optional<std::string>> find_attribute_value(const xml::Event& tag,
                                                                       std::string_view local_name,
                                                                       const xml::TextDecoder& decoder);

// The same over an element the reader has kept, whose attributes were decoded
// and checked when its tag was read: it cannot fail.
std::optional<std::string_view> attribute_by_local_name(const RetainedElement& element,
                                                       std::string_view local_name) noexcept;
// The position of that attribute among the element's.
std::optional<std::size_t> attribute_position_by_local_name(const RetainedElement& element,
                                                            std::string_view local_name) noexcept;

// has_unlisted_attributes over a kept element: an attribute other than a
// namespace declaration whose name after its last ":" is not listed. Its
// attribute list parsed when it was kept, so nothing here can fail.
bool has_unlisted_attributes(const RetainedElement& element, std::span<const std::string_view> allowed_local_names) noexcept;

}  // namespace zarno::interchange
