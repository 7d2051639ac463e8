/*
 * Pairs each string of a JSON source with its translations from the target indexes and hands the
 * results out in batches of units. Opening builds the indexes first, then the scanner; each batch
 * call pulls entries from the scanner and passes them through build_unit. The scanner position,
 * the issued identifiers and the source root match live in the state, so they carry over from one
 * batch to the next. The end of the source and every error while reading go through
 * reset_json_reader, after which further calls return empty batches.
 */
#include "json/json_reader_state.hpp"

#include <algorithm>
#include <span>
#include <utility>

#include "json/structural_key.hpp"
#include "placeholder/placeholder_error.hpp"
#include "registry/unit_id_resolution.hpp"

namespace zarno::json {
namespace {

// Room reserved for a batch before its first unit; larger batches grow.
constexpr std::uint64_t kInitialBatchRoom = 256;

// Made at its exact size, as a copy of the joined text would be: the
// identifier's heap share counts in a batch's estimate.
std::string joined_path(std::span<const std::string> path) {
    // One dot between neighbours: "a" and "bc" need 1 + 3 = 4 bytes for "a.bc". The empty case is
    // separate because size() - 1 would wrap around.
    std::size_t length = path.empty() ? 0 : path.size() - 1;
    for (const std::string& name : path) length += name.size();
    std::string id(length, '.');
    char* out = id.data();
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i != 0) ++out;  // over the dot already there
        out = std::copy(path[i].begin(), path[i].end(), out);
    }
    return id;
}

// A missing translation and an empty one both count as New.
UnitStatus status_of(const std::optional<std::string>& value) {
    return value && !value->empty() ? UnitStatus::Translated : UnitStatus::New;
}

// One source entry as a unit, built in place at the end of the batch (a
// unit is large to move). Every index is looked up, whether its value is
// used or not.
std::expected<void, JsonError> build_unit(JsonReaderState& state, std::span<const std::string> path,
                                          std::string value, const placeholder::ProjectionOptions& projection,
                                          KeyedUnit& keyed) {
    std::string key = structural_key(path);
    // Different paths can join to the same text, as "a.b" alone and "a" then "b" do, so the
    // registry settles the final identifier.
    auto id = registry::resolve_owned_unique_id(state.unit_ids, joined_path(path));
    if (!id) return std::unexpected(JsonError::from_io(std::move(id.error())));
    keyed.unit_id = std::move(*id);
    UnitData& unit = keyed.unit;
    unit.source = std::move(value);
    unit.status = UnitStatus::New;
    if (!state.selected_target) unit.targets.reserve(state.target_indexes.size());
    // Taken before key is moved into the extensions below, and computed once for all indexes.
    const StructuralDigest digest = state.target_indexes.empty() ? StructuralDigest() : state.digester.digest(key);
    for (JsonTargetIndex& index : state.target_indexes) {
        // A failed lookup fails the unit, even in an index whose locale is not the selected one.
        auto found = lookup_structural_digest(index, digest);
        if (!found) return std::unexpected(std::move(found.error()));
        if (!state.selected_target) {
            if (index.locale.empty()) continue;
            TargetEntry& target = unit.targets.emplace_back();
            target.locale = index.locale;
            // The status has to be read before the text is moved out on the next line.
            target.status = status_of(*found);
            target.text = std::move(*found);
        } else if (index.locale == *state.selected_target) {
            // If several indexes carry the selected locale, the last one decides both status and
            // target.
            unit.status = status_of(*found);
            unit.target = std::move(*found);
        }
    }
    unit.extensions.pairs.reserve(2);
    unit.extensions.append("input_format", "json_i18n");
    unit.extensions.append("json_path", std::move(key));
    if (!projection.runtime_placeholders && !projection.inline_placeholders) return {};
    // The unit is moved out here and put back only on success; after a failure the caller must
    // discard keyed.
    auto projected = placeholder::apply_placeholder_projection(std::move(unit), projection);
    if (!projected) return std::unexpected(JsonError::value(placeholder::format_placeholder_error(projected.error())));
    keyed.unit = std::move(*projected);
    return {};
}

}  // namespace

std::expected<JsonReaderState, JsonError> open_json_reader(std::string_view path,
                                                           std::optional<std::string> source_root,
                                                           const std::vector<JsonTargetSpec>& targets,
                                                           std::optional<std::string> selected_target) {
    JsonReaderState state;
    state.target_indexes.reserve(targets.size());
    for (const JsonTargetSpec& spec : targets) {
        // Indexes are built with the digester that later digests each unit's key, so both sides of
        // a lookup agree.
        auto index = build_json_target_index(spec, state.digester);
        if (!index) return std::unexpected(std::move(index.error()));
        state.target_indexes.push_back(std::move(*index));
    }
    auto source = open_json_scanner(path);
    if (!source) return std::unexpected(std::move(source.error()));
    state.source = std::move(*source);
    state.source_root = std::move(source_root);
    state.selected_target = std::move(selected_target);
    return state;
}

std::vector<KeyedUnit> read_json_batch(JsonReaderState& state, std::uint64_t batch_size,
                                       const placeholder::ProjectionOptions& projection) {
    std::vector<KeyedUnit> batch;
    // A batch_size of 1000 reserves 256 places, one of 10 reserves 10, so a huge request costs no
    // memory up front.
    batch.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(batch_size, kInitialBatchRoom)));
    std::uint64_t estimate = 0;
    JsonEntry entry;
    while (state.source && batch.size() < batch_size && estimate < kBatchMemoryLimit) {
        auto next = next_json_entry(*state.source, entry);
        if (!next) {
            reset_json_reader(state);
            state.pending_error = std::move(next.error());
            break;
        }
        if (!*next) {
            reset_json_reader(state);
            break;
        }
        std::span<const std::string> path = entry.path;
        if (state.source_root) {
            // The first name, when kept, is the one compared before.
            if (entry.kept_names == 0) state.under_source_root = path.front() == *state.source_root;
            // Entries outside the root are passed over without counting towards batch_size, so one
            // call may scan far more entries than it returns.
            if (!state.under_source_root) continue;
            // A string held directly by the root member leaves an empty path here.
            path = path.subspan(1);
        }
        auto built = build_unit(state, path, std::move(entry.value), projection, batch.emplace_back());
        if (!built) {
            // Removes the half-built unit; those completed before it are still returned.
            batch.pop_back();
            reset_json_reader(state);
            state.pending_error = std::move(built.error());
            break;
        }
        // Saturates so that a huge sum cannot wrap back below the limit and keep the loop running.
        estimate = saturating_add(estimate, keyed_unit_batch_size(batch.back()));
    }
    return batch;
}

void reset_json_reader(JsonReaderState& state) {
    // The empty source is what marks the reader as closed for read_json_batch.
    state.source.reset();
    state.target_indexes.clear();
    state.unit_ids = registry::UnitIdRegistry(kJsonDiskCacheBudget);
}

}  // namespace zarno::json
