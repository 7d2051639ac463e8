/*
 * Turns CSV records into batches of rows with unique identifiers, and packs their bytes into
 * shared blocks. A read drains the held first record, then the source, and copies each record into
 * the batch before fetching the next, because the source reuses its storage. A failure in reading
 * or an oversized row releases the source and parks its message in the reader state, so rows
 * already gathered are delivered first and the message surfaces on the following call.
 */
#include "csv/csv_rows.hpp"

#include <algorithm>
#include <utility>

#include "model/unit_model.hpp"
#include "registry/unit_id_resolution.hpp"

namespace zarno::csv {
namespace {

// Rows reserved for a batch up front; larger batches grow as they fill.
constexpr std::uint64_t kInitialBatchRoom = 256;

std::unexpected<RowsError> deferred(std::string text) {
    return std::unexpected(RowsError{RowsError::Kind::Deferred, std::move(text), {}});
}

// The next record: the held first record, then the file's (held by the
// source until the next read). Nothing at the end, or after an error, which
// is held back; either releases the source.
const CsvRecord* next_record(CsvReaderState& state, std::optional<CsvRecord>& first) {
    if (state.first_row) {
        // A plain move would leave the optional engaged and deliver this row again; the caller's
        // `first` keeps the record alive behind the returned pointer.
        first = std::exchange(state.first_row, std::nullopt);
        return &*first;
    }
    if (!state.source) return nullptr;
    auto next = state.source->next_record();
    if (!next) {
        state.pending_error = next.error().display_text();
        state.source.reset();
        return nullptr;
    }
    if (*next == nullptr) state.source.reset();
    return *next;
}

}  // namespace

std::uint64_t row_weight(CsvRowView row) noexcept {
    // Ten content bytes in three fields weigh 10 + 3 * 24 = 82.
    return saturating_add(row.content.size(), saturating_mul(kRowFieldOverhead, row.field_count()));
}

void CsvRowBatch::add(std::string unit_id, const CsvRecord& record) {
    const std::size_t bytes = record.content.size();
    if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < bytes) {
        // A row of 100,000 bytes gets a block of at least that size, so the append below never
        // reallocates.
        blocks_.emplace_back().reserve(std::max(kBlockSize, bytes));
    }
    std::string& block = blocks_.back();
    // Both start positions must be read before the appends move them.
    rows_.push_back(Row{std::move(unit_id), blocks_.size() - 1, block.size(), ends_.size(), record.ends.size()});
    block.append(record.content);
    ends_.insert(ends_.end(), record.ends.begin(), record.ends.end());
}

CsvRowView CsvRowBatch::row(std::size_t i) const noexcept {
    const Row& row = rows_[i];
    // The last end is the row's byte length; a row without fields has none to look up. The
    // returned view holds only until the next add, which may reallocate `ends_`.
    const std::uint32_t bytes = row.field_count == 0 ? 0 : ends_[row.first_end + row.field_count - 1];
    return {std::string_view(blocks_[row.block]).substr(row.offset, bytes),
            std::span<const std::uint32_t>(ends_).subspan(row.first_end, row.field_count)};
}

std::expected<CsvRowBatch, RowsError> read_csv_rows(CsvReaderState& state, std::uint64_t batch_size) {
    if (state.pending_error) return deferred(*std::exchange(state.pending_error, std::nullopt));
    if (!state.layout) return std::unexpected(RowsError{RowsError::Kind::LayoutMissing, {}, {}});
    const std::int64_t id_column = state.layout->layout().id_column;

    CsvRowBatch batch(static_cast<std::size_t>(std::min<std::uint64_t>(batch_size, kInitialBatchRoom)));
    std::optional<CsvRecord> first;
    std::uint64_t weight = 0;
    // Weight is tested before reading, so the last row may overshoot the limit.
    while (batch.size() < batch_size && weight < kRowBatchLimit) {
        const CsvRecord* record = next_record(state, first);
        if (record == nullptr) break;
        const std::uint64_t row_size = row_weight(record->view());
        if (row_size > kRowLimit) {
            state.pending_error = std::string(kRowExceedsLimit);
            state.source.reset();
            break;
        }
        const std::string_view id_cell = csv_cell(record->view(), id_column);
        auto unit_id = id_cell.empty()
                           ? registry::resolve_unique_id(state.unit_ids, "csv:" + std::to_string(state.row_counter))
                           : registry::resolve_unique_id(state.unit_ids, id_cell);
        if (!unit_id) return std::unexpected(RowsError{RowsError::Kind::Registry, {}, std::move(unit_id.error())});
        // Rows with their own id count too: if only the third lacks one, it asks for "csv:2".
        ++state.row_counter;
        batch.add(std::move(*unit_id), *record);
        weight = saturating_add(weight, row_size);
    }
    if (batch.empty() && state.pending_error) return deferred(*std::exchange(state.pending_error, std::nullopt));
    return batch;
}

void reset_csv_reader(CsvReaderState& state) {
    state.source.reset();
    state.first_row.reset();
    state.unit_ids = registry::UnitIdRegistry();
}

}  // namespace zarno::csv
