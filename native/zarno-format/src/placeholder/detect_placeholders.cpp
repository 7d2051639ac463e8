/*
 * Runs detection for already converted arguments and serves the result as records built on demand.
 * Options are extracted first and the scan starts once they are accepted, so a failure of either
 * step leaves through the same variant. The detection keeps the spans and one string of generated
 * keys laid end to end; reading a record slices the text or that string. Writing and slicing the
 * keys rely on one offset formula, so their layout must change in both places together.
 */
#include "placeholder/detect_placeholders.hpp"

#include <algorithm>
#include <charconv>
#include <utility>

namespace zarno::placeholder {
namespace {

// Starts at one so that 0 counts as one digit; 10 gives 2.
std::size_t decimal_digits(std::uint64_t n) {
    std::size_t digits = 1;
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    return digits;
}

// Where "@n" begins in "@0@1@2...": an '@' and a digit for every number
// below n, and one more digit for each of those that reaches 10, 100, ...
std::size_t generated_key_offset(std::uint64_t n) {
    std::uint64_t offset = 2 * n;
    // For n = 12 this adds 2 to 24, giving 26: ten keys of two bytes and two of three.
    for (std::uint64_t power = 10; power < n; power *= 10) {
        offset += n - power;
        // Leaves before the multiplication in the loop header can wrap round.
        if (power > UINT64_MAX / 10) break;
    }
    return static_cast<std::size_t>(offset);
}

}  // namespace

std::string format_detect_error(const DetectError& error) {
    if (const auto* options_error = std::get_if<OptionsError>(&error)) {
        return format_options_error(*options_error);
    }
    return format_placeholder_error(std::get<PlaceholderError>(error));
}

PlaceholderDetection::PlaceholderDetection(std::string_view text, std::vector<PlaceholderSpan> spans)
    : text_(text), spans_(std::move(spans)) {
    std::uint64_t count = 0;  // numbers 0..count-1 are generated
    // Numbers run per family, so the highest can sit in any span; families share the text of equal
    // numbers.
    for (const PlaceholderSpan& span : spans_) {
        if (!span.has_key) count = std::max(count, span.generated_key + 1);
    }
    if (count == 0) return;
    // The offset of the first unused number is the total length of the keys before it, so the
    // writes below end exactly at the end of the string.
    generated_keys_.resize(generated_key_offset(count));
    char* out = generated_keys_.data();
    char* const last = out + generated_keys_.size();
    for (std::uint64_t n = 0; n < count; ++n) {
        *out++ = '@';
        out = std::to_chars(out, last, n).ptr;
    }
}

DetectedPlaceholder PlaceholderDetection::operator[](std::size_t index) const {
    // The index is not checked; it must be below size().
    const PlaceholderSpan& span = spans_[index];
    DetectedPlaceholder record{
        syntax_name(span.syntax),
        role_name(span.role),
        value_type_name(span.value_type),
        {},
        span.start,
        span.end,
        std::nullopt,
        std::nullopt,
        text_.substr(span.start, span.end - span.start),
    };
    if (span.has_key) {
        record.key = text_.substr(span.key_start, span.key_end - span.key_start);
        record.key_start = span.key_start;
        record.key_end = span.key_end;
    } else {
        // Number 10 starts at offset 20 and takes 1 + 2 bytes, "@10".
        record.key = std::string_view(generated_keys_)
                         .substr(generated_key_offset(span.generated_key), 1 + decimal_digits(span.generated_key));
    }
    return record;
}

std::expected<std::vector<PlaceholderSpan>, DetectError> detect_placeholder_spans(
    std::string_view text, const PlaceholderArguments& arguments) {
    auto options = extract_placeholder_options(arguments);
    if (!options) return std::unexpected(DetectError(std::move(options.error())));
    auto spans = find_placeholder_spans(text, *options);
    if (!spans) return std::unexpected(DetectError(std::move(spans.error())));
    return std::move(*spans);
}

std::expected<PlaceholderDetection, DetectError> detect_placeholders(std::string_view text,
                                                                     const PlaceholderArguments& arguments) {
    auto spans = detect_placeholder_spans(text, arguments);
    if (!spans) return std::unexpected(std::move(spans.error()));
    return PlaceholderDetection(text, std::move(*spans));
}

}  // namespace zarno::placeholder
