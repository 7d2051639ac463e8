/*
 * Turns a caller's format and mode words into their enum values: each parser hands its own
 * constant word table and the opening of its error message to the shared parse_selector.
 */
#include "interchange/interchange_selectors.hpp"

#include "interchange/selector_parse.hpp"

namespace zarno::interchange {
namespace {

// A word added here must also go into the error message below, which spells out the accepted words
// by hand, and into format_name.
constexpr SelectorWord<InterchangeFormat> kFormats[] = {
    {"tmx", InterchangeFormat::Tmx},
    {"xliff", InterchangeFormat::Xliff},
};

constexpr SelectorWord<InterchangeMode> kModes[] = {
    {"full", InterchangeMode::Full},
    {"text", InterchangeMode::Text},
    {"text_status", InterchangeMode::TextStatus},
};

}  // namespace

io::InterchangeResult<InterchangeFormat> parse_interchange_format(std::string_view text) {
    return parse_selector<InterchangeFormat>(kFormats, text, "format_name must be 'tmx' or 'xliff', got ");
}

io::InterchangeResult<InterchangeMode> parse_interchange_mode(std::string_view text) {
    return parse_selector<InterchangeMode>(kModes, text, "mode must be 'full', 'text', or 'text_status', got ");
}

}  // namespace zarno::interchange
