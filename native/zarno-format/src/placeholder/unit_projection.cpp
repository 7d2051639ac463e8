/*
 * Projects a unit by running project_segment on the source, then the unit target, then the
 * per-locale targets. The source has to come first: the marker of its tokens decides whether a
 * target left bare needs a part of its own. The unit's tag set is moved into a local one while
 * this runs and put back at the end when there is something to keep. An error ends the work, and
 * the half-changed unit is dropped with it.
 */
#include "placeholder/unit_projection.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "placeholder/placeholder_projection.hpp"

namespace zarno::placeholder {
namespace {

bool has_markup(const std::vector<InlineTag>& tags, const std::vector<SegmentPart>& parts) {
    return !tags.empty() || !parts.empty();
}

// Projects one segment in place. A segment that had no markup and gained no
// tags keeps its text and stays without parts. Answers the marker of the
// tokens issued, if any.
std::expected<std::optional<std::string>, PlaceholderError> project_in_place(std::string& text,
                                                                            std::vector<InlineTag>& tags,
                                                                            std::vector<SegmentPart>& parts,
                                                                            const ProjectionOptions& options) {
    const bool had_markup = has_markup(tags, parts);
    auto projected = project_segment(text, parts, tags, options);
    if (!projected) return std::unexpected(std::move(projected).error());
    if (!had_markup && projected->tags.empty()) return std::optional<std::string>{};
    std::optional<std::string> marker;
    // Read before the tags are moved out below. Tags without placeholder metadata give no marker,
    // so such a source never makes a target count as misread.
    if (has_placeholder_metadata(projected->tags)) marker = token_marker(projected->token_namespace);
    text = std::move(projected->text);
    tags = std::move(projected->tags);
    parts = std::move(projected->parts);
    return marker;
}

// A target left as bare text is restored against the source's tokens; when
// it already holds the source's marker, that text would be read as tokens
// (replaced or refused). Its text as its one part makes it a segment of its
// own, which restoration gives back unchanged.
bool would_be_misread(const std::string& text, const std::optional<std::string>& source_marker) {
    return source_marker && text.find(*source_marker) != std::string::npos;
}

}  // namespace

std::expected<UnitData, PlaceholderError> project_unit_placeholders(UnitData unit, const ProjectionOptions& options) {
    // Remembered so that a unit that came with an empty tag set leaves with one, not with none.
    const bool had_tags = unit.tags.has_value();
    UnitTags tags = had_tags ? std::move(*unit.tags) : UnitTags{};
    unit.tags.reset();

    auto source = project_in_place(unit.source, tags.source_tag_map, tags.source_parts, options);
    if (!source) return std::unexpected(std::move(source).error());
    const std::optional<std::string>& source_marker = *source;

    if (options.project_targets) {
        if (unit.target) {
            auto target = project_in_place(*unit.target, tags.target_tag_map, tags.target_parts, options);
            if (!target) return std::unexpected(std::move(target).error());
            // Tested after the projection: no markup at this point means the target was left as
            // bare text, the case in which the source's marker matters.
            if (!has_markup(tags.target_tag_map, tags.target_parts) && would_be_misread(*unit.target, source_marker))
                tags.target_parts.push_back(SegmentPart::text(*unit.target));
        }
        for (TargetEntry& entry : unit.targets) {
            // Without a text there is nothing that tags or parts could belong to, so they are
            // refused; an empty set is let through untouched.
            if (!entry.text) {
                if (entry.tags && has_markup(entry.tags->tag_map, entry.tags->parts))
                    return std::unexpected(PlaceholderError::text_parts_mismatch());
                continue;
            }
            const bool had_set = entry.tags.has_value();
            TargetTagSet set = had_set ? std::move(*entry.tags) : TargetTagSet{};
            entry.tags.reset();
            const bool had_markup = has_markup(set.tag_map, set.parts);
            auto projected = project_segment(*entry.text, set.parts, set.tag_map, options);
            if (!projected) return std::unexpected(std::move(projected).error());
            // Markup that came in is replaced by the projected parts even when no tags result. In
            // the other branches the projected text and parts are dropped and the entry keeps its
            // own text.
            if (had_markup || !projected->tags.empty()) {
                entry.text = std::move(projected->text);
                entry.tags = TargetTagSet{std::move(projected->tags), std::move(projected->parts)};
            } else if (would_be_misread(*entry.text, source_marker)) {
                entry.tags = TargetTagSet{{}, {SegmentPart::text(*entry.text)}};
            } else if (had_set) {
                // The set was moved out above; handing it back keeps an entry with an empty set
                // distinct from one without a set.
                entry.tags = std::move(set);
            }
        }
    }

    if (had_tags || has_markup(tags.source_tag_map, tags.source_parts) ||
        has_markup(tags.target_tag_map, tags.target_parts))
        unit.tags = std::move(tags);
    return unit;
}

ProjectionOptions unit_projection_options(const UnitData& unit, const ProjectionOptions& options) {
    ProjectionOptions copy = options;
    if (const std::string* flags = unit.extensions.find("flags")) {
        std::vector<PlaceholderSyntax> enabled(options.placeholder.enabled.begin(), options.placeholder.enabled.end());
        // Replaces the placeholder options alone; switches such as project_targets stay as the
        // caller gave them. The flags go in as one string, not split here.
        copy.placeholder = build_placeholder_options(enabled, {*flags}, true);
    }
    return copy;
}

std::expected<UnitData, PlaceholderError> apply_placeholder_projection(UnitData unit,
                                                                      const ProjectionOptions& options) {
    if (!options.runtime_placeholders && !options.inline_placeholders) return unit;
    // Worked out before the unit is moved away, since its extensions are read here.
    const ProjectionOptions unit_options = unit_projection_options(unit, options);
    return project_unit_placeholders(std::move(unit), unit_options);
}

}  // namespace zarno::placeholder
