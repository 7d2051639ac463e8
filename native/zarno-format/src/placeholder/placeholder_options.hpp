#pragma once
// The options every placeholder operation runs under, built either from
// syntax ids and gettext flag words or from the (already converted)
// arguments of a Python call.

#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "placeholder/placeholder_error.hpp"
#include "placeholder/placeholder_syntax.hpp"

namespace zarno::placeholder {

// A list of syntaxes without duplicates, in order of first mention. Fixed
// capacity (every syntax at most once), so it never allocates.
class SyntaxList {
public:
    // Appends the syntax unless it is already there.
    void add(PlaceholderSyntax syntax);
    // Removes the syntax, keeping the order of the others.
    void remove(PlaceholderSyntax syntax);
    constexpr bool contains(PlaceholderSyntax syntax) const { return std::find(begin(), end(), syntax) != end(); }

    constexpr std::size_t size() const { return size_; }
    constexpr bool empty() const { return size_ == 0; }
    constexpr const PlaceholderSyntax* begin() const { return items_.data(); }
    constexpr const PlaceholderSyntax* end() const { return items_.data() + size_; }
    constexpr PlaceholderSyntax operator[](std::size_t index) const { return items_[index]; }

    friend bool operator==(const SyntaxList& a, const SyntaxList& b) {
        return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    std::array<PlaceholderSyntax, syntax_count> items_{};
    std::uint8_t size_ = 0;
};

inline constexpr std::uint64_t default_max_input_bytes = 67'108'864;
inline constexpr std::uint64_t default_max_occurrences = 4'096;
inline constexpr std::uint64_t default_max_placeholder_bytes = 65'536;
inline constexpr std::uint64_t default_max_nesting = 64;

struct PlaceholderOptions {
    SyntaxList enabled;   // asked for, in order of first mention
    SyntaxList excluded;  // named by "no-" gettext flags; detection skips them
    std::uint64_t max_input_bytes = default_max_input_bytes;
    std::uint64_t max_occurrences = default_max_occurrences;
    std::uint64_t max_placeholder_bytes = default_max_placeholder_bytes;
    std::uint64_t max_nesting = default_max_nesting;
    // Only ever true while `enabled` is empty.
    bool auto_detect = false;

    friend bool operator==(const PlaceholderOptions&, const PlaceholderOptions&) = default;
};

// What a call that passes no option runs under: auto-detection within the
// default limits. A constant, so such calls build no options of their own.
inline constexpr PlaceholderOptions automatic_placeholder_options = [] {
    PlaceholderOptions options;
    options.auto_detect = true;
    return options;
}();

struct ProjectionOptions {
    PlaceholderOptions placeholder;
    bool runtime_placeholders = false;
    bool inline_placeholders = false;
    bool project_targets = false;
};

// Cannot fail: unknown flags and pieces that name no syntax are ignored.
PlaceholderOptions build_placeholder_options(const std::vector<PlaceholderSyntax>& ids,
                                             const std::vector<std::string>& flags, bool auto_detect);

// A limit argument given as zero: "{} must be greater than zero".
struct LimitNotPositive {
    std::string_view argument;  // "max_input_bytes", "max_occurrences", ...
    friend bool operator==(const LimitNotPositive&, const LimitNotPositive&) = default;
};

// What extract_placeholder_options refuses; both reach Python as ValueError.
// The PlaceholderError is always an unknown syntax name.
using OptionsError = std::variant<PlaceholderError, LimitNotPositive>;

std::string format_options_error(const OptionsError& error);

// The seven option arguments of a Python call, converted, in parameter order
// (absent = None or not given).
struct PlaceholderArguments {
    std::optional<std::vector<std::string>> syntaxes;
    std::optional<std::vector<std::string>> gettext_flags;
    bool auto_detect = true;
    std::optional<std::uint64_t> max_input_bytes;
    std::optional<std::uint64_t> max_occurrences;
    std::optional<std::uint64_t> max_placeholder_bytes;
    std::optional<std::uint64_t> max_nesting;
};

// The options of a Python call, from its arguments. Checks in order: the
// syntax names (the first refused one is reported), then the limits in
// argument order.
std::expected<PlaceholderOptions, OptionsError> extract_placeholder_options(const PlaceholderArguments& arguments);

}  // namespace zarno::placeholder
