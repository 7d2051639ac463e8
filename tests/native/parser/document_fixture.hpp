#pragma once
// In-memory sources and sinks for the native document tests: strings fed in
// chosen chunk sizes, and reads or writes that fail at a chosen point.

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "io/byte_output.hpp"
#include "io/byte_source.hpp"
#include "io/io_error.hpp"
#include "parser/line_reader.hpp"

namespace zarno::testing {

// Hands out `text` at most `chunk` bytes per read; once `fail_after` bytes
// have been handed out, the next read fails with EIO.
class StringSource final : public io::ByteSource {
public:
    explicit StringSource(std::string text, std::size_t chunk = 65536,
                          std::optional<std::size_t> fail_after = std::nullopt)
        : text_(std::move(text)), chunk_(chunk), fail_after_(fail_after) {}

    io::Result<std::size_t> read_some(std::span<char> buffer) override {
        ++reads;
        if (fail_after_ && position_ >= *fail_after_) return std::unexpected(io::IoError::from_errno(5));
        std::size_t take = std::min({buffer.size(), chunk_, text_.size() - position_});
        if (fail_after_) take = std::min(take, *fail_after_ - position_);
        std::memcpy(buffer.data(), text_.data() + position_, take);
        position_ += take;
        return take;
    }

    int reads = 0;

private:
    std::string text_;
    std::size_t chunk_;
    std::optional<std::size_t> fail_after_;
    std::size_t position_ = 0;
};

inline parser::LineReader reader_over(std::string text, std::size_t chunk = 65536) {
    return parser::LineReader(std::make_unique<StringSource>(std::move(text), chunk));
}

// Collects everything written; fails every write once `fail_after` bytes
// have been accepted.
class StringSink final : public io::ByteSink {
public:
    explicit StringSink(std::string& into, std::optional<std::size_t> fail_after = std::nullopt)
        : into_(into), fail_after_(fail_after) {}

    io::Result<void> write_all(std::span<const char> bytes) override {
        if (fail_after_ && into_.size() + bytes.size() > *fail_after_) {
            return std::unexpected(io::IoError::from_errno(28));
        }
        into_.append(bytes.data(), bytes.size());
        return {};
    }

private:
    std::string& into_;
    std::optional<std::size_t> fail_after_;
};

inline io::BufferedOutput output_into(std::string& into,
                                          std::optional<std::size_t> fail_after = std::nullopt) {
    return io::BufferedOutput(std::make_unique<StringSink>(into, fail_after));
}

}  // namespace zarno::testing
