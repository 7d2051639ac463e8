#pragma once
// The native side of the Python function detect_placeholders: takes the
// already converted arguments, builds the options, detects, and returns one
// record per placeholder with its fields in the order of the Python tuple.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "placeholder/find_placeholders.hpp"
#include "placeholder/placeholder_error.hpp"
#include "placeholder/placeholder_options.hpp"
#include "placeholder/placeholder_syntax.hpp"

namespace zarno::placeholder {

// One detection tuple: (syntax, role, value_type, key, start, end, key_start,
// key_end, text). The names view the static vocabulary tables; the key and
// the text view the detected text, or the detection's own generated keys
// ("@n"), so a record is valid while both of them live.
struct DetectedPlaceholder {
    std::string_view syntax;
    std::string_view role;
    std::string_view value_type;
    std::string_view key;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::optional<std::uint64_t> key_start;  // both absent (None) or both present
    std::optional<std::uint64_t> key_end;
    std::string_view text;

    friend bool operator==(const DetectedPlaceholder&, const DetectedPlaceholder&) = default;
};

// The placeholders of one text: the spans that detection found, with each
// record built from its span when asked for, so that a result costs little
// more than its spans. Views the text it was made for; keep that alive.
class PlaceholderDetection {
public:
    class Iterator {
    public:
        using value_type = DetectedPlaceholder;
        using difference_type = std::ptrdiff_t;
        Iterator() = default;
        Iterator(const PlaceholderDetection* detection, std::size_t index) : detection_(detection), index_(index) {}
        DetectedPlaceholder operator*() const { return (*detection_)[index_]; }
        Iterator& operator++() {
            ++index_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++index_;
            return before;
        }
        friend bool operator==(const Iterator&, const Iterator&) = default;

    private:
        const PlaceholderDetection* detection_ = nullptr;
        std::size_t index_ = 0;
    };

    PlaceholderDetection(std::string_view text, std::vector<PlaceholderSpan> spans);

    std::size_t size() const { return spans_.size(); }
    bool empty() const { return spans_.empty(); }
    DetectedPlaceholder operator[](std::size_t index) const;
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, spans_.size()); }
    const std::vector<PlaceholderSpan>& spans() const { return spans_; }

private:
    std::string_view text_;
    std::vector<PlaceholderSpan> spans_;
    // "@0@1@2..." up to the highest number generated: the text of every
    // generated key, found by its number alone.
    std::string generated_keys_;
};

// How the placeholder functions of a Python call fail: an option error or an
// engine error, both raised as ValueError with format_detect_error's message.
using DetectError = std::variant<OptionsError, PlaceholderError>;

std::string format_detect_error(const DetectError& error);

// Options first (names, then limits), then detection. Touches no host
// object, so it may run without the interpreter lock.
std::expected<PlaceholderDetection, DetectError> detect_placeholders(std::string_view text,
                                                                     const PlaceholderArguments& arguments);

// The same call answered as spans of `text` (see find_placeholder_spans), for
// a caller that builds its own records straight from the text's bytes.
std::expected<std::vector<PlaceholderSpan>, DetectError> detect_placeholder_spans(
    std::string_view text, const PlaceholderArguments& arguments);

}  // namespace zarno::placeholder
