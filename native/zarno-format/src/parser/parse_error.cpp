/*
 * Builds parse errors and renders them as text.
 */
#include "parser/parse_error.hpp"

#include <utility>

namespace zarno::parser {

std::string DocumentParseError::display_text() const {
    std::string text;
    // The fixed wording takes 6 + 9 + 9 + 2 = 26 bytes, which leaves 22 for the digits of line and
    // column.
    text.reserve(message.size() + 48);
    text += error_code(kind);
    text += " at line ";
    text += std::to_string(span.start.line);
    text += ", column ";
    text += std::to_string(span.start.column);
    text += ": ";
    text += message;
    return text;
}

DocumentParseError make_parse_error(ParseErrorKind kind, std::string message, SourceSpan span) {
    return DocumentParseError{std::move(message), kind, span, std::nullopt};
}

DocumentParseError registry_error_to_parse_error(const SourceSpan& span, io::IoError error) {
    // Taken before `error` is moved into the result.
    std::string text = error.text();
    return DocumentParseError{std::move(text), ParseErrorKind::io, span, std::move(error)};
}

}  // namespace zarno::parser
