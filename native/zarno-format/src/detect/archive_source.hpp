#pragma once
// What the archive probe reads: a seekable byte source that knows its
// absolute position. Two kinds exist, a buffered file reader and a cursor
// over bytes in memory; the probe and the ZIP library read both the same way.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "io/file.hpp"

namespace zarno::detect {

// The one error of a seek whose target falls outside 0..2^64-1.
inline constexpr std::string_view kInvalidArchiveSeek = "Invalid archive seek";
io::IoError invalid_archive_seek();

// position + delta when it lies in 0..2^64-1.
bool offset_position(std::uint64_t position, std::int64_t delta, std::uint64_t& target) noexcept;

class ArchiveSource {
public:
    virtual ~ArchiveSource() = default;

    // Each returns the new absolute position.
    virtual io::Result<std::uint64_t> seek_from_start(std::uint64_t offset) = 0;
    virtual io::Result<std::uint64_t> seek_from_end(std::int64_t delta) = 0;
    virtual io::Result<std::uint64_t> seek_from_current(std::int64_t delta) = 0;
    virtual std::uint64_t position() const noexcept = 0;
    // Up to destination.size() bytes; 0 at the end.
    virtual io::Result<std::size_t> read(std::span<char> destination) = 0;

    // Repeats reads until the destination is full; an interrupted read is
    // repeated, an end before that is an UnexpectedEof error.
    io::Result<void> read_exact(std::span<char> destination);
};

// A cursor over bytes that the caller keeps alive and unchanged. Reads past
// the end deliver nothing; seeking past the end is allowed.
class ArchiveByteCursor final : public ArchiveSource {
public:
    explicit ArchiveByteCursor(std::string_view data) noexcept : data_(data) {}

    io::Result<std::uint64_t> seek_from_start(std::uint64_t offset) override;
    io::Result<std::uint64_t> seek_from_end(std::int64_t delta) override;
    io::Result<std::uint64_t> seek_from_current(std::int64_t delta) override;
    std::uint64_t position() const noexcept override { return position_; }
    io::Result<std::size_t> read(std::span<char> destination) override;

private:
    std::string_view data_;
    std::uint64_t position_ = 0;
};

}  // namespace zarno::detect
