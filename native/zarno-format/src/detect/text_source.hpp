#pragma once
// The bytes that text detection reads: a byte string read in place, or an
// open file read through one 8 KiB buffer. Every stage reads through the same
// inline fast path and only a refill differs, so both inputs behave alike.
// A read failure is kept and ends the input there: stages see it as the end
// and their caller asks `failed()`.

#include <array>
#include <cstddef>
#include <optional>
#include <span>

#include "io/file.hpp"

namespace zarno::detect {

inline constexpr std::size_t kFileBufferSize = 8192;

class TextSource {
public:
    static constexpr int kEnd = -1;

    virtual ~TextSource() = default;

    // The bytes available now, refilled when none are left; empty at the end
    // of the input and after a failure.
    std::span<const char> chunk() {
        if (next_ == end_) refill();
        return {next_, end_};
    }
    void consume(std::size_t count) noexcept { next_ += count; }

    // The next byte (0 to 255), consumed, or kEnd.
    int next() {
        if (next_ == end_ && !refill()) return kEnd;
        return static_cast<unsigned char>(*next_++);
    }

    // Back to the first byte of the input; false after a failure.
    bool rewind();
    // Consumes the UTF-8 byte-order mark when the input continues with it.
    void skip_byte_order_mark();

    bool failed() const noexcept { return error_.has_value(); }
    const std::optional<io::IoError>& error() const noexcept { return error_; }

protected:
    // Makes more bytes available, keeping the unread ones at the front:
    // false at the end of the input and after a failure (then kept in error_).
    virtual bool refill() = 0;
    // Positions the input at its first byte with nothing buffered.
    virtual bool restart() = 0;

    const char* next_ = nullptr;
    const char* end_ = nullptr;
    std::optional<io::IoError> error_;
};

// A byte string read in place: one chunk, nothing copied.
class SpanTextSource final : public TextSource {
public:
    explicit SpanTextSource(std::span<const char> bytes) noexcept : bytes_(bytes) { restart(); }

private:
    bool refill() override { return false; }
    bool restart() override;

    std::span<const char> bytes_;
};

// An open file, read from its current offset with one read(2) per refill; an
// interrupted read fails like any other, so a scan with no overall bound stays
// interruptible. Rewinding seeks to offset 0. The file closes with the source.
class FileTextSource final : public TextSource {
public:
    explicit FileTextSource(io::File file) noexcept : file_(std::move(file)) { next_ = end_ = buffer_.data(); }
    FileTextSource(const FileTextSource&) = delete;
    FileTextSource& operator=(const FileTextSource&) = delete;

private:
    bool refill() override;
    bool restart() override;

    io::File file_;
    bool exhausted_ = false;  // a read returned nothing: the file ended
    std::array<char, kFileBufferSize> buffer_;
};

}  // namespace zarno::detect
