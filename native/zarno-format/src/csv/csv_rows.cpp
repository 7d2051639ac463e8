#include "csv/csv_rows.hpp"

#include <utility>

#include "model/unit_model.hpp"
#include "registry/unit_id_resolution.hpp"

namespace zarno::csv {
namespace {

std::unexpected<RowsError> deferred(std::string text) {
    return std::unexpected(RowsError{RowsError::Kind::Deferred, std::move(text), {}});
}

// The next record: the held first record, then the file's. Nothing at the
// end, or after an error, which is held back; either releases the source.
std::optional<CsvRecord> next_record(CsvReaderState& state) {
    if (state.first_row) return std::exchange(state.first_row, std::nullopt);
    if (!state.source) return std::nullopt;
    auto next = state.source->read_record();
    if (!next) {
        state.pending_error = next.error().display_text();
        state.source.reset();
        return std::nullopt;
    }
    if (!next->has_value()) state.source.reset();
    return std::move(*next);
}

}  // namespace

std::uint64_t row_weight(const CsvRecord& row) noexcept {
    return saturating_add(row.content.size(), saturating_mul(kRowFieldOverhead, row.field_count()));
}

std::expected<std::vector<KeyedRow>, RowsError> read_csv_rows(CsvReaderState& state, std::uint64_t batch_size) {
    if (state.pending_error) return deferred(*std::exchange(state.pending_error, std::nullopt));
    if (!state.layout) return std::unexpected(RowsError{RowsError::Kind::LayoutMissing, {}, {}});
    const std::int64_t id_column = state.layout->id_column;

    std::vector<KeyedRow> rows;
    std::uint64_t weight = 0;
    while (rows.size() < batch_size && weight < kRowBatchLimit) {
        std::optional<CsvRecord> record = next_record(state);
        if (!record) break;
        const std::uint64_t row_size = row_weight(*record);
        if (row_size > kRowLimit) {
            state.pending_error = std::string(kRowExceedsLimit);
            state.source.reset();
            break;
        }
        const std::string_view id_cell = csv_cell(*record, id_column);
        const std::string preferred =
            id_cell.empty() ? "csv:" + std::to_string(state.row_counter) : std::string(id_cell);
        auto unit_id = registry::resolve_unique_id(state.unit_ids, preferred);
        if (!unit_id) return std::unexpected(RowsError{RowsError::Kind::Registry, {}, std::move(unit_id.error())});
        ++state.row_counter;
        rows.push_back(KeyedRow{std::move(*unit_id), std::move(*record)});
        weight = saturating_add(weight, row_size);
    }
    if (rows.empty() && state.pending_error) return deferred(*std::exchange(state.pending_error, std::nullopt));
    return rows;
}

void reset_csv_reader(CsvReaderState& state) {
    state.source.reset();
    state.first_row.reset();
    state.unit_ids = registry::UnitIdRegistry();
}

}  // namespace zarno::csv
