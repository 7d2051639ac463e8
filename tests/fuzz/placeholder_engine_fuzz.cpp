// The placeholder engine over random texts and options. Detection answers
// the same as offsets and as records (and its remembered bracket scans as
// fresh ones), every placeholder lies inside the text in order and within
// the limits; the canonical form is the detection's;
// a text reformed against itself comes back unchanged; a unit projected and
// then resolved gives its texts and tags back, projecting twice changes
// nothing more, and literalizing keeps the projected texts.
//
// Input: an options header, a unit header (whether the unit has a target,
// and gettext flags), then up to three segments (source, unit target,
// per-locale target) separated by FF FF; FF followed by another byte puts an
// inline tag there.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_input.hpp"
#include "fuzz/fuzz_target.hpp"
#include "placeholder/canonical_form.hpp"
#include "placeholder/detect_placeholders.hpp"
#include "placeholder/find_placeholders.hpp"
#include "placeholder/placeholder_options.hpp"
#include "placeholder/placeholder_projection.hpp"
#include "placeholder/placeholder_reform.hpp"
#include "placeholder/placeholder_restoration.hpp"
#include "placeholder/placeholder_scanners.hpp"
#include "placeholder/unit_projection.hpp"

namespace zarno::fuzz {
namespace {

using namespace placeholder;

ProjectionOptions decode_options(FuzzInput& input) {
    std::vector<PlaceholderSyntax> ids;
    const std::uint64_t mode = input.number(3);
    if (mode == 1) {
        ids.push_back(static_cast<PlaceholderSyntax>(input.number(syntax_count - 1)));
    } else if (mode == 2) {
        const std::uint64_t mask = input.number((1ULL << 48) - 1);
        for (std::size_t id = 0; id < syntax_count; ++id)
            if (mask >> id & 1) ids.push_back(static_cast<PlaceholderSyntax>(id));
    } else if (mode == 3) {
        for (std::size_t id = 0; id < syntax_count; ++id) ids.push_back(static_cast<PlaceholderSyntax>(id));
    }
    ProjectionOptions options;
    options.placeholder = build_placeholder_options(ids, {}, mode == 0);
    const std::uint8_t switches = input.byte();
    options.runtime_placeholders = switches & 1;
    options.inline_placeholders = switches & 2;
    options.project_targets = switches & 4;
    if (switches & 8) {  // small limits, so that every limit is met
        options.placeholder.max_input_bytes = 1 + input.number(511);
        options.placeholder.max_occurrences = 1 + input.number(15);
        options.placeholder.max_placeholder_bytes = 1 + input.number(63);
        options.placeholder.max_nesting = 1 + input.number(7);
    }
    return options;
}

// One segment: its text, with text parts and inline tags when it has any.
struct Segment {
    std::string text;
    TargetTagSet tags;
};

constexpr char kMark = '\xff';

// The bytes up to FF FF (or the end) as a segment; the tags take keys with
// `prefix`, which may be the placeholder tags' own so that keys collide.
Segment decode_segment(std::string_view& rest, const std::string& prefix) {
    Segment segment;
    std::vector<std::string> open;  // pair ids opened and not closed yet
    std::string run;
    const auto end_run = [&] {
        segment.text += run;
        push_text_part(segment.tags.parts, run);
        run.clear();
    };
    while (!rest.empty()) {
        const char c = rest.front();
        rest.remove_prefix(1);
        if (c != kMark) {
            run += c;
            continue;
        }
        if (rest.empty()) break;
        const auto choice = static_cast<std::uint8_t>(rest.front());
        rest.remove_prefix(1);
        if (choice == 0xff) break;  // the next segment starts
        end_run();
        const std::string key = prefix + std::to_string(segment.tags.tag_map.size() + (choice >> 4));
        InlineTag tag;
        tag.key = key;
        tag.id = key;
        switch (choice % 4) {
            case 0: tag.type = TagKind::BrStandalone; break;
            case 1:
                tag.type = TagKind::BOpen;
                open.push_back("p" + key);
                tag.pair_id = open.back();
                break;
            case 2:
                tag.type = TagKind::BClose;
                if (!open.empty()) {
                    tag.pair_id = open.back();
                    open.pop_back();
                }
                break;
            default:
                tag.type = TagKind::CustomStandalone;
                tag.attributes.append("class", "x");
                break;
        }
        segment.tags.tag_map.push_back(std::move(tag));
        segment.tags.parts.push_back(SegmentPart::code(key));
    }
    end_run();
    if (segment.tags.tag_map.empty()) segment.tags.parts.clear();
    return segment;
}

// The balanced scans that detection remembers across a text's openings
// answer as a fresh scan from each opening does. A fresh scan per opening
// costs up to the size limit each, so only short texts are checked.
void check_remembered_scans(std::string_view text, const PlaceholderOptions& options) {
    if (text.size() > 4096) return;
    ScanMemo memo(text, options.max_placeholder_bytes, options.max_nesting);
    for (std::uint64_t at = 0; at < text.size(); ++at) {
        if (text[at] != '{' && text[at] != '(') continue;
        const BalancedScan fresh = balanced_scan(text, at, options.max_placeholder_bytes, options.max_nesting);
        const BalancedScan remembered = memo.balanced(at);
        FUZZ_CHECK(remembered.outcome == fresh.outcome);
        FUZZ_CHECK(fresh.outcome != BalancedScan::Outcome::closed || remembered.close == fresh.close);
    }
}

// The text is scanned from a block of its exact size, so that a read past its
// end is reported.
void check_detection(std::string_view whole_text, const PlaceholderOptions& options) {
    const ExactCopy copy(whole_text);
    const std::string_view text = copy.view();
    check_remembered_scans(text, options);
    const auto found = find_placeholders(text, options);
    const auto spans = find_placeholder_spans(text, options);
    FUZZ_CHECK(found.has_value() == spans.has_value());
    const auto form = canonicalize_text(text, options);
    FUZZ_CHECK(form.has_value() == found.has_value());
    if (!found) {
        FUZZ_CHECK(found.error() == spans.error());
        FUZZ_CHECK(form.error() == found.error());
        FUZZ_CHECK(!format_placeholder_error(found.error()).empty());
        return;
    }
    FUZZ_CHECK(found->size() == spans->size());
    FUZZ_CHECK(found->size() <= options.max_occurrences);
    const PlaceholderDetection detection(text, *spans);
    std::uint64_t previous_end = 0;
    for (std::size_t i = 0; i < found->size(); ++i) {
        const PlaceholderOccurrence& o = (*found)[i];
        const DetectedPlaceholder record = detection[i];
        FUZZ_CHECK(record.syntax == syntax_name(o.syntax) && record.role == role_name(o.role) &&
                   record.value_type == value_type_name(o.value_type));
        FUZZ_CHECK(record.key == o.key && record.text == o.text && record.start == o.start &&
                   record.end == o.end && record.key_start == o.key_start && record.key_end == o.key_end);
        FUZZ_CHECK(previous_end <= o.start && o.start < o.end && o.end <= text.size());
        FUZZ_CHECK(o.end - o.start <= options.max_placeholder_bytes);
        FUZZ_CHECK(o.text == text.substr(o.start, o.end - o.start));
        FUZZ_CHECK(!o.key.empty());
        FUZZ_CHECK(o.key_start.has_value() == o.key_end.has_value());
        if (o.key_start) {
            FUZZ_CHECK(o.start <= *o.key_start && *o.key_start <= *o.key_end && *o.key_end <= o.end);
            FUZZ_CHECK(o.key == text.substr(*o.key_start, *o.key_end - *o.key_start));
        } else {
            FUZZ_CHECK(o.key[0] == '@');
        }
        previous_end = o.end;
    }
    FUZZ_CHECK(*form == build_canonical_form(text, *found));
    FUZZ_CHECK(form->signature.starts_with(signature_prefix));

    // Against itself a text keeps every key, so its reform changes nothing.
    const auto reformed = reform_candidate_target(text, text, text, options);
    FUZZ_CHECK(reformed.has_value());
    FUZZ_CHECK(*reformed == (ReformResult{std::string(text), form->signature, false}));
}

// Another text reformed for a query equal to its candidate source either
// fails or keeps its every byte.
void check_reform(std::string_view source_text, std::string_view target_text, const PlaceholderOptions& options) {
    const ExactCopy source(source_text);
    const ExactCopy target(target_text);
    const auto reformed = reform_candidate_target(source.view(), target.view(), source.view(), options);
    if (!reformed) return;
    FUZZ_CHECK(reformed->text == target_text);
    FUZZ_CHECK(!reformed->rewritten);
}

// Parts as restoration gives them back: a segment without markup whose
// projection found something comes back with its text as its one part.
std::vector<SegmentPart> expected_parts(const std::vector<SegmentPart>& original, const std::string& text,
                                        const std::vector<SegmentPart>& got) {
    if (!original.empty() || got.empty()) return original;
    return {SegmentPart::text(text)};
}

// Projection as the readers apply it: a unit's "flags" extension rebuilds
// its options.
void check_round_trip(const UnitData& unit, const ProjectionOptions& options) {
    const auto projected = apply_placeholder_projection(unit, options);
    if (!projected) return;
    const auto again = apply_placeholder_projection(*projected, options);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *projected);

    const auto literal = literalize_unit_placeholders(*projected);
    FUZZ_CHECK(literal.has_value());
    FUZZ_CHECK(literal->source == projected->source);
    FUZZ_CHECK(literal->target == projected->target);

    // Targets left unprojected are taken for translations that may carry the
    // source's tokens, so one that already held token-like text is read as
    // tokens: only the absence of a crash is asked of it.
    const auto resolved = resolve_unit_placeholders(*projected);
    const auto holds_token_text = [](const std::optional<std::string>& text) {
        return text && text->find("{ZARNO") != std::string::npos;
    };
    bool targets_ambiguous = !options.project_targets && holds_token_text(unit.target);
    for (const TargetEntry& entry : unit.targets) targets_ambiguous |= !options.project_targets && holds_token_text(entry.text);
    if (targets_ambiguous) return;
    FUZZ_CHECK(resolved.has_value());
    FUZZ_CHECK(resolved->source == unit.source);
    FUZZ_CHECK(resolved->target == unit.target);
    const UnitTags none;
    const UnitTags& before = unit.tags ? *unit.tags : none;
    if (resolved->tags) {
        FUZZ_CHECK(resolved->tags->source_tag_map == before.source_tag_map);
        FUZZ_CHECK(resolved->tags->target_tag_map == before.target_tag_map);
        FUZZ_CHECK(resolved->tags->source_parts ==
                   expected_parts(before.source_parts, unit.source, resolved->tags->source_parts));
        FUZZ_CHECK(resolved->tags->target_parts ==
                   expected_parts(before.target_parts, unit.target.value_or(""), resolved->tags->target_parts));
    } else {
        FUZZ_CHECK(!unit.tags);
    }
    FUZZ_CHECK(resolved->targets.size() == unit.targets.size());
    for (std::size_t i = 0; i < unit.targets.size(); ++i) {
        const TargetEntry& was = unit.targets[i];
        const TargetEntry& got = resolved->targets[i];
        FUZZ_CHECK(got.text == was.text);
        if (was.tags) {
            FUZZ_CHECK(got.tags == was.tags);
        } else if (got.tags) {
            FUZZ_CHECK(got.tags->tag_map.empty());
            FUZZ_CHECK(got.tags->parts == expected_parts({}, *was.text, got.tags->parts));
        }
    }
}

}  // namespace

ZARNO_FUZZ_TARGET(placeholder_engine) {
    FuzzInput input(bytes);
    const ProjectionOptions options = decode_options(input);
    const std::uint8_t unit_switches = input.byte();
    const bool with_target = unit_switches & 1;
    const std::string_view flags = unit_switches & 2 ? input.text(32) : std::string_view();
    std::string_view rest = input.rest();
    const Segment source = decode_segment(rest, "zarno-ph-");
    const Segment target = decode_segment(rest, "t");
    const Segment locale = decode_segment(rest, "de-");

    for (const Segment* segment : {&source, &target, &locale}) check_detection(segment->text, options.placeholder);
    check_reform(source.text, target.text, options.placeholder);

    UnitData unit;
    unit.source = source.text;
    if (with_target) unit.target = target.text;
    if (!source.tags.tag_map.empty() || (with_target && !target.tags.tag_map.empty())) {
        unit.tags = UnitTags{source.tags.tag_map, with_target ? target.tags.tag_map : std::vector<InlineTag>{},
                             source.tags.parts, with_target ? target.tags.parts : std::vector<SegmentPart>{}};
    }
    TargetEntry entry;
    entry.locale = "de";
    entry.text = locale.text;
    if (!locale.tags.tag_map.empty()) entry.tags = locale.tags;
    unit.targets.push_back(std::move(entry));
    if (unit_switches & 2) unit.extensions.append("flags", std::string(flags));
    check_round_trip(unit, options);
}

}  // namespace zarno::fuzz
