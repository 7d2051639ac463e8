/*
 * Joins a message and a decimal position: "bad name" and 17 give "bad name at byte 17".
 */
#include "xml/xml_error.hpp"

namespace zarno::xml {

XmlError xml_error_at(std::string_view what, std::uint64_t position) {
    std::string text(what);
    text += " at byte ";
    text += std::to_string(position);
    return XmlError{std::move(text)};
}

}  // namespace zarno::xml
