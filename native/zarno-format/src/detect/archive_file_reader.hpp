#pragma once
// A buffered reader over one open file that knows its absolute position.
// Package probing makes many small reads (directory records, names) and
// short forward skips; the buffer serves those without system calls, while
// large reads go straight to the file.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "detect/archive_source.hpp"
#include "io/file.hpp"

namespace zarno::detect {

class ArchiveFileReader final : public ArchiveSource {
public:
    static constexpr std::size_t kBufferSize = 8192;

    // Starts at the file's current offset.
    static io::Result<ArchiveFileReader> make(io::File file);

    io::Result<std::uint64_t> seek_from_start(std::uint64_t offset) override;
    io::Result<std::uint64_t> seek_from_end(std::int64_t delta) override;
    io::Result<std::uint64_t> seek_from_current(std::int64_t delta) override;
    std::uint64_t position() const noexcept override { return position_; }
    // One call delivers at most what one system read gave.
    io::Result<std::size_t> read(std::span<char> destination) override;

    // For tests: the buffer's state and the file underneath.
    std::size_t buffer_cursor() const noexcept { return cursor_; }
    std::size_t buffer_filled() const noexcept { return filled_; }
    const io::File& file() const noexcept { return file_; }

private:
    ArchiveFileReader(io::File file, std::uint64_t position);
    void empty_buffer() noexcept { cursor_ = filled_ = 0; }

    io::File file_;                    // owned; its offset is position_ + (filled_ - cursor_)
    std::unique_ptr<char[]> buffer_;   // kBufferSize bytes, allocated once
    std::size_t cursor_ = 0;           // next unread byte in the buffer
    std::size_t filled_ = 0;           // valid bytes in the buffer
    std::uint64_t position_ = 0;       // absolute offset of the next byte delivered
};

}  // namespace zarno::detect
