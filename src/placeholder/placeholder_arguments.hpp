#pragma once
// The seven option parameters that the placeholder functions share: their
// names, their text in the signatures, and their conversion.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/call_frame.hpp"
#include "placeholder/placeholder_options.hpp"

#define PLACEHOLDER_OPTION_NAMES                                                                         \
    "syntaxes", "gettext_flags", "auto_detect", "max_input_bytes", "max_occurrences", "max_placeholder_bytes", \
        "max_nesting"
#define PLACEHOLDER_OPTION_TEXT                                                                          \
    "syntaxes=None, gettext_flags=None, auto_detect=True, max_input_bytes=None, max_occurrences=None, "   \
    "max_placeholder_bytes=None, max_nesting=None)"

namespace tarvex {

// Converts the seven option parameters starting at `first`.
inline PyResult<zarno::placeholder::PlaceholderArguments> convert_options(const BoundArguments& bound,
                                                                          std::size_t first) {
    zarno::placeholder::PlaceholderArguments options;
    TRY_ASSIGN(options.syntaxes, convert_optional_argument(bound, first, extract_str_sequence));
    TRY_ASSIGN(options.gettext_flags, convert_optional_argument(bound, first + 1, extract_str_sequence));
    TRY_ASSIGN(options.auto_detect, convert_argument_or(bound, first + 2, extract_bool, true));
    TRY_ASSIGN(options.max_input_bytes, convert_optional_argument(bound, first + 3, extract_index));
    TRY_ASSIGN(options.max_occurrences, convert_optional_argument(bound, first + 4, extract_index));
    TRY_ASSIGN(options.max_placeholder_bytes, convert_optional_argument(bound, first + 5, extract_index));
    TRY_ASSIGN(options.max_nesting, convert_optional_argument(bound, first + 6, extract_index));
    return options;
}

// The projection of the batch readers: the caller's syntaxes with
// auto-detection and default limits (so only an unknown syntax name can
// fail, as ValueError), the two switches, and targets projected too.
inline PyResult<zarno::placeholder::ProjectionOptions> reader_projection_options(
    std::optional<std::vector<std::string>> syntaxes, bool runtime_placeholders, bool inline_placeholders) {
    zarno::placeholder::PlaceholderArguments arguments;
    arguments.syntaxes = std::move(syntaxes);
    auto options = zarno::placeholder::extract_placeholder_options(arguments);
    if (!options) return fail(PyExc_ValueError, zarno::placeholder::format_options_error(options.error()));
    zarno::placeholder::ProjectionOptions projection;
    projection.placeholder = std::move(*options);
    projection.runtime_placeholders = runtime_placeholders;
    projection.inline_placeholders = inline_placeholders;
    projection.project_targets = true;
    return projection;
}

}  // namespace tarvex
