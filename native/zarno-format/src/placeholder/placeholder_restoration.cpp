/*
 * Takes projections back out of a unit, either by restoring the original markup
 * (resolve_unit_placeholders) or by turning tokens into plain text (literalize_unit_placeholders).
 * When resolving, a target that has its own tags or parts is read through them, while a bare one
 * is scanned for the source's tokens by restore_projected_text. Those scans share one
 * RestoreContext, whose token table is built on first need and points into the source tag list.
 * The source is therefore checked first but overwritten last, after the targets are done.
 */
#include "placeholder/placeholder_restoration.hpp"

#include <utility>

namespace zarno::placeholder {
namespace {

// Either list alone counts, so a segment with nothing but a text part has markup too.
bool has_markup(const std::vector<InlineTag>& tags, const std::vector<SegmentPart>& parts) {
    return !tags.empty() || !parts.empty();
}

bool has_markup(const std::optional<TargetTagSet>& set) {
    return set && has_markup(set->tag_map, set->parts);
}

// The first `limit` characters of a UTF-8 text: the cut falls before the
// lead byte of the next character, so a character is never split.
std::string_view first_characters(std::string_view text, std::size_t limit) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool continuation = (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
        if (!continuation && characters++ == limit) return text.substr(0, i);
    }
    return text;
}

// Lists the projected source tags in tag order and skips tags without metadata. Entries hold
// pointers to the tags, so the source tag list must not be changed or moved while the context is
// in use. The table is stored only once complete; a metadata error leaves the context without one.
std::expected<void, PlaceholderError> build_token_table(RestoreContext& context) {
    std::vector<RestoreEntry> table;
    for (const InlineTag& tag : *context.source_tags) {
        auto metadata = read_placeholder_metadata(tag.key, tag.attributes);
        if (!metadata) return std::unexpected(std::move(metadata).error());
        if (!*metadata) continue;
        table.push_back(RestoreEntry{&tag, std::move((*metadata)->token),
                                     (*metadata)->kind == PlaceholderKind::inline_});
    }
    context.table = std::move(table);
    context.table_index.reserve(context.table->size());
    for (std::size_t i = 0; i < context.table->size(); ++i)
        context.table_index.emplace((*context.table)[i].token, i);
    return {};
}

// An entry that had a tag set keeps one even if it is now empty; an entry without one gets a set
// only when there are tags or parts to hold.
void replace_target_set(TargetEntry& entry, MarkupSegment segment) {
    entry.text = std::move(segment.text);
    if (entry.tags || has_markup(segment.tags, segment.parts))
        entry.tags = TargetTagSet{std::move(segment.tags), std::move(segment.parts)};
}

}  // namespace

// Without metadata the segment is copied as it stands and its markup is not checked, so
// inconsistent but unprojected markup passes through. Mind the order: parts come before tags in
// the parameters, after them in MarkupSegment.
std::expected<MarkupSegment, PlaceholderError> read_projected_segment(std::string_view text,
                                                                     const std::vector<SegmentPart>& parts,
                                                                     const std::vector<InlineTag>& tags) {
    if (!has_placeholder_metadata(tags)) return MarkupSegment{std::string(text), tags, parts};
    return index_segment_markup(text, parts, tags);
}

// Rebuilds a bare target from the source's tags in one left-to-right scan. Nothing is returned
// when the text holds no marker, which tells the caller to leave the target alone; a translation
// without a single token is thus not an error. Once one marker occurs, every token of the table
// has to appear exactly once, and paired inline tags have to nest.
std::expected<std::optional<MarkupSegment>, PlaceholderError> restore_projected_text(RestoreContext& context,
                                                                                    std::string_view text) {
    if (!context.marker || text.find(*context.marker) == std::string_view::npos)
        return std::optional<MarkupSegment>{};
    if (!context.table) {
        auto built = build_token_table(context);
        if (!built) return std::unexpected(std::move(built).error());
    }
    const std::vector<RestoreEntry>& table = *context.table;
    const std::string_view marker = *context.marker;

    MarkupSegment result;
    result.text.reserve(text.size());
    std::vector<std::uint8_t> seen(table.size(), 0);
    std::vector<std::size_t> open_entries;  // inline opening tokens not closed yet
    std::size_t position = 0;
    for (;;) {
        const std::size_t at = text.find(marker, position);
        if (at == std::string_view::npos) break;
        const std::string_view before = text.substr(position, at - position);
        result.text += before;
        push_text_part(result.parts, before);
        // In "Hi {ZARNO_P1}!" the marker "{ZARNO_P" is found at 3, the search for the brace starts
        // at 11 and finds it at 12, the token is the 10 characters from 3, and the scan resumes at
        // 13.
        const std::size_t close = text.find('}', at + marker.size());
        if (close == std::string_view::npos)
            return std::unexpected(PlaceholderError::invalid_projected_token(
                std::string(first_characters(text.substr(at), unclosed_token_excerpt_characters))));
        const std::string_view token = text.substr(at, close + 1 - at);
        // Only success matters here, the parsed fields are not used: this tells a malformed token
        // from a well-formed one that the source does not have.
        auto parsed = parse_projected_token(token);
        if (!parsed) return std::unexpected(std::move(parsed).error());
        const auto found = context.table_index.find(token);
        if (found == context.table_index.end())
            return std::unexpected(PlaceholderError::unknown_projected_token(std::string(token)));
        const std::size_t index = found->second;
        if (seen[index]) return std::unexpected(PlaceholderError::repeated_projected_token(std::string(token)));
        seen[index] = 1;

        const InlineTag& tag = *table[index].tag;
        if (table[index].is_inline) {
            // Only tags with a pair id take part in the nesting check; other inline tags may stand
            // anywhere.
            if (tag.pair_id) {
                const std::string_view kind = tag_kind_name(tag.type);
                if (kind.ends_with(".open")) {
                    open_entries.push_back(index);
                } else if (kind.ends_with(".close")) {
                    // A closing token must match the opening one met last: open A, open B, close A
                    // fails because B is on top of the stack.
                    if (open_entries.empty() || table[open_entries.back()].tag->pair_id != tag.pair_id)
                        return std::unexpected(PlaceholderError::inline_token_order(std::string(token)));
                    open_entries.pop_back();
                }
            }
            // An inline token adds no text, only a code part that refers to its tag by key.
            result.parts.push_back(SegmentPart::code(tag.key));
        } else {
            // The source's check guarantees the text; an absent one is refused
            // rather than restored as nothing.
            if (!tag.original_text)
                return std::unexpected(PlaceholderError::runtime_placeholder_without_original(tag.key));
            result.text += *tag.original_text;
            push_text_part(result.parts, *tag.original_text);
        }
        // Continues after the token in the input, so restored original text is never scanned for
        // tokens itself.
        position = close + 1;
    }
    const std::string_view rest = text.substr(position);
    result.text += rest;
    push_text_part(result.parts, rest);

    // The first token missing in table order is reported. This runs before the check for open
    // tags, so a forgotten closing token is named as missing and not as an ordering error.
    for (std::size_t i = 0; i < table.size(); ++i)
        if (!seen[i]) return std::unexpected(PlaceholderError::missing_projected_token(table[i].token));
    if (!open_entries.empty())
        return std::unexpected(PlaceholderError::inline_token_order(table[open_entries.back()].token));

    // Tags follow the source's order, while the order in the translation lives in the parts.
    // Copies are stripped, so the source tags keep their metadata for the next target that uses
    // this context.
    for (const RestoreEntry& entry : table)
        if (entry.is_inline) result.tags.push_back(strip_placeholder_metadata(*entry.tag));
    return std::optional<MarkupSegment>(std::move(result));
}

// An entry's own markup takes precedence: it is then read through its own tags and the source's
// tokens are not consulted. The context is null when the unit has no tags, and a bare text then
// stays as it is.
std::expected<void, PlaceholderError> resolve_target_entry(TargetEntry& entry, RestoreContext* context) {
    // Without a text there is nothing for tags or parts to refer to, so markup here is an error,
    // while an entry empty of both is left alone.
    if (!entry.text) {
        if (has_markup(entry.tags)) return std::unexpected(PlaceholderError::text_parts_mismatch());
        return {};
    }
    if (has_markup(entry.tags)) {
        auto segment = read_projected_segment(*entry.text, entry.tags->parts, entry.tags->tag_map);
        if (!segment) return std::unexpected(std::move(segment).error());
        replace_target_set(entry, std::move(*segment));
        return {};
    }
    if (context == nullptr) return {};
    auto restored = restore_projected_text(*context, *entry.text);
    if (!restored) return std::unexpected(std::move(restored).error());
    if (*restored) replace_target_set(entry, std::move(**restored));
    return {};
}

// Works on its own copy of the unit, so an error returns no half-resolved unit.
std::expected<UnitData, PlaceholderError> resolve_unit_placeholders(UnitData unit) {
    if (!unit.tags) {
        // There are no source tokens to look for, but an entry may still carry a projection in its
        // own tags.
        for (TargetEntry& entry : unit.targets) {
            auto resolved = resolve_target_entry(entry, nullptr);
            if (!resolved) return std::unexpected(std::move(resolved).error());
        }
        return unit;
    }
    UnitTags& tags = *unit.tags;
    // Kept aside until the end: writing it back now would replace the tags that the context is
    // about to point to.
    auto source = read_projected_segment(unit.source, tags.source_parts, tags.source_tag_map);
    if (!source) return std::unexpected(std::move(source).error());

    RestoreContext context;
    context.source_tags = &tags.source_tag_map;
    // The first projected tag supplies the marker for the whole unit: "{ZARNO_P1}" has the
    // namespace "ZARNO" and gives "{ZARNO_P". With no projected tag the marker stays unset and
    // restore_projected_text returns nothing for every target.
    for (const InlineTag& tag : tags.source_tag_map) {
        if (!has_placeholder_metadata(tag)) continue;
        auto metadata = read_placeholder_metadata(tag.key, tag.attributes);
        if (!metadata) return std::unexpected(std::move(metadata).error());
        if (!*metadata) continue;
        auto parsed = parse_projected_token((*metadata)->token);
        if (!parsed) return std::unexpected(std::move(parsed).error());
        context.marker = token_marker(parsed->token_namespace);
        break;
    }

    if (unit.target) {
        // The same choice as in resolve_target_entry, except that the tags and parts are stored
        // directly in the unit's tags.
        if (has_markup(tags.target_tag_map, tags.target_parts)) {
            auto target = read_projected_segment(*unit.target, tags.target_parts, tags.target_tag_map);
            if (!target) return std::unexpected(std::move(target).error());
            unit.target = std::move(target->text);
            tags.target_tag_map = std::move(target->tags);
            tags.target_parts = std::move(target->parts);
        } else {
            auto restored = restore_projected_text(context, *unit.target);
            if (!restored) return std::unexpected(std::move(restored).error());
            if (*restored) {
                unit.target = std::move((*restored)->text);
                tags.target_tag_map = std::move((*restored)->tags);
                tags.target_parts = std::move((*restored)->parts);
            }
        }
    }
    // Reusing the context means the token table is built at most once for the unit, however many
    // locales there are.
    for (TargetEntry& entry : unit.targets) {
        auto resolved = resolve_target_entry(entry, &context);
        if (!resolved) return std::unexpected(std::move(resolved).error());
    }
    // The context still looks at the source tags until here.
    unit.source = std::move(source->text);
    tags.source_tag_map = std::move(source->tags);
    tags.source_parts = std::move(source->parts);
    return unit;
}

// Needs no shared context, as each segment is converted with its own tags and parts. Unlike
// read_projected_segment, it does not look for metadata first, so literalize_segment also gets
// segments that were never projected.
std::expected<UnitData, PlaceholderError> literalize_unit_placeholders(UnitData unit) {
    if (unit.tags) {
        UnitTags& tags = *unit.tags;
        auto source = literalize_segment(unit.source, tags.source_parts, tags.source_tag_map);
        if (!source) return std::unexpected(std::move(source).error());
        unit.source = std::move(source->text);
        tags.source_tag_map = std::move(source->tags);
        tags.source_parts = std::move(source->parts);
        if (unit.target) {
            auto target = literalize_segment(*unit.target, tags.target_parts, tags.target_tag_map);
            if (!target) return std::unexpected(std::move(target).error());
            unit.target = std::move(target->text);
            tags.target_tag_map = std::move(target->tags);
            tags.target_parts = std::move(target->parts);
        }
    }
    for (TargetEntry& entry : unit.targets) {
        // Any token in an entry without a tag set is already plain text.
        if (!entry.tags) continue;
        if (!entry.text) {
            if (has_markup(entry.tags)) return std::unexpected(PlaceholderError::text_parts_mismatch());
            continue;
        }
        auto segment = literalize_segment(*entry.text, entry.tags->parts, entry.tags->tag_map);
        if (!segment) return std::unexpected(std::move(segment).error());
        entry.text = std::move(segment->text);
        // The set is kept even when literalizing has emptied its tag list.
        entry.tags = TargetTagSet{std::move(segment->tags), std::move(segment->parts)};
    }
    return unit;
}

}  // namespace zarno::placeholder
