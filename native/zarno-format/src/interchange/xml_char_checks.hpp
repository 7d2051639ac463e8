#pragma once
// The XML 1.0 character rule in the wordings its callers use, all on the one
// scanner of text/xml_char_rule.hpp: nothing is allocated unless a message
// is built, and only the first offending character is named.

#include <string_view>

#include "io/interchange_error.hpp"

namespace zarno::interchange {

// "{label} contains character U+{:04X}, which is not permitted in XML 1.0":
// every check of the interchange reader and writers.
io::InterchangeResult<void> check_xml_chars(std::string_view valid_utf8, std::string_view label);

// The message of check_xml_chars for a character already found (by
// TextDecoder::decode_checked, which decodes and checks in one pass).
io::InterchangeError refused_xml_char(std::string_view label, char32_t code_point);

// The same rule and message for the value of a numeric character reference,
// labelled "XML character reference".
io::InterchangeResult<void> check_char_reference(char32_t code_point);

// "{label} contains U+{:04X}" followed by `tail`: the PO carriage passes
// kShortXmlTextTail, the conversion from PO kNotPermittedXmlTextTail.
inline constexpr std::string_view kShortXmlTextTail = "";
inline constexpr std::string_view kNotPermittedXmlTextTail = ", which is not permitted in XML 1.0";
io::InterchangeResult<void> check_xml_text(std::string_view valid_utf8, std::string_view label, std::string_view tail);

}  // namespace zarno::interchange
