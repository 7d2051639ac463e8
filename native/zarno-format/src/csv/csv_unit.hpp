#pragma once
// A CSV row as a translation unit under a layout.

#include <optional>
#include <string_view>

#include "csv/csv_layout.hpp"
#include "csv/csv_record.hpp"
#include "model/unit_model.hpp"

namespace zarno::csv {

// Source from the source column. Status from the status column, trimmed of
// Unicode white space and ASCII-lowercased, unknown unless it is one of the
// status words. With a target locale: the target is the cell of the last
// target column of that locale (byte for byte), absent when that cell is
// empty; no per-locale targets. Without one: one target entry per target
// column with a non-empty locale, its text absent when the cell is empty,
// carrying the row's status. One comment when the trimmed comment cell is not
// empty. Extra columns with non-empty cells become extensions, untrimmed, in
// layout order.
UnitData build_csv_unit(const CsvLayout& layout, CsvRowView row, std::optional<std::string_view> target_locale);

}  // namespace zarno::csv
