/*
 * Turns one CSV row into a translation unit, using a layout whose lookups are prepared once and
 * then shared by the rows. The index constructor settles repeated locales and groups the extra
 * columns by column number. A caller resolves its target locale to a column through the index and
 * passes that to the unit builder, which reads the cells and lets the index append the extras. The
 * index is not changed after construction, so rows can be built in any order.
 */
#include "csv/csv_unit.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "placeholder/character_classes.hpp"

namespace zarno::csv {
namespace {

std::string_view trim_white_space(std::string_view text) {
    const auto [from, to] = placeholder::trim_range(text, 0, text.size());
    return text.substr(from, to - from);
}

// The longest status word; a longer cell cannot name a status.
constexpr std::size_t kLongestStatusWord = 10;

// The length test runs before the copy, which keeps the fixed buffer from overflowing: an 11-byte
// cell is Unknown without being lowercased. Bytes outside A to Z pass through unchanged.
UnitStatus parse_status_cell(std::string_view cell) {
    const std::string_view trimmed = trim_white_space(cell);
    if (trimmed.empty() || trimmed.size() > kLongestStatusWord) return UnitStatus::Unknown;
    char lowered[kLongestStatusWord];
    for (std::size_t i = 0; i < trimmed.size(); ++i) {
        const char c = trimmed[i];
        lowered[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return parse_unit_status(std::string_view(lowered, trimmed.size())).value_or(UnitStatus::Unknown);
}

std::optional<std::string> non_empty(std::string_view text) {
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

}  // namespace

// A repeated locale keeps its first place but takes the later column: de=2, fr=3, de=5 gives de=5,
// fr=3.
CsvLayoutIndex::CsvLayoutIndex(CsvLayout layout) : layout_(std::move(layout)) {
    for (const auto& [locale, column] : layout_.target_columns) {
        const auto [at, added] = locale_numbers_.try_emplace(locale, locales_.size());
        if (added) locales_.emplace_back(locale, column);
        else locales_[at->second].second = column;
    }
    const ColumnMapping& extras = layout_.extra_columns;
    for (std::size_t position = 0; position < extras.size(); ++position) {
        if (extras[position].second >= 0) extras_by_column_.push_back(position);
    }
    // Extras on columns 4, 1, 4 sort to positions 1, 0, 2, with run ends 1 and 3 stored at indexes
    // 0 and 1. Index 2 lies inside a run, so its entry stays 0 and is never followed.
    std::ranges::stable_sort(extras_by_column_, {}, [&](std::size_t position) { return extras[position].second; });
    run_ends_.resize(extras_by_column_.size());
    for (std::size_t start = 0; start < extras_by_column_.size();) {
        std::size_t end = start + 1;
        const std::int64_t column = extras[extras_by_column_[start]].second;
        while (end < extras_by_column_.size() && extras[extras_by_column_[end]].second == column) ++end;
        run_ends_[start] = end;
        start = end;
    }
}

std::int64_t CsvLayoutIndex::target_column(std::string_view locale) const {
    const auto found = locale_numbers_.find(locale);
    return found == locale_numbers_.end() ? -1 : locales_[found->second].second;
}

void CsvLayoutIndex::append_extra_cells(CsvRowView row, ExtensionList& out) const {
    const ColumnMapping& extras = layout_.extra_columns;
    // No more extra columns than cells: all of them cost no more than the row.
    if (extras.size() <= row.field_count()) {
        for (const auto& [key, column] : extras) {
            const std::string_view cell = csv_cell(row, column);
            if (!cell.empty()) out.append(key, std::string(cell));
        }
        return;
    }
    // Otherwise one look at each cell that extra columns name, and the
    // filled ones put back in layout order.
    std::vector<std::size_t> filled;
    for (std::size_t start = 0; start < extras_by_column_.size(); start = run_ends_[start]) {
        const std::int64_t column = extras[extras_by_column_[start]].second;
        // Columns ascend, so the first one past the row's end rules out the rest. The cast relies
        // on negative columns having been left out by the constructor.
        if (static_cast<std::uint64_t>(column) >= row.field_count()) break;
        // One look decides for the whole run, however many extras name this column.
        if (row.field(static_cast<std::size_t>(column)).empty()) continue;
        filled.insert(filled.end(), extras_by_column_.begin() + static_cast<std::ptrdiff_t>(start),
                      extras_by_column_.begin() + static_cast<std::ptrdiff_t>(run_ends_[start]));
    }
    std::ranges::sort(filled);
    for (const std::size_t position : filled) {
        const auto& [key, column] = extras[position];
        out.append(key, std::string(row.field(static_cast<std::size_t>(column))));
    }
}

// A target column of -1 still counts as given: the unit then has no target and no per-locale
// entries either. Only nullopt selects the per-locale form.
UnitData build_csv_unit(const CsvLayoutIndex& index, CsvRowView row, std::optional<std::int64_t> target_column) {
    const CsvLayout& layout = index.layout();
    UnitData unit;
    unit.source = csv_cell(row, layout.source_column);
    unit.status = parse_status_cell(csv_cell(row, layout.status_column));
    if (target_column) {
        unit.target = non_empty(csv_cell(row, *target_column));
    } else {
        // This walks the layout itself, not the index's merged locales, so a locale listed twice
        // gives two entries.
        for (const auto& [locale, column] : layout.target_columns) {
            if (locale.empty()) continue;
            TargetEntry& entry = unit.targets.emplace_back();
            entry.locale = locale;
            entry.text = non_empty(csv_cell(row, column));
            entry.status = unit.status;
        }
    }
    // Unlike targets and extras, the comment is stored trimmed, and one of white space alone is
    // dropped.
    const std::string_view comment = trim_white_space(csv_cell(row, layout.comment_column));
    if (!comment.empty()) unit.comments.emplace_back().context = comment;
    index.append_extra_cells(row, unit.extensions);
    return unit;
}

}  // namespace zarno::csv
