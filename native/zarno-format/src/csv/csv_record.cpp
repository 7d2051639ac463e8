#include "csv/csv_record.hpp"

namespace zarno::csv {

CsvRecord CsvRecord::of(const std::vector<std::string>& fields) {
    CsvRecord record;
    for (const std::string& field : fields) {
        record.content += field;
        record.ends.push_back(static_cast<std::uint32_t>(record.content.size()));
    }
    return record;
}

std::vector<std::string> CsvRecord::fields() const {
    std::vector<std::string> out;
    out.reserve(field_count());
    for (std::size_t i = 0; i < field_count(); ++i) out.emplace_back(field(i));
    return out;
}

}  // namespace zarno::csv
