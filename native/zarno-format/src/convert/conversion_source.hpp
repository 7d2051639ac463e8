#pragma once
// The source file of one conversion, opened once. A conversion may read its
// source several times (planning readings before it writes, the writing
// reading, a header pass, the copy after a validating pass): each reading
// takes that one open file from its first byte, so a file renamed over the
// path meanwhile (an editor saving, a sync client) changes nothing. Such a
// conversion needs a regular file: a pipe, a FIFO or a device gives its
// bytes once. A conversion that reads its source once, start to end (from
// PO), takes any file that can be read.
//
// A rewrite in place cannot be shut out; as a best effort every reading and
// the copy first compare the file's size and modification time with those
// it had when it was opened, and the conversion compares them once more
// after its last reading, which a rewrite may have met halfway.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "io/byte_source.hpp"
#include "io/file.hpp"
#include "io/interchange_error.hpp"
#include "xml/xml_source.hpp"

namespace zarno::convert {

// The open source as a conversion checks it: its path as the caller named
// it, the file (shared with the readings) and, for a regular file, its size
// and modification time as opened. Copied freely: copies share the file.
class OpenedSource {
public:
    OpenedSource(std::string path, std::shared_ptr<io::File> file, std::optional<io::FileStamp> stamp) noexcept
        : path_(std::move(path)), file_(std::move(file)), stamp_(stamp) {}

    // The I/O error "{path}: the file changed while it was being converted"
    // once the file is not as it was opened. A file that is not regular has
    // no such stamp: nothing to compare.
    io::InterchangeResult<void> check_unchanged() const;

    // A failure of the conversion's own use of the file (its status, its
    // position), naming the path: "{path}: {system text}".
    io::IoError failure(const io::IoError& error) const;

    const std::string& path() const noexcept { return path_; }
    const std::shared_ptr<io::File>& file() const noexcept { return file_; }

private:
    std::string path_;
    std::shared_ptr<io::File> file_;
    std::optional<io::FileStamp> stamp_;
};

class ConversionSource {
public:
    // For a conversion that reads its source more than once. Opens it (an
    // I/O error when it cannot be) without waiting for a writer, refuses
    // one that is not a regular file ("{path}: the conversion needs a
    // regular file") and a target that is that very file ("target_path
    // names the same file as source_path").
    static io::InterchangeResult<ConversionSource> open(std::string_view source_path, std::string_view target_path);

    // For a conversion that reads its source once, from start to end: any
    // file, a pipe too (opening waits for a FIFO's writer as a plain open
    // does); the same refusal of a target that is the source.
    static io::InterchangeResult<ConversionSource> open_once(std::string_view source_path,
                                                             std::string_view target_path);

    ConversionSource(ConversionSource&&) noexcept = default;
    ConversionSource& operator=(ConversionSource&&) noexcept = default;
    virtual ~ConversionSource() = default;

    // A new reading from the first byte (a source opened with open()); it
    // keeps the file open as long as it lives. Fails with the I/O error
    // "{path}: the file changed while it was being converted" once the file
    // is not as it was opened.
    virtual io::InterchangeResult<std::unique_ptr<xml::ChunkSource>> reading();

    // The one reading of a source opened with open_once(): the file read on
    // from where it stands.
    std::unique_ptr<io::ByteSource> stream();

    // The whole file copied to `path` (io::copy_to_path), the file checked
    // before and after: the copy is the last reading of its conversion.
    io::InterchangeResult<std::uint64_t> copy_to(std::string_view path);

    // After the conversion's last reading: the same check once more.
    io::InterchangeResult<void> check_unchanged() const { return opened_.check_unchanged(); }

    const OpenedSource& opened() const noexcept { return opened_; }
    const std::string& path() const noexcept { return opened_.path(); }

protected:
    // The copy of copy_to, from the file's start: io::copy_to_path. A seam
    // for tests that change the file while it is copied.
    virtual io::Result<std::uint64_t> copy_file(io::File& file, std::string_view path);

private:
    explicit ConversionSource(OpenedSource opened) noexcept : opened_(std::move(opened)) {}

    static io::InterchangeResult<ConversionSource> open_file(std::string_view source_path,
                                                             std::string_view target_path, bool read_more_than_once);

    OpenedSource opened_;
};

}  // namespace zarno::convert
