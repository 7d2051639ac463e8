/*
 * Turns a text and its detected placeholders into a canonical text and a signature. Occurrences
 * first get slot numbers, then one pass over the text copies the escaped literal runs and writes a
 * marker for each placeholder, adding the same entry to the signature. The two canonicalize
 * functions put detection, and before it option parsing, in front of that step and pass failures
 * on as error values.
 */
#include "placeholder/canonical_form.hpp"

#include <charconv>
#include <unordered_map>
#include <utility>

#include "placeholder/family_key_map.hpp"

namespace zarno::placeholder {
namespace {

void append_decimal(std::string& out, std::uint64_t value) {
    // The largest 64-bit value, 18446744073709551615, has 20 digits, so the conversion always fits
    // and its error code needs no check. No terminator is written; the end comes from
    // `written.ptr`.
    char digits[20];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, written.ptr);
}

}  // namespace

void escape_canonical_text(std::string& output, std::string_view run) {
    std::size_t from = 0;
    while (from < run.size()) {
        const std::size_t separator = run.find(marker_separator, from);
        if (separator == std::string_view::npos) {
            output.append(run.substr(from));
            return;
        }
        // The copied piece includes the separator, and the next line adds its twin. For "a",
        // U+001F, "b", the first pass copies two bytes, adds one and sets `from` to 2, and the
        // second appends "b". A run ending in a separator leaves the loop through its condition.
        output.append(run.substr(from, separator + 1 - from));
        output.push_back(marker_separator);
        from = separator + 1;
    }
}

// The result runs parallel to `occurrences`. Within one family, keys a, b, a give slots 0, 1, 0;
// the same key in another family gets a slot of its own.
std::vector<std::uint64_t> assign_signature_slots(const std::vector<PlaceholderOccurrence>& occurrences) {
    std::vector<std::uint64_t> slots;
    slots.reserve(occurrences.size());
    FamilyKeyMap<std::uint64_t> first_slots(occurrences.size());
    for (const PlaceholderOccurrence& occurrence : occurrences) {
        // The size is read before the insertion, so a new pair gets the count of pairs already
        // there. For a known pair that argument is ignored and the first slot is returned.
        const auto [slot, inserted] =
            first_slots.try_emplace(FamilyKey{syntax_family(occurrence.syntax), occurrence.key}, first_slots.size());
        slots.push_back(slot->second);
    }
    return slots;
}

// Serves both the markers and the signature, so the two describe a placeholder in the same bytes.
// Any change here also changes signatures that callers have stored.
void append_signature_entry(std::string& out, const PlaceholderOccurrence& occurrence, std::uint64_t slot) {
    out.append(family_name(syntax_family(occurrence.syntax)));
    out.push_back(':');
    append_decimal(out, slot);
    out.push_back(':');
    out.append(role_name(occurrence.role));
    out.push_back(':');
    out.append(value_type_name(occurrence.value_type));
}

// `slots` must be at least as long as `occurrences`. Without occurrences the result is the bare
// prefix.
std::string build_signature(const std::vector<PlaceholderOccurrence>& occurrences,
                            const std::vector<std::uint64_t>& slots) {
    std::string signature(signature_prefix);
    for (std::size_t i = 0; i < occurrences.size(); ++i) {
        if (i > 0) signature.push_back(';');
        append_signature_entry(signature, occurrences[i], slots[i]);
    }
    return signature;
}

// Builds the signature by the same rules as build_signature, but in the loop that writes the text;
// the two must be kept in step.
CanonicalForm build_canonical_form(std::string_view text, const std::vector<PlaceholderOccurrence>& occurrences) {
    const std::vector<std::uint64_t> slots = assign_signature_slots(occurrences);
    CanonicalForm form;
    form.canonical_text.reserve(text.size());
    form.signature.assign(signature_prefix);
    std::uint64_t previous_end = 0;
    for (std::size_t i = 0; i < occurrences.size(); ++i) {
        const PlaceholderOccurrence& occurrence = occurrences[i];
        // Needs occurrences in text order without overlap, because the unsigned length would wrap
        // if `start` lay before `previous_end`. In "Hi {a}!" with an occurrence at 3..6, this
        // copies "Hi " and the tail after the loop is "!".
        escape_canonical_text(form.canonical_text, text.substr(previous_end, occurrence.start - previous_end));
        form.canonical_text.push_back(marker_separator);
        form.canonical_text.append("zarno:");
        append_signature_entry(form.canonical_text, occurrence, slots[i]);
        form.canonical_text.push_back(marker_separator);
        if (i > 0) form.signature.push_back(';');
        append_signature_entry(form.signature, occurrence, slots[i]);
        previous_end = occurrence.end;
    }
    // Also covers a text without placeholders, which is escaped whole; when the last placeholder
    // ends the text, the tail is empty.
    escape_canonical_text(form.canonical_text, text.substr(previous_end));
    return form;
}

std::expected<CanonicalForm, PlaceholderError> canonicalize_text(std::string_view text,
                                                                 const PlaceholderOptions& options) {
    auto occurrences = find_placeholders(text, options);
    if (!occurrences) return std::unexpected(std::move(occurrences.error()));
    return build_canonical_form(text, *occurrences);
}

// Option errors and detection errors have different types, so each is wrapped in DetectError. Bad
// options are reported before the text is looked at.
std::expected<CanonicalForm, DetectError> canonicalize_placeholders(
    std::string_view text, const PlaceholderArguments& arguments) {
    auto options = extract_placeholder_options(arguments);
    if (!options) return std::unexpected(DetectError(std::move(options.error())));
    auto form = canonicalize_text(text, *options);
    if (!form) return std::unexpected(DetectError(std::move(form.error())));
    return std::move(*form);
}

}  // namespace zarno::placeholder
