/*
 * Turns a character that XML 1.0 forbids into an error that names it by code point. The text
 * checks scan for a fault and, on finding one, pass it to refused(), which joins label, wording,
 * code point and tail into the message. Text without a fault, the empty string included, yields an
 * empty success result.
 */
#include "interchange/xml_char_checks.hpp"

#include "text/xml_char_rule.hpp"

namespace zarno::interchange {
namespace {

// Returns std::unexpected so that the checks can hand it straight back as their failed result.
// Label "Note" and U+0001 give "Note contains character U+0001" before the tail.
std::unexpected<io::InterchangeError> refused(std::string_view label, std::string_view middle, char32_t code_point,
                                              std::string_view tail) {
    std::string text(label);
    text += middle;
    text += text::code_point_label(code_point);
    text += tail;
    return io::fail_message(std::move(text));
}

constexpr std::string_view kNotPermitted = ", which is not permitted in XML 1.0";

}  // namespace

io::InterchangeResult<void> check_xml_chars(std::string_view valid_utf8, std::string_view label) {
    if (const auto fault = text::find_non_xml_char(valid_utf8)) {
        return refused(label, " contains character ", fault->code_point, kNotPermitted);
    }
    return {};
}

io::InterchangeError refused_xml_char(std::string_view label, char32_t code_point) {
    // Unwraps the error, as the caller has already found the character and needs no result to
    // test.
    return refused(label, " contains character ", code_point, kNotPermitted).error();
}

io::InterchangeResult<void> check_char_reference(char32_t code_point) {
    // The reference is already a number, so the rule is applied to it directly without scanning
    // UTF-8.
    if (!text::is_xml_char(code_point)) {
        return refused("XML character reference", " contains character ", code_point, kNotPermitted);
    }
    return {};
}

io::InterchangeResult<void> check_xml_text(std::string_view valid_utf8, std::string_view label, std::string_view tail) {
    if (const auto fault = text::find_non_xml_char(valid_utf8)) return refused(label, " contains ", fault->code_point, tail);
    return {};
}

}  // namespace zarno::interchange
