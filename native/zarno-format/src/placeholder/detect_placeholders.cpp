#include "placeholder/detect_placeholders.hpp"

#include <utility>

#include "placeholder/find_placeholders.hpp"

namespace zarno::placeholder {

std::string format_detect_error(const DetectError& error) {
    if (const auto* options_error = std::get_if<OptionsError>(&error)) {
        return format_options_error(*options_error);
    }
    return format_placeholder_error(std::get<PlaceholderError>(error));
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

std::expected<std::vector<PlaceholderSpan>, DetectError> detect_placeholder_spans(
    std::string_view text, const PlaceholderArguments& arguments) {
    auto options = extract_placeholder_options(arguments);
    if (!options) return std::unexpected(DetectError(std::move(options.error())));
    auto spans = find_placeholder_spans(text, *options);
    if (!spans) return std::unexpected(DetectError(std::move(spans.error())));
    return std::move(*spans);
}

std::expected<std::vector<DetectedPlaceholder>, DetectError> detect_placeholders(
    std::string_view text, const PlaceholderArguments& arguments) {
    auto spans = detect_placeholder_spans(text, arguments);
    if (!spans) return std::unexpected(std::move(spans.error()));
    std::vector<DetectedPlaceholder> records;
    records.reserve(spans->size());
    for (const PlaceholderSpan& span : *spans) {
        DetectedPlaceholder& record = records.emplace_back();
        record.syntax = syntax_name(span.syntax);
        record.role = role_name(span.role);
        record.value_type = value_type_name(span.value_type);
        append_placeholder_key(record.key, span, text);
        record.start = span.start;
        record.end = span.end;
        if (span.has_key) {
            record.key_start = span.key_start;
            record.key_end = span.key_end;
        }
        record.text.assign(text.substr(span.start, span.end - span.start));
    }
    return records;
}

}  // namespace zarno::placeholder
