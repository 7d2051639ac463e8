#pragma once
// The gettext vocabulary that XLIFF and TMX share: the x-po-* properties
// that carry a PO document's header and entries through interchange files,
// and the keys under which the readers keep them.

#include <string_view>

#include "interchange/retained_element.hpp"
#include "model/reader_header.hpp"

namespace zarno::interchange {

// The gettext header properties of an XLIFF header element, into the reader
// header's extensions: every prop element of the subtree (by the name after
// its last ":") whose first "prop-type" attribute is x-po-header-flags,
// x-po-metadata-json, x-po-header-previous, x-po-header-extracted-comments or
// x-po-header-translator-comments gives po_header_flags, po_metadata_json,
// po_header_previous, po_header_extracted_comments or
// po_header_translator_comments its flattened text; a later one replaces an
// earlier one.
void header_property_key(const RetainedElement& element, ExtensionMap& header_extensions);

// The restype of the unit that carries a PO header entry: exactly
// "x-gettext-domain-header", byte for byte.
inline constexpr std::string_view kGettextDomainHeader = "x-gettext-domain-header";
constexpr bool is_gettext_domain_header(std::string_view text) noexcept { return text == kGettextDomainHeader; }

}  // namespace zarno::interchange
