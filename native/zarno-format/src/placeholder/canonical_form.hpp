#pragma once
// Canonical forms for translation-memory matching: a text with each
// placeholder replaced by a neutral marker, and a signature listing the
// placeholders by family, slot, role and value type. Texts whose placeholders
// play the same parts in the same order get equal signatures, whatever the
// placeholders are called. Signatures are stored by callers, so their bytes
// are fixed: "v1|" and one entry per placeholder, joined by ';'.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "placeholder/detect_placeholders.hpp"
#include "placeholder/find_placeholders.hpp"
#include "placeholder/placeholder_error.hpp"
#include "placeholder/placeholder_options.hpp"

namespace zarno::placeholder {

struct CanonicalForm {
    std::string canonical_text;  // literal runs escaped, placeholders as markers
    std::string signature;       // "v1|family:slot:role:value_type;..."

    friend bool operator==(const CanonicalForm&, const CanonicalForm&) = default;
};

inline constexpr std::string_view signature_prefix = "v1|";
// Opens and closes a marker; doubled when it stands in literal text.
inline constexpr char marker_separator = '\x1f';

// Appends a literal run with every U+001F doubled.
void escape_canonical_text(std::string& output, std::string_view run);

// One slot per occurrence: the number of distinct (family, key) pairs met
// before the pair's first occurrence. Keys compare byte for byte, generated
// keys included.
std::vector<std::uint64_t> assign_signature_slots(const std::vector<PlaceholderOccurrence>& occurrences);

// "family:slot:role:value_type".
void append_signature_entry(std::string& out, const PlaceholderOccurrence& occurrence, std::uint64_t slot);

// The signature alone, for occurrences and their slots.
std::string build_signature(const std::vector<PlaceholderOccurrence>& occurrences,
                            const std::vector<std::uint64_t>& slots);

// For occurrences that find_placeholders returned for this very text.
CanonicalForm build_canonical_form(std::string_view text, const std::vector<PlaceholderOccurrence>& occurrences);

// Detection, then the canonical form; fails only as detection does.
std::expected<CanonicalForm, PlaceholderError> canonicalize_text(std::string_view text,
                                                                 const PlaceholderOptions& options);

// The native side of the Python function canonicalize_placeholders: options
// from the converted arguments (names, then limits), then canonicalize_text.
// Touches no host object.
std::expected<CanonicalForm, DetectError> canonicalize_placeholders(
    std::string_view text, const PlaceholderArguments& arguments);

}  // namespace zarno::placeholder
