#pragma once
// Projection of one segment: its runtime placeholders and its inline markup
// hidden behind numbered tokens such as "{ZARNO_P1}", what each token stands
// for kept in the segment's tag list under the "zarno.placeholder." keys.
// Also the pieces that restoration shares: token parsing, reading the
// metadata back, and the check that strips a projection off a segment.
// Every function is pure: inputs are never changed, results are new values.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/unit_model.hpp"
#include "placeholder/placeholder_error.hpp"
#include "placeholder/placeholder_options.hpp"

namespace zarno::placeholder {

// The seven attribute keys that mark a tag as a projected placeholder.
inline constexpr std::string_view metadata_kind_key = "zarno.placeholder.kind";
inline constexpr std::string_view metadata_syntax_key = "zarno.placeholder.syntax";
inline constexpr std::string_view metadata_key_key = "zarno.placeholder.key";
inline constexpr std::string_view metadata_role_key = "zarno.placeholder.role";
inline constexpr std::string_view metadata_value_type_key = "zarno.placeholder.value_type";
inline constexpr std::string_view metadata_sequence_key = "zarno.placeholder.sequence";
inline constexpr std::string_view metadata_token_key = "zarno.placeholder.token";

inline constexpr std::array<std::string_view, 7> metadata_keys = {
    metadata_kind_key,       metadata_syntax_key,   metadata_key_key,   metadata_role_key,
    metadata_value_type_key, metadata_sequence_key, metadata_token_key,
};

inline constexpr std::string_view default_token_namespace = "ZARNO";

bool is_metadata_key(std::string_view key);

// A text with its tag list and part list: a unit's source, its target or one
// per-locale target.
struct MarkupSegment {
    std::string text;
    std::vector<InlineTag> tags;
    std::vector<SegmentPart> parts;

    bool operator==(const MarkupSegment&) const = default;
};

struct ProjectionResult {
    std::string text;
    std::vector<InlineTag> tags;
    std::vector<SegmentPart> parts;
    std::string token_namespace;

    bool operator==(const ProjectionResult&) const = default;
};

enum class PlaceholderKind : std::uint8_t { runtime, inline_ };

// What is read back from one projected tag.
struct PlaceholderMetadata {
    std::string token;
    std::uint64_t sequence = 0;
    PlaceholderKind kind = PlaceholderKind::runtime;

    bool operator==(const PlaceholderMetadata&) const = default;
};

struct ProjectedToken {
    std::string_view token_namespace;  // a slice of the token
    std::uint64_t sequence = 0;

    bool operator==(const ProjectedToken&) const = default;
};

// The hash that picks the namespace of a colliding text and the fallback tag
// keys. Injectable so that collisions can be staged in tests.
using TextHash = std::uint64_t (*)(std::string_view text);

// 64-bit FNV-1a over the bytes.
std::uint64_t fnv1a_64(std::string_view text);

// A namespace whose marker "{" namespace "_P" does not occur in the text:
// "ZARNO" when possible, else "ZARNO_" and the hash in 16 upper-case hex
// digits, else that with "_2" .. "_1024"; when all of these occur, the base,
// "_" and the text's byte length, untested (see token_namespace_is_free).
std::string choose_token_namespace(std::string_view text, TextHash hash = fnv1a_64);

// Whether tokens of the namespace cannot be confused with the text: false only
// for the last, untested fallback of choose_token_namespace.
bool token_namespace_is_free(std::string_view text, std::string_view token_namespace);

// "{" namespace "_P"
std::string token_marker(std::string_view token_namespace);
// "{" namespace "_P" sequence "}"
std::string make_projected_token(std::string_view token_namespace, std::uint64_t sequence);

// Splits "{ZARNO..._P<n>}" at its last "_P"; InvalidProjectedToken otherwise.
std::expected<ProjectedToken, PlaceholderError> parse_projected_token(std::string_view token);

// The metadata of a tag, nothing when it has none, or ExistingProjectionMetadata
// when it is malformed or incomplete.
std::expected<std::optional<PlaceholderMetadata>, PlaceholderError> read_placeholder_metadata(
    std::string_view tag_key, const ExtensionList& attributes);

bool has_placeholder_metadata(const InlineTag& tag);
bool has_placeholder_metadata(const std::vector<InlineTag>& tags);

// The tag without any of the seven metadata attributes.
InlineTag strip_placeholder_metadata(InlineTag tag);

// Appends to the last part when that is a text part; an empty text adds nothing.
void push_text_part(std::vector<SegmentPart>& parts, std::string_view text);

// The first tag, in list order, not flagged as referenced (one flag per tag,
// by position; a missing flag counts as not referenced).
const InlineTag* find_unreferenced_tag(const std::vector<InlineTag>& tags, const std::vector<std::uint8_t>& referenced);

// Checks a segment and returns its unprojected form: runtime tokens turned
// back into their original text (their tags dropped), inline tags kept
// without metadata, adjacent text parts merged.
std::expected<MarkupSegment, PlaceholderError> index_segment_markup(std::string_view text,
                                                                   const std::vector<SegmentPart>& parts,
                                                                   const std::vector<InlineTag>& tags);

// The same checks, except the kind and original text of runtime tags; every
// projected code part becomes its token as plain text and its tag is dropped.
std::expected<MarkupSegment, PlaceholderError> literalize_segment(std::string_view text,
                                                                 const std::vector<SegmentPart>& parts,
                                                                 const std::vector<InlineTag>& tags);

// Projects one segment after stripping any earlier projection. A segment with
// inconsistent markup and no metadata comes back unchanged.
std::expected<ProjectionResult, PlaceholderError> project_segment(std::string_view text,
                                                                 const std::vector<SegmentPart>& parts,
                                                                 const std::vector<InlineTag>& tags,
                                                                 const ProjectionOptions& options,
                                                                 TextHash hash = fnv1a_64);

// A bare text, runtime placeholders only.
std::expected<ProjectionResult, PlaceholderError> project_text(std::string_view text,
                                                              const PlaceholderOptions& options);

}  // namespace zarno::placeholder
