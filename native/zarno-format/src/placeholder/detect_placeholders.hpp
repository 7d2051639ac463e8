#pragma once
// The native side of the Python function detect_placeholders: takes the
// already converted arguments, builds the options, detects, and returns one
// record per placeholder with its fields in the order of the Python tuple.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "placeholder/placeholder_error.hpp"
#include "placeholder/placeholder_options.hpp"
#include "placeholder/placeholder_syntax.hpp"

namespace zarno::placeholder {

struct PlaceholderOccurrence;
struct PlaceholderSpan;

// One detection tuple: (syntax, role, value_type, key, start, end, key_start,
// key_end, text). The three names view the static vocabulary tables.
struct DetectedPlaceholder {
    std::string_view syntax;
    std::string_view role;
    std::string_view value_type;
    std::string key;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::optional<std::uint64_t> key_start;  // both absent (None) or both present
    std::optional<std::uint64_t> key_end;
    std::string text;

    friend bool operator==(const DetectedPlaceholder&, const DetectedPlaceholder&) = default;
};

// How the placeholder functions of a Python call fail: an option error or an
// engine error, both raised as ValueError with format_detect_error's message.
using DetectError = std::variant<OptionsError, PlaceholderError>;

std::string format_detect_error(const DetectError& error);

DetectedPlaceholder to_detected_placeholder(PlaceholderOccurrence&& occurrence);

// Options first (names, then limits), then detection. Touches no host
// object, so it may run without the interpreter lock.
std::expected<std::vector<DetectedPlaceholder>, DetectError> detect_placeholders(
    std::string_view text, const PlaceholderArguments& arguments);

// The same call answered as spans of `text` (see find_placeholder_spans), for
// a caller that builds its own records straight from the text's bytes.
std::expected<std::vector<PlaceholderSpan>, DetectError> detect_placeholder_spans(
    std::string_view text, const PlaceholderArguments& arguments);

}  // namespace zarno::placeholder
