#include "placeholder/detect_placeholders.hpp"

#include <utility>

#include "placeholder/find_placeholders.hpp"

namespace zarno::placeholder {

std::string format_syntax_not_implemented(const SyntaxNotImplemented& error) {
    std::string message = "placeholder syntax ";
    message += syntax_name(error.syntax);
    message += " is not implemented yet";
    return message;
}

std::string format_detect_error(const DetectError& error) {
    if (const auto* options_error = std::get_if<OptionsError>(&error)) {
        return format_options_error(*options_error);
    }
    if (const auto* placeholder_error = std::get_if<PlaceholderError>(&error)) {
        return format_placeholder_error(*placeholder_error);
    }
    return format_syntax_not_implemented(std::get<SyntaxNotImplemented>(error));
}

bool is_not_implemented(const DetectError& error) {
    return std::holds_alternative<SyntaxNotImplemented>(error);
}

DetectedPlaceholder to_detected_placeholder(PlaceholderOccurrence&& occurrence) {
    return DetectedPlaceholder{
        syntax_name(occurrence.syntax),
        role_name(occurrence.role),
        value_type_name(occurrence.value_type),
        std::move(occurrence.key),
        occurrence.start,
        occurrence.end,
        occurrence.key_start,
        occurrence.key_end,
        std::move(occurrence.text),
    };
}

std::expected<std::vector<DetectedPlaceholder>, DetectError> detect_placeholders(
    std::string_view text, const std::optional<std::vector<std::string>>& syntaxes,
    const std::optional<std::vector<std::string>>& gettext_flags, bool auto_detect,
    std::optional<std::uint64_t> max_input_bytes, std::optional<std::uint64_t> max_occurrences,
    std::optional<std::uint64_t> max_placeholder_bytes, std::optional<std::uint64_t> max_nesting) {
    auto options = extract_placeholder_options(syntaxes, gettext_flags, auto_detect, max_input_bytes,
                                               max_occurrences, max_placeholder_bytes, max_nesting);
    if (!options) return std::unexpected(DetectError(std::move(options.error())));
    if (const auto unbuilt = first_unbuilt_candidate(*options)) {
        return std::unexpected(DetectError(SyntaxNotImplemented{*unbuilt}));
    }
    auto occurrences = find_placeholders(text, *options);
    if (!occurrences) return std::unexpected(DetectError(std::move(occurrences.error())));
    std::vector<DetectedPlaceholder> records;
    records.reserve(occurrences->size());
    for (PlaceholderOccurrence& occurrence : *occurrences) {
        records.push_back(to_detected_placeholder(std::move(occurrence)));
    }
    return records;
}

}  // namespace zarno::placeholder
