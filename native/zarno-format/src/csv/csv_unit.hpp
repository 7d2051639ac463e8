#pragma once
// A CSV row as a translation unit under a layout.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "csv/csv_layout.hpp"
#include "csv/csv_record.hpp"
#include "hash/text_key_map.hpp"
#include "model/unit_model.hpp"

namespace zarno::csv {

// A layout with what the units need of it worked out once, when the reader
// is configured: a row then costs what its own cells and its unit cost,
// however many columns the layout names beyond the row's end or for one
// locale, and whatever the batch size.
class CsvLayoutIndex {
public:
    explicit CsvLayoutIndex(CsvLayout layout = {});

    const CsvLayout& layout() const noexcept { return layout_; }
    // The column whose cell is the target for `locale`: the last target
    // column of that locale (byte for byte); -1, an absent cell, when none.
    std::int64_t target_column(std::string_view locale) const;
    // Each locale of the target columns once, in order of first appearance,
    // with its target column.
    const std::vector<std::pair<std::string, std::int64_t>>& target_locales() const noexcept { return locales_; }
    // Appends the non-empty cells of the extra columns, untrimmed, in layout
    // order.
    void append_extra_cells(CsvRowView row, ExtensionList& out) const;

private:
    CsvLayout layout_;
    std::vector<std::pair<std::string, std::int64_t>> locales_;
    hash::TextKeyMap<std::string, std::size_t> locale_numbers_;  // into locales_
    // The layout positions of the extra columns that are not negative, by
    // column; at the start of each run of one column, where that run ends.
    std::vector<std::size_t> extras_by_column_;
    std::vector<std::size_t> run_ends_;
};

// Source from the source column. Status from the status column, trimmed of
// Unicode white space and ASCII-lowercased, unknown unless it is one of the
// status words. With a target column (CsvLayoutIndex::target_column of the
// target locale): the target is its cell, absent when that cell is empty or
// absent; no per-locale targets. Without one: one target entry per target
// column with a non-empty locale, its text absent when the cell is empty,
// carrying the row's status. One comment when the trimmed comment cell is not
// empty. Extra columns with non-empty cells become extensions, untrimmed, in
// layout order.
UnitData build_csv_unit(const CsvLayoutIndex& index, CsvRowView row, std::optional<std::int64_t> target_column);

}  // namespace zarno::csv
