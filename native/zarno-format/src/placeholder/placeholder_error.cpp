/*
 * Builds the placeholder errors and turns them into messages. Each factory sets a kind and stores
 * its details in a few general fields, whose meaning depends on that kind. Formatting uses the
 * kind as an index into a table, whose row holds the wording and says which field fills each pair
 * of braces. A factory and its row therefore have to agree on where a value is kept, and a new
 * kind needs both.
 */
#include "placeholder/placeholder_error.hpp"

#include <array>
#include <charconv>
#include <string_view>
#include <utility>

#include "text/quoted_form.hpp"

namespace zarno::placeholder {
namespace {

using K = PlaceholderErrorKind;

// What each pair of braces of a message shows.
enum class Slot : std::uint8_t { first, second, text, second_text, syntax };

// A pattern may hold at most two pairs of braces, since there are two slots. Slots left out of a
// row become Slot::first, but they are not read, because the pattern has no braces for them.
struct MessageRow {
    std::string_view pattern;
    std::array<Slot, 2> slots;  // in the order of the braces
};

// Rows stand in the numeric order of the kinds, as the lookup is by position alone. A row too many
// does not compile, but a missing one at the end would be filled with an empty pattern and give an
// empty message.
constexpr std::array<MessageRow, placeholder_error_kind_count> message_table{{
    {"placeholder input is {} bytes; limit is {}", {Slot::first, Slot::second}},
    {"reformed placeholder output exceeds the {}-byte limit at {} bytes", {Slot::second, Slot::first}},
    {"placeholder occurrence limit {} exceeded", {Slot::first}},
    {"placeholder at byte {} exceeds the {}-byte limit", {Slot::first, Slot::second}},
    {"placeholder at byte {} exceeds the nesting limit {}", {Slot::first, Slot::second}},
    {"could not allocate a collision-free placeholder token namespace", {}},
    {"duplicate tag-map key {}", {Slot::text}},
    {"duplicate code-part reference {}", {Slot::text}},
    {"code-part reference {} has no tag-map entry", {Slot::text}},
    {"tag-map entry {} has no code-part reference", {Slot::text}},
    {"text parts do not reproduce the associated plain text", {}},
    {"tag-map entry {} already contains Zarno placeholder projection metadata", {Slot::text}},
    {"invalid projected placeholder token {}", {Slot::text}},
    {"projected placeholder sequence expected {}, got {}", {Slot::first, Slot::second}},
    {"runtime placeholder {} has no exact original text", {Slot::text}},
    {"translated target contains unknown projected placeholder token {}", {Slot::text}},
    {"translated target repeats projected placeholder token {}", {Slot::text}},
    {"translated target is missing projected placeholder token {}", {Slot::text}},
    {"translated target places projected inline token {} in an invalid order", {Slot::text}},
    {"unknown placeholder syntax {}", {Slot::text}},
    {"candidate placeholder signature {} is incompatible with query signature {}",
     {Slot::text, Slot::second_text}},
    {"target placeholder {} ({}) does not map to the candidate source", {Slot::text, Slot::syntax}},
    {"target placeholder {} ({}) has an incompatible role or value type", {Slot::text, Slot::syntax}},
}};

void append_number(std::string& out, std::uint64_t value) {
    // Twenty characters hold the largest 64-bit value, 18446744073709551615, so the conversion
    // cannot run out of room. It writes no terminator, hence the append by range.
    char buffer[20];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// Texts go through the quoted form, while numbers and syntax names are added bare.
void append_slot(std::string& out, const PlaceholderError& error, Slot slot) {
    switch (slot) {
    case Slot::first: append_number(out, error.first); break;
    case Slot::second: append_number(out, error.second); break;
    case Slot::text: append_quoted_form(out, error.text); break;
    case Slot::second_text: append_quoted_form(out, error.second_text); break;
    case Slot::syntax: out.append(syntax_name(error.syntax)); break;
    }
}

// The base of the helpers below: fields that a kind does not use keep their defaults.
PlaceholderError of_kind(K kind) {
    PlaceholderError error;
    error.kind = kind;
    return error;
}

// What the two numbers mean is up to the kind; the order here is that of storage, not of the
// message.
PlaceholderError numbers(K kind, std::uint64_t first, std::uint64_t second) {
    PlaceholderError error = of_kind(kind);
    error.first = first;
    error.second = second;
    return error;
}

// Takes the string by value so that the factories can move theirs through without a copy.
PlaceholderError with_text(K kind, std::string text) {
    PlaceholderError error = of_kind(kind);
    error.text = std::move(text);
    return error;
}

// The key is kept in the text field, so its row shows it with Slot::text.
PlaceholderError with_key_and_syntax(K kind, std::string key, PlaceholderSyntax syntax) {
    PlaceholderError error = of_kind(kind);
    error.text = std::move(key);
    error.syntax = syntax;
    return error;
}

}  // namespace

PlaceholderError PlaceholderError::input_too_large(std::uint64_t bytes, std::uint64_t limit) {
    return numbers(K::input_too_large, bytes, limit);
}
// The size is stored first and the limit second, as for the input, but the message names the limit
// first, so its row swaps the slots. Sizes 70 and 64 read "exceeds the 64-byte limit at 70 bytes".
PlaceholderError PlaceholderError::reform_output_too_large(std::uint64_t bytes, std::uint64_t limit) {
    return numbers(K::reform_output_too_large, bytes, limit);
}
// The second number is a filler; the row has one pair of braces and does not show it.
PlaceholderError PlaceholderError::occurrence_limit_exceeded(std::uint64_t limit) {
    return numbers(K::occurrence_limit_exceeded, limit, 0);
}
// The detection scan passes the byte offset at which the placeholder starts, not its length.
PlaceholderError PlaceholderError::placeholder_too_long(std::uint64_t offset, std::uint64_t limit) {
    return numbers(K::placeholder_too_long, offset, limit);
}
PlaceholderError PlaceholderError::nesting_too_deep(std::uint64_t offset, std::uint64_t limit) {
    return numbers(K::nesting_too_deep, offset, limit);
}
// Carries the kind alone, since its pattern has no braces.
PlaceholderError PlaceholderError::namespace_exhausted() { return of_kind(K::namespace_exhausted); }
PlaceholderError PlaceholderError::duplicate_tag_map_key(std::string key) {
    return with_text(K::duplicate_tag_map_key, std::move(key));
}
PlaceholderError PlaceholderError::duplicate_code_part_reference(std::string reference) {
    return with_text(K::duplicate_code_part_reference, std::move(reference));
}
PlaceholderError PlaceholderError::code_part_without_tag_map_entry(std::string reference) {
    return with_text(K::code_part_without_tag_map_entry, std::move(reference));
}
PlaceholderError PlaceholderError::tag_map_entry_without_code_part(std::string key) {
    return with_text(K::tag_map_entry_without_code_part, std::move(key));
}
PlaceholderError PlaceholderError::text_parts_mismatch() { return of_kind(K::text_parts_mismatch); }
PlaceholderError PlaceholderError::existing_projection_metadata(std::string key) {
    return with_text(K::existing_projection_metadata, std::move(key));
}
PlaceholderError PlaceholderError::invalid_projected_token(std::string token) {
    return with_text(K::invalid_projected_token, std::move(token));
}
// Expected comes before got, both here and in the message.
PlaceholderError PlaceholderError::unexpected_token_sequence(std::uint64_t expected, std::uint64_t got) {
    return numbers(K::unexpected_token_sequence, expected, got);
}
PlaceholderError PlaceholderError::runtime_placeholder_without_original(std::string key) {
    return with_text(K::runtime_placeholder_without_original, std::move(key));
}
PlaceholderError PlaceholderError::unknown_projected_token(std::string token) {
    return with_text(K::unknown_projected_token, std::move(token));
}
PlaceholderError PlaceholderError::repeated_projected_token(std::string token) {
    return with_text(K::repeated_projected_token, std::move(token));
}
PlaceholderError PlaceholderError::missing_projected_token(std::string token) {
    return with_text(K::missing_projected_token, std::move(token));
}
PlaceholderError PlaceholderError::inline_token_order(std::string token) {
    return with_text(K::inline_token_order, std::move(token));
}
PlaceholderError PlaceholderError::unknown_syntax(std::string name) {
    return with_text(K::unknown_syntax, std::move(name));
}
// The one kind with two texts: the candidate goes in the first and the query in the second,
// matching the order of its slots.
PlaceholderError PlaceholderError::incompatible_signature(std::string candidate, std::string query) {
    PlaceholderError error = with_text(K::incompatible_signature, std::move(candidate));
    error.second_text = std::move(query);
    return error;
}
PlaceholderError PlaceholderError::unmapped_target_placeholder(std::string key, PlaceholderSyntax syntax) {
    return with_key_and_syntax(K::unmapped_target_placeholder, std::move(key), syntax);
}
PlaceholderError PlaceholderError::incompatible_target_placeholder(std::string key,
                                                                   PlaceholderSyntax syntax) {
    return with_key_and_syntax(K::incompatible_target_placeholder, std::move(key), syntax);
}

// Appends to the string and keeps what it already holds, so a caller can put a prefix before the
// message.
void format_placeholder_error(const PlaceholderError& error, std::string& out) {
    // The kind is not range-checked, so it must be one of the enumerators that has a row.
    const MessageRow& row = message_table[static_cast<std::size_t>(error.kind)];
    std::string_view rest = row.pattern;
    std::size_t slot = 0;
    // Searches just the unread part of the pattern, never the output, so a key that itself
    // contains "{}" is shown as it is and uses up no slot.
    for (std::size_t brace = rest.find("{}"); brace != std::string_view::npos; brace = rest.find("{}")) {
        out.append(rest.substr(0, brace));
        append_slot(out, error, row.slots[slot++]);
        // Drops the literal text and both brace characters. For "placeholder at byte {} exceeds
        // the {}-byte limit", the first round leaves " exceeds the {}-byte limit".
        rest.remove_prefix(brace + 2);
    }
    // The wording after the last braces, or the whole pattern when it has none.
    out.append(rest);
}

std::string format_placeholder_error(const PlaceholderError& error) {
    std::string out;
    format_placeholder_error(error, out);
    return out;
}

}  // namespace zarno::placeholder
