#pragma once
// Where the document reader's bytes come from: a file, or anything else that
// can fill a buffer (tests feed strings and failing reads through it).

#include <cstddef>
#include <memory>
#include <span>
#include <utility>

#include "io/file.hpp"

namespace zarno::parser {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to buffer.size() bytes; 0 at the end of the input.
    virtual io::Result<std::size_t> read_some(std::span<char> buffer) = 0;
};

// Reads an open file from its current position.
class FileSource final : public ByteSource {
public:
    explicit FileSource(io::File file) noexcept : file_(std::move(file)) {}
    io::Result<std::size_t> read_some(std::span<char> buffer) override {
        return file_.read_some(buffer);
    }

private:
    io::File file_;
};

}  // namespace zarno::parser
