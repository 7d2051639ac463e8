#pragma once
// Which column of a CSV row holds what, as the host describes it once per
// reader. Every index is an integer, also for a column the host does not
// have: a negative index, or one not below a row's field count, marks the
// cell absent for that row, and an absent cell reads as the empty string.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "csv/csv_record.hpp"

namespace zarno::csv {

using ColumnMapping = std::vector<std::pair<std::string, std::int64_t>>;

struct CsvLayout {
    std::int64_t source_column = 0;
    ColumnMapping target_columns;  // (locale, column), in the host mapping's order
    std::int64_t id_column = -1;
    std::int64_t status_column = -1;
    std::int64_t comment_column = -1;
    ColumnMapping extra_columns;   // (extension key, column), in the host mapping's order
};

// The cell of `row` at `column`; "" when the cell is absent.
inline std::string_view csv_cell(CsvRowView row, std::int64_t column) noexcept {
    if (column < 0 || static_cast<std::uint64_t>(column) >= row.field_count()) return {};
    return row.field(static_cast<std::size_t>(column));
}

}  // namespace zarno::csv
