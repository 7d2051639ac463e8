#pragma once
// What a JSON resource reader holds between batches, and the batch step:
// source strings become units carrying the matching translations of every
// target index, with identifiers kept unique by the reader's registry. The
// end of the source or an error closes the reader; an error is kept for
// the next batch call, so that the units read before it are delivered.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_error.hpp"
#include "json/json_scanner.hpp"
#include "json/json_target_index.hpp"
#include "model/unit_model.hpp"
#include "placeholder/unit_projection.hpp"
#include "registry/unit_id_registry.hpp"

namespace zarno::json {

struct JsonReaderState {
    std::optional<JsonError> pending_error;       // raised by the next batch call
    std::vector<JsonTargetIndex> target_indexes;  // one per target, in the order given
    std::unique_ptr<JsonScanner> source;          // none once closed
    std::optional<std::string> source_root;       // only entries under this top-level member
    std::optional<std::string> selected_target;   // the locale that becomes each unit's target
    StructuralDigester digester;                  // of every target index: one digest per unit
    bool under_source_root = false;               // the last entry's first name is source_root
    registry::UnitIdRegistry unit_ids{kJsonDiskCacheBudget};  // identifiers issued so far
};

// Indexes every target file in order, then opens the source; the first
// error is returned and the indexes built so far are dropped.
std::expected<JsonReaderState, JsonError> open_json_reader(std::string_view path,
                                                           std::optional<std::string> source_root,
                                                           const std::vector<JsonTargetSpec>& targets,
                                                           std::optional<std::string> selected_target);

// Reads up to batch_size units, stopping early once their estimate reaches
// the batch memory limit (the unit that reaches it stays). Reads nothing
// from a closed reader. The end of the source closes the reader; an error
// closes it too and is stored in pending_error (the unit being built is
// dropped).
std::vector<KeyedUnit> read_json_batch(JsonReaderState& state, std::uint64_t batch_size,
                                       const placeholder::ProjectionOptions& projection);

// Closes: drops the source and the indexes (with their files) and starts a
// new identifier registry. A pending error stays.
void reset_json_reader(JsonReaderState& state);

}  // namespace zarno::json
