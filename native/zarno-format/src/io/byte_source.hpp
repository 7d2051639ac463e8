#pragma once
// Where a reader's bytes come from: a file, or anything else that can fill
// a buffer (tests feed strings and failing reads through it).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "io/file.hpp"

namespace zarno::io {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to buffer.size() bytes; 0 at the end of the input.
    virtual Result<std::size_t> read_some(std::span<char> buffer) = 0;
};

// Reads an open file from its current position.
class FileSource final : public ByteSource {
public:
    explicit FileSource(File file) noexcept : file_(std::move(file)) {}
    Result<std::size_t> read_some(std::span<char> buffer) override {
        return file_.read_some(buffer);
    }

private:
    File file_;
};

// Another source, with the bytes it gave counted: what a conversion has
// read so far, which its output is measured against.
class CountingSource final : public ByteSource {
public:
    explicit CountingSource(std::unique_ptr<ByteSource> source) noexcept : source_(std::move(source)) {}
    Result<std::size_t> read_some(std::span<char> buffer) override {
        auto read = source_->read_some(buffer);
        if (read) bytes_read_ += *read;
        return read;
    }
    std::uint64_t bytes_read() const noexcept { return bytes_read_; }

private:
    std::unique_ptr<ByteSource> source_;
    std::uint64_t bytes_read_ = 0;
};

}  // namespace zarno::io
