/*
 * Drains the output buffer to its sink whenever a piece does not fit or a flush is asked for.
 */
#include "io/byte_output.hpp"

#include <cstring>
#include <utility>


namespace zarno::io {

BufferedOutput::BufferedOutput(std::unique_ptr<ByteSink> sink)
    : sink_(std::move(sink)), buffer_(std::make_unique_for_overwrite<char[]>(kOutputBufferSize)) {}

Result<void> BufferedOutput::write_through(std::string_view bytes) {
    // Earlier bytes must leave first to keep the output in order; the new piece then starts at
    // offset 0.
    if (auto flushed = flush(); !flushed) return flushed;
    if (bytes.size() >= kOutputBufferSize) return sink_->write_all(bytes);
    std::memcpy(buffer_.get(), bytes.data(), bytes.size());
    used_ = bytes.size();
    return {};
}

Result<void> BufferedOutput::flush() {
    if (used_ == 0) return {};
    const std::size_t size = std::exchange(used_, 0);
    return sink_->write_all(std::span<const char>(buffer_.get(), size));
}

}  // namespace zarno::io
