#pragma once
// The source file of one conversion, opened once. A conversion may read its
// source several times (planning readings before it writes, the writing
// reading, a header pass, the copy after a validating pass): each reading
// takes that one open file from its first byte, so a file renamed over the
// path meanwhile (an editor saving, a sync client) changes nothing. A
// rewrite in place cannot be shut out; as a best effort every reading and
// the copy first compare the file's size and modification time with those
// it had when it was opened.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "io/file.hpp"
#include "io/interchange_error.hpp"
#include "xml/xml_source.hpp"

namespace zarno::convert {

class ConversionSource {
public:
    // Opens the source (an I/O error when it cannot be) and refuses a
    // target that is that very file ("target_path names the same file as
    // source_path").
    static io::InterchangeResult<ConversionSource> open(std::string_view source_path, std::string_view target_path);

    ConversionSource(ConversionSource&&) noexcept = default;
    ConversionSource& operator=(ConversionSource&&) noexcept = default;
    virtual ~ConversionSource() = default;

    // A new reading from the first byte; it keeps the file open as long as
    // it lives. Fails with the I/O error "{path}: the file changed while it
    // was being converted" once the file is not as it was opened.
    virtual io::InterchangeResult<std::unique_ptr<xml::ChunkSource>> reading();

    // The whole file copied to `path` (io::copy_to_path), after the same check.
    io::InterchangeResult<std::uint64_t> copy_to(std::string_view path);

    const std::string& path() const noexcept { return path_; }

private:
    ConversionSource(std::string path, std::shared_ptr<io::File> file, io::FileStamp stamp) noexcept
        : path_(std::move(path)), file_(std::move(file)), stamp_(stamp) {}

    io::InterchangeResult<void> check_unchanged() const;

    std::string path_;               // as the caller named it, for the message
    std::shared_ptr<io::File> file_;  // shared with the readings
    io::FileStamp stamp_;            // the file as opened
};

}  // namespace zarno::convert
