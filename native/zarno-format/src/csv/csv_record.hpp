#pragma once
// One CSV record as the record source hands it out: the field bytes back to
// back and where each field ends. One string and one list per record instead
// of one string per field keeps small rows cheap.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zarno::csv {

struct CsvRecord {
    std::string content;              // the fields' bytes, without quotes or delimiters
    std::vector<std::uint32_t> ends;  // end offset of each field in `content`

    std::size_t field_count() const noexcept { return ends.size(); }
    std::size_t field_start(std::size_t i) const noexcept { return i == 0 ? 0 : ends[i - 1]; }
    std::string_view field(std::size_t i) const noexcept {
        const std::size_t start = field_start(i);
        return std::string_view(content).substr(start, ends[i] - start);
    }
    void clear() noexcept {
        content.clear();
        ends.clear();
    }

    // A record of the given fields (tests and callers that build rows).
    static CsvRecord of(const std::vector<std::string>& fields);
    std::vector<std::string> fields() const;

    bool operator==(const CsvRecord&) const = default;
};

}  // namespace zarno::csv
