#pragma once
// Restoration and literalization of a projected unit. Restoration turns every
// token back into what it stands for (a runtime token into the placeholder's
// text, an inline token into a code part of its tag) and drops the
// projection metadata; a target that came back from translation as bare text
// is rebuilt against the source's tokens and checked token by token.
// Literalization keeps the tokens as plain characters and drops their tags.
// Both take the unit by value and touch nothing else, so the document writer
// and the exporters run them without the interpreter lock.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/unit_model.hpp"
#include "placeholder/placeholder_error.hpp"
#include "placeholder/placeholder_projection.hpp"
#include "hash/text_key_map.hpp"

namespace zarno::placeholder {

// One projected source tag, as targets are checked against it.
struct RestoreEntry {
    const InlineTag* tag = nullptr;  // in the context's source tags
    std::string token;
    bool is_inline = false;
};

// What the targets of one unit are restored against.
struct RestoreContext {
    std::optional<std::string> marker;         // "{" namespace "_P" of the source's tokens
    const std::vector<InlineTag>* source_tags = nullptr;  // as before restoration, metadata included
    // Built on the first target that holds the marker, then kept for the
    // unit's other targets.
    std::optional<std::vector<RestoreEntry>> table;
    hash::TextKeyMap<std::string_view, std::size_t> table_index;  // token -> entry
};

// The unprojected form of a segment with its own markup; unchanged, without
// any check, when no tag carries metadata.
std::expected<MarkupSegment, PlaceholderError> read_projected_segment(std::string_view text,
                                                                     const std::vector<SegmentPart>& parts,
                                                                     const std::vector<InlineTag>& tags);

// A target text without markup rebuilt against the context; nothing when the
// context has no marker or the text does not hold it.
std::expected<std::optional<MarkupSegment>, PlaceholderError> restore_projected_text(RestoreContext& context,
                                                                                    std::string_view text);

// Restores one per-locale target in place; without a context only a target
// with its own markup changes.
std::expected<void, PlaceholderError> resolve_target_entry(TargetEntry& entry, RestoreContext* context);

std::expected<UnitData, PlaceholderError> resolve_unit_placeholders(UnitData unit);
std::expected<UnitData, PlaceholderError> literalize_unit_placeholders(UnitData unit);

// The longest piece of text from an unclosed marker that an error shows, in
// characters (never bytes, so that no character is split).
inline constexpr std::size_t unclosed_token_excerpt_characters = 128;

}  // namespace zarno::placeholder
