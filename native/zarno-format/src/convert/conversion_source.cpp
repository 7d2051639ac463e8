#include "convert/conversion_source.hpp"

#include <utility>

#include "convert/same_file_check.hpp"

namespace zarno::convert {

io::InterchangeResult<ConversionSource> ConversionSource::open(std::string_view source_path,
                                                               std::string_view target_path) {
    auto file = open_conversion_source_file(source_path, target_path);
    if (!file) return std::unexpected(std::move(file.error()));
    auto stamp = file->stamp();
    if (!stamp) return io::fail_io(std::move(stamp.error()));
    return ConversionSource(std::string(source_path), std::make_shared<io::File>(std::move(*file)), *stamp);
}

io::InterchangeResult<void> ConversionSource::check_unchanged() const {
    auto stamp = file_->stamp();
    if (!stamp) return io::fail_io(std::move(stamp.error()));
    if (*stamp == stamp_) return {};
    return io::fail_io(
        io::IoError::with_message(io::ErrorKind::Other, path_ + ": the file changed while it was being converted"));
}

io::InterchangeResult<std::unique_ptr<xml::ChunkSource>> ConversionSource::reading() {
    if (auto unchanged = check_unchanged(); !unchanged) return std::unexpected(std::move(unchanged.error()));
    return std::make_unique<xml::SharedFileSource>(file_);
}

io::InterchangeResult<std::uint64_t> ConversionSource::copy_to(std::string_view path) {
    if (auto unchanged = check_unchanged(); !unchanged) return std::unexpected(std::move(unchanged.error()));
    // The readings leave the file offset alone; a copy runs from it.
    if (auto start = file_->seek_to(0); !start) return io::fail_io(std::move(start.error()));
    auto copied = io::copy_to_path(*file_, path);
    if (!copied) return io::fail_io(std::move(copied.error()));
    return *copied;
}

}  // namespace zarno::convert
