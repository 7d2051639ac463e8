/*
 * Serves small reads and short seeks from one buffer and goes to the file for the rest. The file's
 * offset runs ahead of the reported position by the unread bytes, so each move of the file must be
 * matched by a change to the buffer. Absolute seeks become relative ones where the distance fits,
 * which lets them stay inside the buffer too.
 */
#include "detect/archive_file_reader.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace zarno::detect {

ArchiveFileReader::ArchiveFileReader(io::File file, std::uint64_t position)
    : file_(std::move(file)), buffer_(new char[kBufferSize]), position_(position) {}

io::Result<ArchiveFileReader> ArchiveFileReader::make(io::File file) {
    auto offset = file.seek_by(0);
    if (!offset) return std::unexpected(std::move(offset).error());
    return ArchiveFileReader(std::move(file), *offset);
}

// Buffered bytes are delivered first, even when fewer than asked for; the file is read only once
// they run out.
io::Result<std::size_t> ArchiveFileReader::read(std::span<char> destination) {
    if (cursor_ == filled_) {
        if (destination.size() >= kBufferSize) {
            // The old bytes no longer sit just before the position after a direct read, so a later
            // backward seek must not find them.
            empty_buffer();
            auto count = file_.read_some(destination);
            if (!count) return std::unexpected(std::move(count).error());
            position_ += *count;
            return *count;
        }
        auto count = file_.read_some(std::span<char>(buffer_.get(), kBufferSize));
        if (!count) {
            empty_buffer();
            return std::unexpected(std::move(count).error());
        }
        filled_ = *count;
        cursor_ = 0;
    }
    const std::size_t count = std::min(filled_ - cursor_, destination.size());
    if (count > 0) std::memcpy(destination.data(), buffer_.get() + cursor_, count);
    cursor_ += count;
    position_ += count;
    return count;
}

// A failed seek returns before the buffer and position are touched.
io::Result<std::uint64_t> ArchiveFileReader::seek_from_end(std::int64_t delta) {
    auto offset = file_.seek_from_end(delta);
    if (!offset) return std::unexpected(std::move(offset).error());
    empty_buffer();
    position_ = *offset;
    return position_;
}

io::Result<std::uint64_t> ArchiveFileReader::seek_from_start(std::uint64_t offset) {
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // t - position as a signed value, when it has one.
    if (offset >= position_ ? offset - position_ <= kMax : position_ - offset <= kMax + 1) {
        // From position 100 to offset 40 the subtraction wraps, and the cast reads it as -60.
        const std::uint64_t difference = offset - position_;  // two's complement
        return seek_from_current(static_cast<std::int64_t>(difference));
    }
    auto moved = file_.seek_to(offset);
    if (!moved) return std::unexpected(std::move(moved).error());
    empty_buffer();
    position_ = *moved;
    return position_;
}

io::Result<std::uint64_t> ArchiveFileReader::seek_from_current(std::int64_t delta) {
    std::uint64_t target = 0;
    if (!offset_position(position_, delta, target)) return std::unexpected(invalid_archive_seek());
    const std::size_t unread = filled_ - cursor_;
    // With cursor 100 and 8192 bytes filled, deltas from -100 to 8092 stay inside. Adding 1 before
    // negating keeps the smallest int64 from overflowing.
    const bool inside = delta >= 0 ? static_cast<std::uint64_t>(delta) <= unread
                                   : static_cast<std::uint64_t>(-(delta + 1)) + 1 <= cursor_;
    if (inside) {
        cursor_ = static_cast<std::size_t>(static_cast<std::int64_t>(cursor_) + delta);
        position_ = target;
        return position_;
    }
    // The file's offset runs ahead of position_ by the unread bytes.
    const auto ahead = static_cast<std::int64_t>(unread);
    // At position 1000 with 200 bytes unread the file stands at 1200, so a delta of 500 moves it
    // by 300. The test keeps that subtraction from overflowing.
    if (delta >= std::numeric_limits<std::int64_t>::min() + ahead) {
        auto moved = file_.seek_by(delta - ahead);
        if (!moved) return std::unexpected(std::move(moved).error());
    } else {
        empty_buffer();
        auto back = file_.seek_by(-ahead);
        if (!back) return std::unexpected(std::move(back).error());
        // The file now stands at the position itself, which agrees with the empty buffer even if
        // this second move fails.
        auto moved = file_.seek_by(delta);
        if (!moved) return std::unexpected(std::move(moved).error());
    }
    empty_buffer();
    position_ = target;
    return position_;
}

}  // namespace zarno::detect
