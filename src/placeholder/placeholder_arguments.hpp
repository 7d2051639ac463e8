#pragma once
// The seven option parameters that the placeholder functions share: their
// names, their text in the signatures, and their conversion.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/call_frame.hpp"

#define PLACEHOLDER_OPTION_NAMES                                                                         \
    "syntaxes", "gettext_flags", "auto_detect", "max_input_bytes", "max_occurrences", "max_placeholder_bytes", \
        "max_nesting"
#define PLACEHOLDER_OPTION_TEXT                                                                          \
    "syntaxes=None, gettext_flags=None, auto_detect=True, max_input_bytes=None, max_occurrences=None, "   \
    "max_placeholder_bytes=None, max_nesting=None)"

namespace tarvex {

// The converted placeholder options of a call, in parameter order.
struct OptionArguments {
    std::optional<std::vector<std::string>> syntaxes;
    std::optional<std::vector<std::string>> gettext_flags;
    bool auto_detect = true;
    std::optional<std::uint64_t> max_input_bytes;
    std::optional<std::uint64_t> max_occurrences;
    std::optional<std::uint64_t> max_placeholder_bytes;
    std::optional<std::uint64_t> max_nesting;
};

// Converts the seven option parameters starting at `first`.
inline PyResult<OptionArguments> convert_options(const BoundArguments& bound, std::size_t first) {
    OptionArguments options;
    TRY_ASSIGN(options.syntaxes, convert_optional_argument(bound, first, extract_str_sequence));
    TRY_ASSIGN(options.gettext_flags, convert_optional_argument(bound, first + 1, extract_str_sequence));
    TRY_ASSIGN(options.auto_detect, convert_argument_or(bound, first + 2, extract_bool, true));
    TRY_ASSIGN(options.max_input_bytes, convert_optional_argument(bound, first + 3, extract_index));
    TRY_ASSIGN(options.max_occurrences, convert_optional_argument(bound, first + 4, extract_index));
    TRY_ASSIGN(options.max_placeholder_bytes, convert_optional_argument(bound, first + 5, extract_index));
    TRY_ASSIGN(options.max_nesting, convert_optional_argument(bound, first + 6, extract_index));
    return options;
}

}  // namespace tarvex
