#pragma once
// One CSV record: the field bytes back to back and where each field ends.
// One string and one list per record instead of one string per field keeps
// small rows cheap; a row view sees the same shape in someone else's storage.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zarno::csv {

// A record's fields in place: its bytes, and each field's end counted from
// its first byte.
struct CsvRowView {
    std::string_view content;
    std::span<const std::uint32_t> ends;

    std::size_t field_count() const noexcept { return ends.size(); }
    std::size_t field_start(std::size_t i) const noexcept { return i == 0 ? 0 : ends[i - 1]; }
    std::string_view field(std::size_t i) const noexcept {
        const std::size_t start = field_start(i);
        return content.substr(start, ends[i] - start);
    }
};

struct CsvRecord {
    std::string content;              // the fields' bytes, without quotes or delimiters
    std::vector<std::uint32_t> ends;  // end offset of each field in `content`

    CsvRowView view() const noexcept { return {content, ends}; }
    std::size_t field_count() const noexcept { return ends.size(); }
    std::string_view field(std::size_t i) const noexcept { return view().field(i); }
    void clear() noexcept {
        content.clear();
        ends.clear();
    }

    // The fields as strings of their own.
    std::vector<std::string> fields() const;

    bool operator==(const CsvRecord&) const = default;
};

}  // namespace zarno::csv
