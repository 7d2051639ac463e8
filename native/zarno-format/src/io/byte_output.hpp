#pragma once
// The buffered byte output every writer writes into: one 64 KiB buffer in
// front of a sink (the output file, or a string in tests).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

#include "io/file.hpp"

namespace zarno::io {

// Bytes held before they go to the sink.
inline constexpr std::size_t kOutputBufferSize = 65'536;

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Writes all bytes or fails.
    virtual Result<void> write_all(std::span<const char> bytes) = 0;
    // Releases the destination; a failure means written data may be lost.
    virtual Result<void> close() { return {}; }
};

// Appends to an open file at its current position.
class FileSink final : public ByteSink {
public:
    explicit FileSink(File file) noexcept : file_(std::move(file)) {}
    Result<void> write_all(std::span<const char> bytes) override { return file_.write_all(bytes); }
    Result<void> close() override { return file_.close(); }
    File& file() noexcept { return file_; }

private:
    File file_;
};

class BufferedOutput {
public:
    explicit BufferedOutput(std::unique_ptr<ByteSink> sink);

    // Buffers the bytes, passing full buffers on to the sink; a piece larger
    // than the buffer goes to the sink directly. Writers put out many small
    // pieces: the common case, room in the buffer, is inline.
    Result<void> write(std::string_view bytes) {
        total_ += bytes.size();
        if (bytes.size() > kOutputBufferSize - used_) return write_through(bytes);
        std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
        used_ += bytes.size();
        return {};
    }
    // Hands every buffered byte to the sink. After a failure the buffered
    // bytes are discarded: how much of them reached the sink is unknown, and
    // writing them again could duplicate output.
    Result<void> flush();

    std::size_t buffered() const noexcept { return used_; }
    // Every byte given to write() so far, the buffered ones included: what
    // a writer has put out, for the bound on its output.
    std::uint64_t total_written() const noexcept { return total_; }
    ByteSink& sink() noexcept { return *sink_; }

private:
    Result<void> write_through(std::string_view bytes);

    std::unique_ptr<ByteSink> sink_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
    std::uint64_t total_ = 0;
};

}  // namespace zarno::io
