#include "convert/conversion_source.hpp"

#include <string>
#include <utility>

namespace zarno::convert {
namespace {

// Every conversion creates or truncates its output while the input is still
// to be read: a target that leads to the source itself (any spelling,
// symbolic or hard link) would destroy the input.
io::InterchangeResult<void> check_target_is_not_source(const io::File& source, std::string_view target_path) {
    if (io::path_names_open_file(target_path, source)) {
        return io::fail_message(std::string("target_path names the same file as source_path"));
    }
    return {};
}

// The one reading of a source read once: sequential reads of the shared
// file, which a pipe allows.
class StreamReading final : public io::ByteSource {
public:
    explicit StreamReading(std::shared_ptr<io::File> file) noexcept : file_(std::move(file)) {}
    io::Result<std::size_t> read_some(std::span<char> buffer) override { return file_->read_some(buffer); }

private:
    std::shared_ptr<io::File> file_;
};

}  // namespace

io::InterchangeResult<void> OpenedSource::check_unchanged() const {
    if (!stamp_) return {};
    auto stamp = file_->stamp();
    if (!stamp) return io::fail_io(failure(stamp.error()));
    if (*stamp == *stamp_) return {};
    return io::fail_io(
        io::IoError::with_message(io::ErrorKind::Other, path_ + ": the file changed while it was being converted"));
}

io::IoError OpenedSource::failure(const io::IoError& error) const {
    return error.retold(path_ + ": " + error.text());
}

io::InterchangeResult<ConversionSource> ConversionSource::open_file(std::string_view source_path,
                                                                    std::string_view target_path,
                                                                    bool read_more_than_once) {
    // A FIFO without a writer would hold a plain open until one comes; a
    // source to be refused for being one must not.
    auto file = read_more_than_once ? io::open_for_reading_nonblocking(source_path) : io::open_for_reading(source_path);
    if (!file) return io::fail_io(std::move(file.error()));
    OpenedSource opened(std::string(source_path), std::make_shared<io::File>(std::move(*file)), std::nullopt);
    auto identity = opened.file()->identity();
    if (!identity) return io::fail_io(opened.failure(identity.error()));
    if (read_more_than_once && !identity->regular) {
        return io::fail_io(io::IoError::with_message(io::ErrorKind::Other,
                                                     opened.path() + ": the conversion needs a regular file"));
    }
    if (auto distinct = check_target_is_not_source(*opened.file(), target_path); !distinct) {
        return std::unexpected(std::move(distinct.error()));
    }
    if (!identity->regular) return ConversionSource(std::move(opened));
    auto stamp = opened.file()->stamp();
    if (!stamp) return io::fail_io(opened.failure(stamp.error()));
    return ConversionSource(OpenedSource(opened.path(), opened.file(), *stamp));
}

io::InterchangeResult<ConversionSource> ConversionSource::open(std::string_view source_path,
                                                               std::string_view target_path) {
    return open_file(source_path, target_path, true);
}

io::InterchangeResult<ConversionSource> ConversionSource::open_once(std::string_view source_path,
                                                                    std::string_view target_path) {
    return open_file(source_path, target_path, false);
}

io::InterchangeResult<std::unique_ptr<xml::ChunkSource>> ConversionSource::reading() {
    if (auto unchanged = check_unchanged(); !unchanged) return std::unexpected(std::move(unchanged.error()));
    return std::make_unique<xml::SharedFileSource>(opened_.file());
}

std::unique_ptr<io::ByteSource> ConversionSource::stream() { return std::make_unique<StreamReading>(opened_.file()); }

io::InterchangeResult<std::uint64_t> ConversionSource::copy_to(std::string_view path) {
    if (auto unchanged = check_unchanged(); !unchanged) return std::unexpected(std::move(unchanged.error()));
    io::File& file = *opened_.file();
    // The readings leave the file offset alone; a copy runs from it.
    if (auto start = file.seek_to(0); !start) return io::fail_io(opened_.failure(start.error()));
    auto copied = copy_file(file, path);
    if (!copied) return io::fail_io(std::move(copied.error()));
    if (auto unchanged = check_unchanged(); !unchanged) return std::unexpected(std::move(unchanged.error()));
    return *copied;
}

io::Result<std::uint64_t> ConversionSource::copy_file(io::File& file, std::string_view path) {
    return io::copy_to_path(file, path);
}

}  // namespace zarno::convert
