/*
 * Does checked position arithmetic, fills buffers from partial reads, and serves bytes held in
 * memory. Relative seeks store the result of offset_position only when it succeeds, so a failed
 * seek leaves the cursor where it was. Seeking never compares the target with the data size; read
 * does that.
 */
#include "detect/archive_source.hpp"

#include <algorithm>
#include <cstring>
#include <string>

namespace zarno::detect {

io::IoError invalid_archive_seek() {
    return io::IoError::with_message(io::ErrorKind::InvalidInput, std::string(kInvalidArchiveSeek));
}

bool offset_position(std::uint64_t position, std::int64_t delta, std::uint64_t& target) noexcept {
    if (delta >= 0) {
        const auto forward = static_cast<std::uint64_t>(delta);
        // Tested before adding, because unsigned addition would wrap to a small position.
        if (forward > UINT64_MAX - position) return false;
        target = position + forward;
        return true;
    }
    // -delta without overflowing at INT64_MIN.
    const std::uint64_t back = static_cast<std::uint64_t>(-(delta + 1)) + 1;
    // From position 5, delta -5 gives back 5 and target 0; delta -6 gives 6 and fails, leaving
    // target untouched.
    if (back > position) return false;
    target = position - back;
    return true;
}

// After an error the bytes already read stay in destination and the source is not moved back.
io::Result<void> ArchiveSource::read_exact(std::span<char> destination) {
    std::size_t done = 0;
    while (done < destination.size()) {
        auto count = read(destination.subspan(done));
        if (!count) {
            if (count.error().kind == io::ErrorKind::Interrupted) continue;
            return std::unexpected(std::move(count).error());
        }
        // Without this exit the loop would spin at the end, since done stops growing.
        if (*count == 0) return std::unexpected(io::IoError::bare(io::ErrorKind::UnexpectedEof));
        done += *count;
    }
    return {};
}

io::Result<std::uint64_t> ArchiveByteCursor::seek_from_start(std::uint64_t offset) {
    position_ = offset;
    return position_;
}

io::Result<std::uint64_t> ArchiveByteCursor::seek_from_end(std::int64_t delta) {
    std::uint64_t target = 0;
    if (!offset_position(data_.size(), delta, target)) return std::unexpected(invalid_archive_seek());
    position_ = target;
    return position_;
}

io::Result<std::uint64_t> ArchiveByteCursor::seek_from_current(std::int64_t delta) {
    std::uint64_t target = 0;
    if (!offset_position(position_, delta, target)) return std::unexpected(invalid_archive_seek());
    position_ = target;
    return position_;
}

io::Result<std::size_t> ArchiveByteCursor::read(std::span<char> destination) {
    // Also keeps the subtraction below from wrapping when a seek went past the end.
    if (position_ >= data_.size()) return 0;
    const std::size_t count = std::min<std::uint64_t>(destination.size(), data_.size() - position_);
    if (count > 0) std::memcpy(destination.data(), data_.data() + position_, count);
    position_ += count;
    return count;
}

}  // namespace zarno::detect
