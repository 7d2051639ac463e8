#pragma once
// What an interchange function reads (TMX 1.4 or XLIFF) and how much of each
// unit a reader keeps (everything, the text alone, or text and status).

#include <cstdint>
#include <string_view>

#include "io/interchange_error.hpp"

namespace zarno::interchange {

enum class InterchangeFormat : std::uint8_t {
    Tmx = 0,
    Xliff = 1,
};

enum class InterchangeMode : std::uint8_t {
    Full = 0,        // everything, with semantic data from any attribute or element the plain fields miss
    Text = 1,        // texts only: no status, semantic data only from markup inside the texts
    TextStatus = 2,  // texts and status
};

// "tmx" or "xliff", as the "input_format" header extension shows it.
constexpr std::string_view format_name(InterchangeFormat format) noexcept {
    return format == InterchangeFormat::Tmx ? "tmx" : "xliff";
}

// Exact and case-sensitive: "tmx", "xliff". Otherwise the message
// "format_name must be 'tmx' or 'xliff', got {}" with the text in quoted
// form, whichever argument held it.
io::InterchangeResult<InterchangeFormat> parse_interchange_format(std::string_view text);
// "full", "text", "text_status"; otherwise "mode must be 'full', 'text', or
// 'text_status', got {}".
io::InterchangeResult<InterchangeMode> parse_interchange_mode(std::string_view text);

}  // namespace zarno::interchange
