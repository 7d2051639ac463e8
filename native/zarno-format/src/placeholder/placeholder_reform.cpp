/*
 * Adapts a stored translation to a new source by cutting the candidate target into views and
 * replacing only written keys. reform_placeholders turns arguments into options and hands over to
 * reform_candidate_target, which detects placeholders in the three texts, demands equal source
 * signatures, then goes from a target placeholder through the candidate source's (family, key) map
 * to a slot, and from the slot to the query's placeholder. Pieces are gathered by
 * append_reform_piece against the size limit and joined at the end, so the three input texts must
 * stay alive until then.
 */
#include "placeholder/placeholder_reform.hpp"

#include <algorithm>
#include <utility>

#include "placeholder/canonical_form.hpp"
#include "placeholder/family_key_map.hpp"
#include "placeholder/find_placeholders.hpp"

namespace zarno::placeholder {
namespace {

using VT = PlaceholderValueType;

bool is_numeric(VT type) { return type == VT::integer || type == VT::number || type == VT::float_; }

// Symmetric but not transitive: integer fits any and any fits every other type, yet integer fits a
// non-numeric type only if that type is any.
bool value_types_compatible(VT a, VT b) {
    return a == b || a == VT::any || b == VT::any || (is_numeric(a) && is_numeric(b));
}

constexpr std::size_t kValueTypeCount = static_cast<std::size_t>(VT::count) + 1;
// One bit per (role, value type) pair must fit in 64 bits, since a shift by 64 or more is
// undefined. The bound takes markup and count as the highest enumerators, so one added after
// either of them has to be reflected here.
static_assert((static_cast<std::size_t>(PlaceholderRole::markup) + 1) * kValueTypeCount <= 64);

// Roles are rows and value types are columns: were there nine value types, role 2 with type 3
// would give bit 2 * 9 + 3 = 21.
std::uint64_t shape_bit(PlaceholderRole role, std::size_t value_type) {
    return std::uint64_t{1} << (static_cast<std::size_t>(role) * kValueTypeCount + value_type);
}

// A (family, key) pair of the candidate source as the target maps to it: the
// slot of its first occurrence, and every (role, value type) it takes there.
// A key may play several parts in one text (a selector and a plain value in
// "{n,plural} ({n})"); a target placeholder fits when it matches any of them.
struct SourceEntry {
    std::uint64_t slot;
    std::uint64_t shapes = 0;  // shape_bit of each occurrence
};

// The role has to match exactly, because only the bits of the placeholder's own role are probed;
// the value type may differ within value_types_compatible. Role and type must come from the same
// source occurrence, which is why pairs are stored and not two separate sets.
bool fits_source(const PlaceholderOccurrence& placeholder, const SourceEntry& entry) {
    for (std::size_t value_type = 0; value_type < kValueTypeCount; ++value_type) {
        if ((entry.shapes & shape_bit(placeholder.role, value_type)) != 0 &&
            value_types_compatible(placeholder.value_type, static_cast<VT>(value_type)))
            return true;
    }
    return false;
}

// Both offsets are dereferenced unchecked, so the caller must first make sure that the occurrence
// has a written key.
std::string_view key_span_of(std::string_view text, const PlaceholderOccurrence& occurrence) {
    return text.substr(*occurrence.key_start, *occurrence.key_end - *occurrence.key_start);
}

}  // namespace

std::expected<void, PlaceholderError> append_reform_piece(std::vector<std::string_view>& pieces,
                                                          std::uint64_t& total, std::string_view piece,
                                                          std::uint64_t limit) {
    std::uint64_t grown = 0;
    // Saturating keeps a wrapped sum from looking small and passing the limit.
    if (__builtin_add_overflow(total, std::uint64_t{piece.size()}, &grown)) grown = UINT64_MAX;
    if (grown > limit) return std::unexpected(PlaceholderError::reform_output_too_large(grown, limit));
    // Reached only after the limit check, so a refused piece leaves both the total and the list as
    // they were.
    total = grown;
    if (!piece.empty()) pieces.push_back(piece);
    return {};
}

std::expected<ReformResult, PlaceholderError> reform_candidate_target(std::string_view candidate_source,
                                                                      std::string_view candidate_target,
                                                                      std::string_view query_source,
                                                                      const PlaceholderOptions& options) {
    auto source = find_placeholders(candidate_source, options);
    if (!source) return std::unexpected(std::move(source.error()));
    auto query = find_placeholders(query_source, options);
    if (!query) return std::unexpected(std::move(query.error()));
    auto target = find_placeholders(candidate_target, options);
    if (!target) return std::unexpected(std::move(target.error()));

    const std::vector<std::uint64_t> source_slots = assign_signature_slots(*source);
    const std::vector<std::uint64_t> query_slots = assign_signature_slots(*query);
    std::string source_signature = build_signature(*source, source_slots);
    std::string query_signature = build_signature(*query, query_slots);
    // Checked before the slots are used together: a slot number taken from the candidate source
    // means the same thing in the query only under equal signatures.
    if (source_signature != query_signature) {
        return std::unexpected(
            PlaceholderError::incompatible_signature(std::move(source_signature), std::move(query_signature)));
    }

    // Equal signatures give equal slot lists, so every slot has a query
    // placeholder; the first one of each slot stands for it.
    const std::uint64_t slot_count =
        source_slots.empty() ? 0 : *std::max_element(source_slots.begin(), source_slots.end()) + 1;
    // With no source placeholders this stays empty and is never indexed, because the source map is
    // then empty too and the first target placeholder fails as unmapped.
    std::vector<const PlaceholderOccurrence*> query_by_slot(slot_count, nullptr);
    for (std::size_t i = 0; i < query->size(); ++i) {
        const PlaceholderOccurrence*& first = query_by_slot[query_slots[i]];
        if (first == nullptr) first = &(*query)[i];
    }
    FamilyKeyMap<SourceEntry> source_map(source->size());
    for (std::size_t i = 0; i < source->size(); ++i) {
        const PlaceholderOccurrence& occurrence = (*source)[i];
        // A repeated key finds the existing entry, so the slot stays that of the first occurrence
        // while the shapes below keep accumulating.
        SourceEntry& entry =
            source_map.try_emplace(FamilyKey{syntax_family(occurrence.syntax), occurrence.key}, SourceEntry{source_slots[i]})
                .first->second;
        entry.shapes |= shape_bit(occurrence.role, static_cast<std::size_t>(occurrence.value_type));
    }

    std::vector<std::string_view> pieces;
    // A starting capacity, not a bound: a rewritten placeholder can add four pieces (text before
    // it, opening, key, closing).
    pieces.reserve(target->size() * 3 + 1);
    std::uint64_t total = 0;
    const std::uint64_t limit = options.max_input_bytes;
    bool rewritten = false;
    std::uint64_t previous_end = 0;
    // Relies on the occurrences being in text order and not overlapping; otherwise the unsigned
    // start - previous_end would wrap.
    for (const PlaceholderOccurrence& placeholder : *target) {
        const auto mapped = source_map.find(FamilyKey{syntax_family(placeholder.syntax), placeholder.key});
        if (mapped == source_map.end()) {
            return std::unexpected(PlaceholderError::unmapped_target_placeholder(placeholder.key, placeholder.syntax));
        }
        if (!fits_source(placeholder, mapped->second)) {
            return std::unexpected(
                PlaceholderError::incompatible_target_placeholder(placeholder.key, placeholder.syntax));
        }
        const PlaceholderOccurrence& query_placeholder = *query_by_slot[mapped->second.slot];
        const auto literal = candidate_target.substr(previous_end, placeholder.start - previous_end);
        if (auto appended = append_reform_piece(pieces, total, literal, limit); !appended) {
            return std::unexpected(std::move(appended.error()));
        }
        const std::string_view whole =
            candidate_target.substr(placeholder.start, placeholder.end - placeholder.start);
        // Keys are compared by their key field, but what gets inserted is the key as written in
        // the query. With source "Hi {name}", query "Hi {user}" and target "Hallo {name}!", the
        // key offsets inside "{name}" are 1 and 5, so the pieces are "Hallo ", "{", "user", "}"
        // and later "!". When either side has no written key, or the keys agree, the target
        // placeholder is copied whole.
        if (placeholder.key_start && query_placeholder.key_start && placeholder.key != query_placeholder.key) {
            // Only the written key changes; what surrounds it stays.
            const std::uint64_t key_from = *placeholder.key_start - placeholder.start;
            const std::uint64_t key_to = *placeholder.key_end - placeholder.start;
            for (const std::string_view piece :
                 {whole.substr(0, key_from), key_span_of(query_source, query_placeholder), whole.substr(key_to)}) {
                if (auto appended = append_reform_piece(pieces, total, piece, limit); !appended) {
                    return std::unexpected(std::move(appended.error()));
                }
            }
            rewritten = true;
        } else if (auto appended = append_reform_piece(pieces, total, whole, limit); !appended) {
            return std::unexpected(std::move(appended.error()));
        }
        previous_end = placeholder.end;
    }
    // The text after the last placeholder, or the entire target when it has none.
    if (auto appended = append_reform_piece(pieces, total, candidate_target.substr(previous_end), limit); !appended) {
        return std::unexpected(std::move(appended.error()));
    }

    ReformResult result;
    // The total is the exact length of the joined pieces and has passed the limit, so one
    // allocation is enough.
    result.text.reserve(static_cast<std::size_t>(total));
    for (const std::string_view piece : pieces) result.text.append(piece);
    result.signature = std::move(query_signature);
    result.rewritten = rewritten;
    return result;
}

std::expected<ReformResult, DetectError> reform_placeholders(
    std::string_view candidate_source, std::string_view candidate_target, std::string_view query_source,
    const PlaceholderArguments& arguments) {
    // Option errors come first: no text is scanned until the arguments have been accepted. Both
    // kinds of failure are wrapped in DetectError for the caller.
    auto options = extract_placeholder_options(arguments);
    if (!options) return std::unexpected(DetectError(std::move(options.error())));
    auto result = reform_candidate_target(candidate_source, candidate_target, query_source, *options);
    if (!result) return std::unexpected(DetectError(std::move(result.error())));
    return std::move(*result);
}

}  // namespace zarno::placeholder
