#pragma once
// The native state of a CSV reader and the reading of rows in batches: the
// first record (held until a batch takes it or configuration drops it as a
// header), the layout, the identifiers issued, an error held back for the
// next batch, and the record source while the file is open.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "csv/csv_layout.hpp"
#include "csv/csv_record.hpp"
#include "csv/csv_record_source.hpp"
#include "csv/csv_unit.hpp"
#include "io/io_error.hpp"
#include "registry/unit_id_registry.hpp"

namespace zarno::csv {

// A row's fields may weigh this much at most, counting 24 bytes per field.
inline constexpr std::uint64_t kRowFieldOverhead = 24;
inline constexpr std::uint64_t kRowLimit = 67'108'864;
// A batch ends with the row that brings its field weight to this or more.
inline constexpr std::uint64_t kRowBatchLimit = 16'777'216;

inline constexpr std::string_view kRowExceedsLimit = "CSV row exceeds 64 MiB";
inline constexpr std::string_view kLayoutRequired = "CSV reader requires a layout";

// The rows of one batch with their identifiers. The fields of all rows sit
// in shared blocks, so a batch costs a few allocations however many rows it
// holds, and never much more than its fields.
class CsvRowBatch {
public:
    CsvRowBatch() = default;
    explicit CsvRowBatch(std::size_t expected_rows) {
        rows_.reserve(expected_rows);
        ends_.reserve(expected_rows * kExpectedFields);
    }

    void add(std::string unit_id, const CsvRecord& record);

    std::size_t size() const noexcept { return rows_.size(); }
    bool empty() const noexcept { return rows_.empty(); }
    const std::string& unit_id(std::size_t i) const noexcept { return rows_[i].unit_id; }
    std::string& unit_id(std::size_t i) noexcept { return rows_[i].unit_id; }
    CsvRowView row(std::size_t i) const noexcept;

private:
    // Fields are copied into the last block while it has room; a row never
    // spans two blocks.
    static constexpr std::size_t kBlockSize = 65'536;
    // Field ends reserved per expected row.
    static constexpr std::size_t kExpectedFields = 8;

    struct Row {
        std::string unit_id;
        std::size_t block;        // which block holds the row's bytes
        std::size_t offset;       // where in it they start
        std::size_t first_end;    // the row's first field end in `ends_`
        std::size_t field_count;
    };
    std::vector<std::string> blocks_;
    std::vector<std::uint32_t> ends_;  // field ends, each counted from its row's first byte
    std::vector<Row> rows_;
};

struct CsvReaderState {
    std::optional<CsvRecord> first_row;      // the file's first record, until taken or dropped
    std::optional<CsvLayoutIndex> layout;    // set once, never cleared
    registry::UnitIdRegistry unit_ids;       // identifiers issued so far
    std::optional<std::string> pending_error;  // raised as ValueError by the next batch
    std::optional<CsvRecordSource> source;   // absent once released
    std::uint64_t row_counter = 0;           // rows delivered to batches; numbers fallback ids
};

// Why read_csv_rows delivered nothing.
struct RowsError {
    enum class Kind {
        Deferred,       // a held-back error, raised as ValueError with `text`
        LayoutMissing,  // not configured yet
        Registry,       // the identifier registry failed; raised at once as OSError
    };
    Kind kind;
    std::string text;  // Deferred
    io::IoError io;    // Registry
};

// A row's weight: its field bytes plus 24 per field.
std::uint64_t row_weight(CsvRowView row) noexcept;

// Up to batch_size rows (1..16384, checked by the caller) with their unique
// identifiers, stopping early at the end of the file, at a row error (held
// back, or returned at once when no row was read) or once the rows weigh
// 16 MiB. A registry failure loses the rows of this call; the reader stays
// open.
std::expected<CsvRowBatch, RowsError> read_csv_rows(CsvReaderState& state, std::uint64_t batch_size);

// Closes the file, drops the first record and starts a new registry; the
// layout, the held-back error and the row count stay.
void reset_csv_reader(CsvReaderState& state);

}  // namespace zarno::csv
