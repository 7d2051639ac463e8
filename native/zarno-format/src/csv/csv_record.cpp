/*
 * Copies each field of a record into its own string, so the result outlives the record.
 */
#include "csv/csv_record.hpp"

namespace zarno::csv {

std::vector<std::string> CsvRecord::fields() const {
    std::vector<std::string> out;
    out.reserve(field_count());
    for (std::size_t i = 0; i < field_count(); ++i) out.emplace_back(field(i));
    return out;
}

}  // namespace zarno::csv
