#pragma once
// The one error type of every placeholder operation: a kind plus the pieces
// of its message. Errors travel as values; only the Python frame turns them
// into exceptions (ValueError with the rendered message).

#include <cstdint>
#include <string>

#include "placeholder/placeholder_syntax.hpp"

namespace zarno::placeholder {

// The order is fixed: it is the order of the enumeration seen by callers.
enum class PlaceholderErrorKind : std::uint8_t {
    input_too_large = 0,                         // bytes, limit
    reform_output_too_large = 1,                 // bytes, limit
    occurrence_limit_exceeded = 2,               // limit
    placeholder_too_long = 3,                    // offset, limit
    nesting_too_deep = 4,                        // offset, limit
    namespace_exhausted = 5,                     // -
    duplicate_tag_map_key = 6,                   // text
    duplicate_code_part_reference = 7,           // text
    code_part_without_tag_map_entry = 8,         // text
    tag_map_entry_without_code_part = 9,         // text
    text_parts_mismatch = 10,                    // -
    existing_projection_metadata = 11,           // text
    invalid_projected_token = 12,                // text
    unexpected_token_sequence = 13,              // expected, got
    runtime_placeholder_without_original = 14,   // text
    unknown_projected_token = 15,                // text
    repeated_projected_token = 16,               // text
    missing_projected_token = 17,                // text
    inline_token_order = 18,                     // text
    unknown_syntax = 19,                         // text (the name as given)
    incompatible_signature = 20,                 // candidate, query
    unmapped_target_placeholder = 21,            // key, syntax
    incompatible_target_placeholder = 22,        // key, syntax
};

inline constexpr std::size_t placeholder_error_kind_count = 23;

struct PlaceholderError {
    PlaceholderErrorKind kind = PlaceholderErrorKind::input_too_large;
    // The numbers of the variant in the order of its data: (bytes, limit),
    // (offset, limit), (expected, got); a lone limit is in `first`.
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    // The first text of the variant (name, key, token, tag key, candidate
    // signature) and the second one (the query signature).
    std::string text;
    std::string second_text;
    // The syntax of the two target-placeholder variants.
    PlaceholderSyntax syntax = PlaceholderSyntax::c_printf;

    static PlaceholderError input_too_large(std::uint64_t bytes, std::uint64_t limit);
    static PlaceholderError reform_output_too_large(std::uint64_t bytes, std::uint64_t limit);
    static PlaceholderError occurrence_limit_exceeded(std::uint64_t limit);
    static PlaceholderError placeholder_too_long(std::uint64_t offset, std::uint64_t limit);
    static PlaceholderError nesting_too_deep(std::uint64_t offset, std::uint64_t limit);
    static PlaceholderError namespace_exhausted();
    static PlaceholderError duplicate_tag_map_key(std::string key);
    static PlaceholderError duplicate_code_part_reference(std::string reference);
    static PlaceholderError code_part_without_tag_map_entry(std::string reference);
    static PlaceholderError tag_map_entry_without_code_part(std::string key);
    static PlaceholderError text_parts_mismatch();
    static PlaceholderError existing_projection_metadata(std::string key);
    static PlaceholderError invalid_projected_token(std::string token);
    static PlaceholderError unexpected_token_sequence(std::uint64_t expected, std::uint64_t got);
    static PlaceholderError runtime_placeholder_without_original(std::string key);
    static PlaceholderError unknown_projected_token(std::string token);
    static PlaceholderError repeated_projected_token(std::string token);
    static PlaceholderError missing_projected_token(std::string token);
    static PlaceholderError inline_token_order(std::string token);
    static PlaceholderError unknown_syntax(std::string name);
    static PlaceholderError incompatible_signature(std::string candidate, std::string query);
    static PlaceholderError unmapped_target_placeholder(std::string key, PlaceholderSyntax syntax);
    static PlaceholderError incompatible_target_placeholder(std::string key, PlaceholderSyntax syntax);

    friend bool operator==(const PlaceholderError&, const PlaceholderError&) = default;
};

// Appends the message: numbers in decimal, texts in quoted form, a syntax by
// its canonical name without quotes.
void format_placeholder_error(const PlaceholderError& error, std::string& out);
std::string format_placeholder_error(const PlaceholderError& error);

}  // namespace zarno::placeholder
