#include "csv/csv_unit.hpp"

#include <string>

#include "placeholder/character_classes.hpp"

namespace zarno::csv {
namespace {

std::string_view trim_white_space(std::string_view text) {
    const auto [from, to] = placeholder::trim_range(text, 0, text.size());
    return text.substr(from, to - from);
}

// The longest status word; a longer cell cannot name a status.
constexpr std::size_t kLongestStatusWord = 10;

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

UnitData build_csv_unit(const CsvLayout& layout, CsvRowView row, std::optional<std::string_view> target_locale) {
    UnitData unit;
    unit.source = csv_cell(row, layout.source_column);
    unit.status = parse_status_cell(csv_cell(row, layout.status_column));
    if (target_locale) {
        std::string_view chosen;
        for (const auto& [locale, column] : layout.target_columns) {
            if (locale == *target_locale) chosen = csv_cell(row, column);
        }
        unit.target = non_empty(chosen);
    } else {
        for (const auto& [locale, column] : layout.target_columns) {
            if (locale.empty()) continue;
            TargetEntry& entry = unit.targets.emplace_back();
            entry.locale = locale;
            entry.text = non_empty(csv_cell(row, column));
            entry.status = unit.status;
        }
    }
    const std::string_view comment = trim_white_space(csv_cell(row, layout.comment_column));
    if (!comment.empty()) unit.comments.emplace_back().context = comment;
    for (const auto& [key, column] : layout.extra_columns) {
        const std::string_view cell = csv_cell(row, column);
        if (!cell.empty()) unit.extensions.append(key, std::string(cell));
    }
    return unit;
}

}  // namespace zarno::csv
