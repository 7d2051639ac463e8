#pragma once
// An error of the XML tokenizer or of the attribute iteration: malformed
// markup, a mismatched end tag, a bad reference, an exhausted event budget,
// a failed read of the source. The description names the byte position where
// there is one; callers carry it as the XML variant of their own error.

#include <cstdint>
#include <string>
#include <string_view>

namespace zarno::xml {

struct XmlError {
    std::string description;
    bool operator==(const XmlError&) const = default;
};

// "{what} at byte {position}".
XmlError xml_error_at(std::string_view what, std::uint64_t position);

// The description of an exhausted event budget, whatever the budget was set to:
// every caller that sets one sets 64 MiB.
inline constexpr std::string_view kEventBudgetExceeded = "XML event or translation unit exceeds 64 MiB";

}  // namespace zarno::xml
