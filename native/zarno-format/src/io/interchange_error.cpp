/*
 * Builds the text shown for an error according to its kind; XML descriptions get their prefix
 * here.
 */
#include "io/interchange_error.hpp"

namespace zarno::io {

std::string InterchangeError::display_text() const {
    switch (kind()) {
        case Kind::Message: return message_text();
        case Kind::Io: return io_error().text();
        case Kind::Xml: return "invalid XML: " + xml_description();
    }
    return {};
}

}  // namespace zarno::io
