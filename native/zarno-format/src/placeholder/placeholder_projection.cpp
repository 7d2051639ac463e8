/*
 * Replaces placeholders in a segment's text with numbered tokens, each backed by a tag that
 * carries metadata and the original text, and can undo or flatten such a projection.
 * project_segment first has walk_segment check the markup and strip earlier tokens, then chooses a
 * namespace whose marker is not in the plain text, then goes through the parts in order. Text runs
 * and code parts draw their sequence numbers from one shared ProjectionState, so the numbers
 * follow the order of the output. Failures come back as error values, without a partial result.
 */
#include "placeholder/placeholder_projection.hpp"

#include <algorithm>
#include <bitset>
#include <charconv>
#include <limits>
#include <utility>

#include "placeholder/find_placeholders.hpp"
#include "hash/text_key_map.hpp"

namespace zarno::placeholder {
namespace {

constexpr std::uint64_t fnv_offset_basis = 0xCBF29CE484222325ULL;
constexpr std::uint64_t fnv_prime = 0x100000001B3ULL;

// The suffixes "_2" .. "_1024" tried after the hashed base.
constexpr std::uint64_t first_suffix = 2;
// Also sizes the bitset in taken_suffixes, where the bit index is the suffix itself.
constexpr std::uint64_t last_suffix = 1024;

void append_number(std::string& out, std::uint64_t value) {
    // The largest 64-bit value, 18446744073709551615, has exactly 20 digits, so to_chars cannot
    // run out of room and its error code needs no check.
    char buffer[20];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void append_hex16(std::string& out, std::uint64_t value, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Goes from the top four bits to the lowest and keeps leading zeros, so the result is 16
    // digits long for every value: 0xAB gives fourteen zeros and then "AB".
    for (int shift = 60; shift >= 0; shift -= 4) out += digits[(value >> shift) & 0xF];
}

// One optional "+", then decimal digits only, without overflow.
std::optional<std::uint64_t> parse_decimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // The built-ins return true on overflow. For 18446744073709551616 the multiplication still
        // fits, giving ...610, and adding the final 6 is what overflows.
        if (__builtin_mul_overflow(value, 10, &value) ||
            __builtin_add_overflow(value, static_cast<std::uint64_t>(c - '0'), &value))
            return std::nullopt;
    }
    return value;
}

// A namespace together with the verdict that next_sequence needs before it may issue tokens in it.
struct ChosenNamespace {
    std::string name;
    bool free = true;  // its marker does not occur in the text
};

// The "_<n>" suffixes of `base` whose marker occurs in the text, found in one
// pass rather than one search per candidate.
std::bitset<last_suffix + 1> taken_suffixes(std::string_view text, std::string_view prefix) {
    std::bitset<last_suffix + 1> taken;
    for (std::size_t at = text.find(prefix); at != std::string_view::npos; at = text.find(prefix, at + 1)) {
        std::string_view rest = text.substr(at + prefix.size());
        // Reading stops after five digits: 1024 has four, so a longer number cannot be a
        // candidate, and a sixth digit fails the "_P" test below.
        std::size_t digits = 0;
        while (digits < rest.size() && digits < 5 && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
        // Only the exact spelling of a candidate's marker counts. With base B, "{B_12_P" takes
        // suffix 12, while "{B_012_P" and "{B_12_X" take nothing.
        if (digits == 0 || rest[0] == '0' || !rest.substr(digits).starts_with("_P")) continue;
        const auto value = parse_decimal(rest.substr(0, digits));
        if (value && *value <= last_suffix) taken.set(*value);
    }
    return taken;
}

// Tries the default name, then the default name with the text's hash, then that with a numeric
// suffix. The outcome depends on nothing but the text and the hash function, so equal input gives
// equal tokens.
ChosenNamespace choose_namespace(std::string_view text, TextHash hash) {
    if (text.find(token_marker(default_token_namespace)) == std::string_view::npos)
        return {std::string(default_token_namespace)};
    std::string base(default_token_namespace);
    base += '_';
    append_hex16(base, hash(text), true);
    if (text.find(token_marker(base)) == std::string_view::npos) return {std::move(base)};
    const std::string prefix = "{" + base + "_";
    const auto taken = taken_suffixes(text, prefix);
    for (std::uint64_t suffix = first_suffix; suffix <= last_suffix; ++suffix) {
        if (taken.test(suffix)) continue;
        base += '_';
        append_number(base, suffix);
        return {std::move(base)};
    }
    // Every candidate occurs: the last resort is not checked against the text.
    base += '_';
    // The suffix is the text length in bytes. For 1023 different markers to occur, the text must
    // be longer than 1024 bytes, so this name is not one of those already tried.
    append_number(base, text.size());
    // A name whose marker does occur is still returned, with free unset; next_sequence then
    // refuses to issue a token in it.
    const bool free = text.find(token_marker(base)) == std::string_view::npos;
    return {std::move(base), free};
}

// Picks the errors that mean parts, tags and text do not fit together. project_segment answers
// these by handing the segment back as it came, provided no tag holds projection metadata; other
// errors reach the caller.
bool segment_error_leaves_unprojected(PlaceholderErrorKind kind) {
    switch (kind) {
    case PlaceholderErrorKind::duplicate_tag_map_key:
    case PlaceholderErrorKind::duplicate_code_part_reference:
    case PlaceholderErrorKind::code_part_without_tag_map_entry:
    case PlaceholderErrorKind::tag_map_entry_without_code_part:
    case PlaceholderErrorKind::text_parts_mismatch:
        return true;
    default:
        return false;
    }
}

enum class WalkMode : std::uint8_t {
    index,       // strip the projection: runtime tokens back to their text
    literalize,  // give the projection up: every token stays as plain text
};

// The checks of a segment's markup and tokens, shared by indexing and
// literalization; they differ only in what a projected code part becomes.
std::expected<MarkupSegment, PlaceholderError> walk_segment(std::string_view text,
                                                           const std::vector<SegmentPart>& parts,
                                                           const std::vector<InlineTag>& tags, WalkMode mode) {
    // The map borrows its keys from tags, which must stay unchanged during the walk.
    hash::TextKeyMap<std::string_view, std::size_t> tag_index;
    tag_index.reserve(tags.size());
    for (std::size_t i = 0; i < tags.size(); ++i)
        if (!tag_index.emplace(tags[i].key, i).second)
            return std::unexpected(PlaceholderError::duplicate_tag_map_key(tags[i].key));
    // Without parts the text stands for itself and is not compared with anything. A tag is an
    // error here, since no code part could refer to it.
    if (parts.empty()) {
        if (!tags.empty()) return std::unexpected(PlaceholderError::tag_map_entry_without_code_part(tags.front().key));
        return MarkupSegment{std::string(text), {}, {}};
    }

    // What the parts and tokens spell, matched against the text as it goes.
    std::size_t spelled = 0;
    // Once a piece fails to match, this stays false and the position stops moving. The verdict is
    // given after the loop, so a more specific error about a reference or token is reported first.
    // The position moves only past matched text, so it never exceeds the text's size.
    bool spells_text = true;
    const auto spell = [&](std::string_view piece) {
        if (spells_text && text.substr(spelled).starts_with(piece)) spelled += piece.size();
        else spells_text = false;
    };
    MarkupSegment result;
    result.parts.reserve(parts.size());
    std::vector<std::uint8_t> referenced(tags.size(), 0);  // per tag: named by a code part
    // Per tag: its code part was turned into text, so the tag is left out of the result.
    std::vector<std::uint8_t> dropped(tags.size(), 0);
    std::uint64_t expected_sequence = 1;
    std::string token_namespace;  // fixed by the first token
    bool have_namespace = false;

    for (const SegmentPart& part : parts) {
        if (part.kind == SegmentPartKind::Text) {
            spell(part.value);
            if (mode == WalkMode::index) result.text += part.value;
            push_text_part(result.parts, part.value);
            continue;
        }
        // A reference without a tag fails on first sight, so a repeated
        // reference always names a tag: its flag tells it is repeated.
        const auto found = tag_index.find(std::string_view(part.value));
        if (found == tag_index.end())
            return std::unexpected(PlaceholderError::code_part_without_tag_map_entry(part.value));
        const std::size_t index = found->second;
        if (referenced[index]) return std::unexpected(PlaceholderError::duplicate_code_part_reference(part.value));
        referenced[index] = 1;
        const InlineTag& tag = tags[index];
        auto metadata = read_placeholder_metadata(tag.key, tag.attributes);
        if (!metadata) return std::unexpected(std::move(metadata).error());
        // An ordinary code part has no trace in the text, so nothing is spelled for it: the parts
        // "a", code, "b" match the text "ab".
        if (!*metadata) {
            result.parts.push_back(part);
            continue;
        }
        const PlaceholderMetadata& meta = **metadata;
        // The incoming text holds the token, not the original placeholder, so the token is what
        // must match in both modes.
        spell(meta.token);
        auto parsed = parse_projected_token(meta.token);
        if (!parsed) return std::unexpected(std::move(parsed).error());
        // Tokens must count 1, 2, 3 in the order of the parts. Token 1 followed by token 3 reports
        // expected 2, got 3.
        if (parsed->sequence != expected_sequence)
            return std::unexpected(PlaceholderError::unexpected_token_sequence(expected_sequence, parsed->sequence));
        // The number is stored twice, in the token and in its own attribute, and the two must
        // agree.
        if (meta.sequence != parsed->sequence)
            return std::unexpected(PlaceholderError::unexpected_token_sequence(parsed->sequence, meta.sequence));
        if (!have_namespace) {
            token_namespace = parsed->token_namespace;
            have_namespace = true;
        } else if (parsed->token_namespace != token_namespace) {
            return std::unexpected(PlaceholderError::invalid_projected_token(meta.token));
        }
        ++expected_sequence;

        // The token is already part of the text, so its code part only turns into a text part that
        // merges with its neighbours.
        if (mode == WalkMode::literalize) {
            push_text_part(result.parts, meta.token);
            dropped[index] = 1;
        } else if (meta.kind == PlaceholderKind::inline_) {
            // An inline tag is real markup of the segment, so part and tag stay. Its token is not
            // copied to result.text, and its metadata is stripped at the end.
            result.parts.push_back(part);
        } else {
            if (tag.type != TagKind::PlaceholderStandalone)
                return std::unexpected(PlaceholderError::existing_projection_metadata(tag.key));
            if (!tag.original_text)
                return std::unexpected(PlaceholderError::runtime_placeholder_without_original(tag.key));
            // This restores the plain text as it was before projection. Joining it to the
            // neighbouring text parts lets a new projection scan the whole run at once.
            result.text += *tag.original_text;
            push_text_part(result.parts, *tag.original_text);
            dropped[index] = 1;
        }
    }
    // The second test catches text left over at the end: parts spelling "ab" against the text
    // "abc" stop at 2 of 3 bytes.
    if (!spells_text || spelled != text.size()) return std::unexpected(PlaceholderError::text_parts_mismatch());
    if (const InlineTag* unreferenced = find_unreferenced_tag(tags, referenced))
        return std::unexpected(PlaceholderError::tag_map_entry_without_code_part(unreferenced->key));

    // Literalizing does not alter the text. Every tag with metadata has been dropped by now, so
    // the tags copied below carry none and need no stripping.
    if (mode == WalkMode::literalize) result.text = std::string(text);
    result.tags.reserve(tags.size());
    for (std::size_t i = 0; i < tags.size(); ++i)
        if (!dropped[i])
            result.tags.push_back(mode == WalkMode::index ? strip_placeholder_metadata(tags[i]) : tags[i]);
    return result;
}

// The working state of one project_segment call.
struct ProjectionState {
    std::string text;                // output text
    std::vector<SegmentPart> parts;  // output parts
    std::vector<InlineTag> tags;     // output tags: the segment's own, then the placeholder tags
    std::string token_namespace;
    bool namespace_free = true;  // false only for the untested last-resort namespace
    std::array<std::uint64_t, family_count> keyless{};  // keyless placeholders met per family
    // The segment's own tag keys, to their output tags. The keys allocated
    // for placeholders are not kept: they cannot collide with one another
    // (each holds its own sequence number), only with the segment's tags.
    hash::TextKeyMap<std::string, std::size_t> tag_index;
    // Counts calls of allocate_tag_key; it only helps to bound the search for a free suffix.
    std::uint64_t allocated_keys = 0;
    // Borrowed from the caller of project_segment, not owned.
    const ProjectionOptions* options = nullptr;
    std::uint64_t token_counter = 0;  // last sequence number issued
    std::uint64_t plain_offset = 0;   // bytes of unprojected text consumed
    std::uint64_t hash = 0;           // of the unprojected text
};

// The next sequence number, or the error that forbids one.
std::expected<std::uint64_t, PlaceholderError> next_sequence(ProjectionState& state) {
    // Runtime and inline tokens count against the same limit. With a limit of 2, numbers 1 and 2
    // are issued and the third request fails.
    if (state.token_counter >= state.options->placeholder.max_occurrences)
        return std::unexpected(PlaceholderError::occurrence_limit_exceeded(state.options->placeholder.max_occurrences));
    // A token of the last-resort namespace could be read back as text that
    // was already there, so none is issued in it.
    if (!state.namespace_free) return std::unexpected(PlaceholderError::namespace_exhausted());
    return ++state.token_counter;
}

// The first of "zarno-ph-<n>", "zarno-<hash>-ph-<n>", then that with "-2" up
// to "-<k + 2>" (k keys in use) that no key in use has taken.
std::expected<std::string, PlaceholderError> allocate_tag_key(ProjectionState& state, std::uint64_t sequence) {
    const auto in_use = [&](const std::string& key) {
        return !state.tag_index.empty() && state.tag_index.contains(key);
    };
    ++state.allocated_keys;
    std::string key = "zarno-ph-";
    append_number(key, sequence);
    if (!in_use(key)) return key;
    key = "zarno-";
    append_hex16(key, state.hash, false);
    key += "-ph-";
    append_number(key, sequence);
    if (!in_use(key)) return key;
    // The keys in use before this one.
    const std::uint64_t last = static_cast<std::uint64_t>(state.tag_index.size()) + state.allocated_keys - 1 + 2;
    std::string candidate;
    // The range holds more candidates than the segment has tags, so one must be free. With one tag
    // and the first allocation, last is 1 + 1 - 1 + 2 = 3: suffixes 2 and 3 are tried, and one tag
    // can block only one of them.
    for (std::uint64_t suffix = 2; suffix <= last; ++suffix) {
        candidate = key;
        candidate += '-';
        append_number(candidate, suffix);
        if (!in_use(candidate)) return candidate;
    }
    return std::unexpected(PlaceholderError::namespace_exhausted());
}

void append_projected_run(ProjectionState& state, std::string_view run) {
    state.text += run;
    // An empty run adds no part, so a placeholder at the very start or end of a run leaves no
    // empty text part beside it.
    if (!run.empty()) state.parts.push_back(SegmentPart::text(std::string(run)));
}

// Tag positions are signed, so an offset beyond the signed range is held at the maximum instead of
// turning negative.
std::int64_t capped_position(std::uint64_t offset) {
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(std::min(offset, max));
}

// Handles one run of text between code parts. Each run is scanned on its own, so a placeholder
// cannot reach across a code part. plain_offset moves on only after the run is done, because the
// tag positions are computed from its start.
std::expected<void, PlaceholderError> emit_projected_tokens(ProjectionState& state, std::string_view run) {
    if (!state.options->runtime_placeholders) {
        append_projected_run(state, run);
        state.plain_offset += run.size();
        return {};
    }
    auto found = find_placeholders(run, state.options->placeholder);
    if (!found) return std::unexpected(std::move(found).error());
    // End of the last placeholder handled. The text between placeholders is cut out by offsets, so
    // the occurrences must come in rising order and must not overlap.
    std::uint64_t previous_end = 0;
    for (PlaceholderOccurrence& occurrence : *found) {
        auto sequence = next_sequence(state);
        if (!sequence) return std::unexpected(std::move(sequence).error());
        // A placeholder without a key of its own gets a positional one: "@0", "@1" and so on,
        // counted per syntax family. The counters live in the state, so the numbering goes on
        // across the runs of a segment.
        if (!occurrence.key_start) {
            std::uint64_t& counter = state.keyless[family_ordinal(syntax_family(occurrence.syntax))];
            occurrence.key = "@";
            append_number(occurrence.key, counter++);
        }
        append_projected_run(state, run.substr(previous_end, occurrence.start - previous_end));
        previous_end = occurrence.end;

        std::string token = make_projected_token(state.token_namespace, *sequence);
        auto key = allocate_tag_key(state, *sequence);
        if (!key) return std::unexpected(std::move(key).error());
        // The text receives the token while the code part names the tag by key. walk_segment later
        // finds the token through that tag's metadata and matches it against the text.
        state.text += token;
        state.parts.push_back(SegmentPart::code(*key));

        InlineTag tag;
        // The id must be copied before the key is moved from on the next line.
        tag.id = *key;
        tag.key = std::move(*key);
        tag.type = TagKind::PlaceholderStandalone;
        std::string sequence_text;
        append_number(sequence_text, *sequence);
        tag.attributes.pairs.reserve(7);
        tag.attributes.append(std::string(metadata_kind_key), "runtime");
        tag.attributes.append(std::string(metadata_syntax_key), std::string(syntax_name(occurrence.syntax)));
        tag.attributes.append(std::string(metadata_key_key), std::move(occurrence.key));
        tag.attributes.append(std::string(metadata_role_key), std::string(role_name(occurrence.role)));
        tag.attributes.append(std::string(metadata_value_type_key),
                              std::string(value_type_name(occurrence.value_type)));
        tag.attributes.append(std::string(metadata_sequence_key), std::move(sequence_text));
        // The token can be moved here because the output text already has its copy.
        tag.attributes.append(std::string(metadata_token_key), std::move(token));
        // walk_segment puts this text back when the projection is stripped, and fails if a runtime
        // tag lacks it.
        tag.original_text = std::move(occurrence.text);
        // Counted in the unprojected text across runs: 10 bytes in earlier runs and a start of 3
        // give position 13.
        tag.position = capped_position(state.plain_offset + occurrence.start);
        // Zero-based, so sequence 1 has order 0. Inline tokens use up numbers too, which can leave
        // gaps between the orders of placeholder tags.
        tag.order = capped_position(*sequence - 1);
        state.tags.push_back(std::move(tag));
    }
    append_projected_run(state, run.substr(previous_end));
    state.plain_offset += run.size();
    return {};
}

}  // namespace

bool is_metadata_key(std::string_view key) {
    // The prefix test quickly turns away unrelated attributes. The list decides, so a key with
    // this prefix that is not listed is not metadata.
    if (!key.starts_with("zarno.placeholder.")) return false;
    return std::find(metadata_keys.begin(), metadata_keys.end(), key) != metadata_keys.end();
}

// Each byte is mixed in before the multiplication, as FNV-1a requires. Reading bytes as unsigned
// keeps values from 0x80 up from being sign-extended, and the product wraps modulo 2^64. Empty
// text gives the offset basis.
std::uint64_t fnv1a_64(std::string_view text) {
    std::uint64_t hash = fnv_offset_basis;
    for (unsigned char byte : text) {
        hash ^= byte;
        hash *= fnv_prime;
    }
    return hash;
}

// Returns the name without the verdict on whether it is free; token_namespace_is_free gives that
// answer for the same text.
std::string choose_token_namespace(std::string_view text, TextHash hash) {
    return choose_namespace(text, hash).name;
}

bool token_namespace_is_free(std::string_view text, std::string_view token_namespace) {
    return text.find(token_marker(token_namespace)) == std::string_view::npos;
}

// The part that tokens of one namespace share, without number or closing brace. Searching for it
// means that even an unfinished lookalike in the text rules the namespace out.
std::string token_marker(std::string_view token_namespace) {
    std::string marker;
    marker.reserve(token_namespace.size() + 3);
    marker += '{';
    marker += token_namespace;
    marker += "_P";
    return marker;
}

// Namespace NS and sequence 7 give "{NS_P7}", the form parse_projected_token takes apart.
std::string make_projected_token(std::string_view token_namespace, std::uint64_t sequence) {
    std::string token = token_marker(token_namespace);
    append_number(token, sequence);
    token += '}';
    return token;
}

std::expected<ProjectedToken, PlaceholderError> parse_projected_token(std::string_view token) {
    const auto invalid = [&] { return std::unexpected(PlaceholderError::invalid_projected_token(std::string(token))); };
    // The size test comes first: front and back need a non-empty view, and the subtraction below
    // must not wrap.
    if (token.size() < 2 || token.front() != '{' || token.back() != '}') return invalid();
    const std::string_view inner = token.substr(1, token.size() - 2);
    // The last "_P" is the separator, so a namespace may contain "_P" itself. The check below also
    // keeps the split from falling inside the default name.
    const std::size_t at = inner.rfind("_P");
    if (at == std::string_view::npos || at < default_token_namespace.size() ||
        !inner.starts_with(default_token_namespace))
        return invalid();
    const std::string_view digits = inner.substr(at + 2);
    // Numbers start at 1 and are written without leading zeros, so a leading zero marks a token
    // that make_projected_token did not produce.
    if (digits.empty() || digits.front() == '0') return invalid();
    const auto sequence = parse_decimal(digits);
    if (!sequence || *sequence == 0) return invalid();
    // The namespace is a view into the token, so the token must outlive the result.
    return ProjectedToken{inner.substr(0, at), *sequence};
}

// Has three outcomes: an empty optional for a tag without metadata, the values for complete
// metadata, and an error for anything in between. Token, kind and sequence are required and may
// occur once; the other metadata keys are not read, but their presence makes the three required.
std::expected<std::optional<PlaceholderMetadata>, PlaceholderError> read_placeholder_metadata(
    std::string_view tag_key, const ExtensionList& attributes) {
    const auto malformed = [&] {
        return std::unexpected(PlaceholderError::existing_projection_metadata(std::string(tag_key)));
    };
    const std::string* token = nullptr;
    std::optional<PlaceholderKind> kind;
    std::optional<std::uint64_t> sequence;
    bool any = false;
    for (const auto& [key, value] : attributes) {
        if (!is_metadata_key(key)) continue;
        any = true;
        if (key == metadata_token_key) {
            if (token != nullptr) return malformed();
            token = &value;
        } else if (key == metadata_kind_key) {
            if (kind) return malformed();
            if (value == "runtime") kind = PlaceholderKind::runtime;
            else if (value == "inline") kind = PlaceholderKind::inline_;
            else return malformed();
        } else if (key == metadata_sequence_key) {
            if (sequence) return malformed();
            sequence = parse_decimal(value);
            if (!sequence) return malformed();
        }
    }
    if (!any) return std::optional<PlaceholderMetadata>{};
    if (token == nullptr || !kind || !sequence) return malformed();
    return std::optional<PlaceholderMetadata>(PlaceholderMetadata{*token, *sequence, *kind});
}

// Looks at key names only, so incomplete or malformed metadata counts as well.
bool has_placeholder_metadata(const InlineTag& tag) {
    return std::any_of(tag.attributes.begin(), tag.attributes.end(),
                       [](const auto& pair) { return is_metadata_key(pair.first); });
}

bool has_placeholder_metadata(const std::vector<InlineTag>& tags) {
    return std::any_of(tags.begin(), tags.end(), [](const InlineTag& tag) { return has_placeholder_metadata(tag); });
}

// Takes the tag by value, so the caller's tag keeps its metadata. Other attributes keep their
// order.
InlineTag strip_placeholder_metadata(InlineTag tag) {
    std::erase_if(tag.attributes.pairs, [](const auto& pair) { return is_metadata_key(pair.first); });
    return tag;
}

// A tag beyond the end of referenced counts as unreferenced. The result points into tags, or is
// null when each tag is referenced.
const InlineTag* find_unreferenced_tag(const std::vector<InlineTag>& tags, const std::vector<std::uint8_t>& referenced) {
    for (std::size_t i = 0; i < tags.size(); ++i)
        if (i >= referenced.size() || !referenced[i]) return &tags[i];
    return nullptr;
}

// Keeps a list built through it free of empty text parts and of two text parts in a row: "a", "%d"
// and "b" become the single part "a%db".
void push_text_part(std::vector<SegmentPart>& parts, std::string_view text) {
    if (text.empty()) return;
    if (!parts.empty() && parts.back().kind == SegmentPartKind::Text) {
        parts.back().value += text;
        return;
    }
    parts.push_back(SegmentPart::text(std::string(text)));
}

std::expected<MarkupSegment, PlaceholderError> index_segment_markup(std::string_view text,
                                                                   const std::vector<SegmentPart>& parts,
                                                                   const std::vector<InlineTag>& tags) {
    return walk_segment(text, parts, tags, WalkMode::index);
}

std::expected<MarkupSegment, PlaceholderError> literalize_segment(std::string_view text,
                                                                 const std::vector<SegmentPart>& parts,
                                                                 const std::vector<InlineTag>& tags) {
    // Without metadata there is nothing to flatten, so the segment is copied as it is and its
    // parts are not checked against the text.
    if (!has_placeholder_metadata(tags)) return MarkupSegment{std::string(text), tags, parts};
    return walk_segment(text, parts, tags, WalkMode::literalize);
}

std::expected<ProjectionResult, PlaceholderError> project_segment(std::string_view text,
                                                                 const std::vector<SegmentPart>& parts,
                                                                 const std::vector<InlineTag>& tags,
                                                                 const ProjectionOptions& options, TextHash hash) {
    auto indexed = index_segment_markup(text, parts, tags);
    if (!indexed) {
        // With metadata present the fallback is barred, since it would pass tokens of an earlier
        // projection on as if they were plain text.
        if (segment_error_leaves_unprojected(indexed.error().kind) && !has_placeholder_metadata(tags))
            return ProjectionResult{std::string(text), tags, parts, choose_token_namespace(text, hash)};
        return std::unexpected(std::move(indexed).error());
    }
    MarkupSegment& index = *indexed;
    // The limit applies to the stripped text, which can be longer or shorter than the text passed
    // in.
    if (index.text.size() > options.placeholder.max_input_bytes)
        return std::unexpected(
            PlaceholderError::input_too_large(index.text.size(), options.placeholder.max_input_bytes));

    ProjectionState state;
    // Chosen on the stripped text, so tokens of an earlier projection do not block their own
    // namespace when a segment is projected again.
    ChosenNamespace chosen = choose_namespace(index.text, hash);
    state.token_namespace = std::move(chosen.name);
    state.namespace_free = chosen.free;
    state.hash = hash(index.text);
    state.options = &options;
    state.text.reserve(index.text.size() + 12 * index.tags.size());
    state.parts.reserve(2 * index.tags.size() + 1);
    state.tags = std::move(index.tags);
    state.tag_index.reserve(state.tags.size());
    // These positions stay right while state.tags grows, because placeholder tags are only
    // appended behind the segment's own.
    for (std::size_t i = 0; i < state.tags.size(); ++i) state.tag_index.emplace(state.tags[i].key, i);

    // A segment without parts is one single run, and the loop below then has nothing to do.
    if (index.parts.empty()) {
        auto emitted = emit_projected_tokens(state, index.text);
        if (!emitted) return std::unexpected(std::move(emitted).error());
    }
    for (SegmentPart& part : index.parts) {
        if (part.kind == SegmentPartKind::Text) {
            auto emitted = emit_projected_tokens(state, part.value);
            if (!emitted) return std::unexpected(std::move(emitted).error());
            continue;
        }
        // Without this option the code part passes through with no token and uses up no sequence
        // number.
        if (options.inline_placeholders) {
            auto sequence = next_sequence(state);
            if (!sequence) return std::unexpected(std::move(sequence).error());
            std::string token = make_projected_token(state.token_namespace, *sequence);
            std::string sequence_text;
            append_number(sequence_text, *sequence);
            // The lookup cannot miss: walk_segment matched each code part to a tag, and a part it
            // kept has its tag kept too.
            InlineTag& tag = state.tags[state.tag_index.find(part.value)->second];
            // The tag was stripped of metadata during indexing, so these three keys, which
            // read_placeholder_metadata requires, do not become duplicates.
            tag.attributes.append(std::string(metadata_kind_key), "inline");
            tag.attributes.append(std::string(metadata_sequence_key), std::move(sequence_text));
            tag.attributes.append(std::string(metadata_token_key), token);
            state.text += token;
        }
        // Moved last, because the tag lookup above still needs the part's value.
        state.parts.push_back(std::move(part));
    }
    return ProjectionResult{std::move(state.text), std::move(state.tags), std::move(state.parts),
                            std::move(state.token_namespace)};
}

std::expected<ProjectionResult, PlaceholderError> project_text(std::string_view text,
                                                              const PlaceholderOptions& options) {
    // Only runtime placeholders are turned on; with no parts or tags there is no inline markup to
    // project.
    const ProjectionOptions projection{options, true, false, false};
    return project_segment(text, {}, {}, projection, fnv1a_64);
}

}  // namespace zarno::placeholder
