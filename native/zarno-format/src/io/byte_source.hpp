#pragma once
// Where a reader's bytes come from: a file, or anything else that can fill
// a buffer (tests feed strings and failing reads through it).

#include <cstddef>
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

}  // namespace zarno::io
