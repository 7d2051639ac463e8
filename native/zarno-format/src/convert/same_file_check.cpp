#include "convert/same_file_check.hpp"

#include <string>
#include <utility>

namespace zarno::convert {

io::InterchangeResult<void> check_target_is_not_source(const io::File& source, std::string_view target_path) {
    if (io::path_names_open_file(target_path, source)) {
        return io::fail_message(std::string("target_path names the same file as source_path"));
    }
    return {};
}

io::InterchangeResult<io::File> open_conversion_source_file(std::string_view source_path,
                                                            std::string_view target_path) {
    auto file = io::open_for_reading(source_path);
    if (!file) return io::fail_io(std::move(file.error()));
    if (auto distinct = check_target_is_not_source(*file, target_path); !distinct) {
        return std::unexpected(std::move(distinct.error()));
    }
    return std::move(*file);
}

}  // namespace zarno::convert
