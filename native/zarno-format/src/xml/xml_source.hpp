#pragma once
// Where the tokenizer's bytes come from. A source hands out its input in
// chunks that the tokenizer scans in place: a file through one 64 KiB buffer,
// bytes in memory as a single chunk (materialisation of byte strings, PO
// fragments), or any buffered reader that implements the interface (the
// detection sniff's file window).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "io/file.hpp"

namespace zarno::xml {

inline constexpr std::size_t kSourceBufferSize = 64 * 1024;

class ChunkSource {
public:
    virtual ~ChunkSource() = default;
    // The next bytes of the input, valid until the next call; an empty span
    // at the end of the input. A failure is final.
    virtual io::Result<std::span<const char>> next_chunk() = 0;
};

// Bytes in memory, handed out whole: events are views into the caller's
// bytes, which must outlive the tokenizer.
class MemorySource final : public ChunkSource {
public:
    explicit MemorySource(std::span<const char> bytes) noexcept : bytes_(bytes) {}
    io::Result<std::span<const char>> next_chunk() override;

private:
    std::span<const char> bytes_;
    bool given_ = false;
};

// An open file read from its current offset through a 64 KiB buffer.
class FileSource final : public ChunkSource {
public:
    explicit FileSource(io::File file);
    io::Result<std::span<const char>> next_chunk() override;

private:
    io::File file_;
    std::unique_ptr<char[]> buffer_;
};

// One reading of a file that several readings share (a conversion reads
// its source more than once): from the first byte, by positioned reads
// on an offset of its own, through a 64 KiB buffer.
class SharedFileSource final : public ChunkSource {
public:
    explicit SharedFileSource(std::shared_ptr<const io::File> file);
    io::Result<std::span<const char>> next_chunk() override;

private:
    std::shared_ptr<const io::File> file_;
    std::uint64_t offset_ = 0;
    std::unique_ptr<char[]> buffer_;
};

}  // namespace zarno::xml
