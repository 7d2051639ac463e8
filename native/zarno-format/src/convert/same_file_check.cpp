/*
 * Turns an identity test on an open file into an error, so a conversion can stop before truncating
 * its input.
 */
#include "convert/same_file_check.hpp"

#include <string>

namespace zarno::convert {

io::InterchangeResult<void> check_target_is_not_source(const io::File& source, std::string_view target_path) {
    if (io::path_names_open_file(target_path, source)) {
        return io::fail_message(std::string("target_path names the same file as source_path"));
    }
    return {};
}

}  // namespace zarno::convert
