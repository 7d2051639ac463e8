/*
 * Feeds the tokenizer its input piece by piece, either the caller's bytes once as a whole or
 * successive reads into one buffer that each call overwrites.
 */
#include "xml/xml_source.hpp"

#include <utility>

namespace zarno::xml {

io::Result<std::span<const char>> MemorySource::next_chunk() {
    // The second call gives the empty span that means the end; empty input gives it on the first.
    if (given_) return std::span<const char>();
    given_ = true;
    return bytes_;
}

FileSource::FileSource(io::File file)
    : file_(std::move(file)), buffer_(std::make_unique_for_overwrite<char[]>(kSourceBufferSize)) {}

io::Result<std::span<const char>> FileSource::next_chunk() {
    auto count = file_.read_some(std::span<char>(buffer_.get(), kSourceBufferSize));
    if (!count) return std::unexpected(std::move(count.error()));
    return std::span<const char>(buffer_.get(), *count);
}

SharedFileSource::SharedFileSource(std::shared_ptr<const io::File> file)
    : file_(std::move(file)), buffer_(std::make_unique_for_overwrite<char[]>(kSourceBufferSize)) {}

io::Result<std::span<const char>> SharedFileSource::next_chunk() {
    auto count = file_->read_some_at(std::span<char>(buffer_.get(), kSourceBufferSize), offset_);
    if (!count) return std::unexpected(std::move(count.error()));
    // Counts what was really read: 100 bytes at 0 put the next read at 100.
    offset_ += *count;
    return std::span<const char>(buffer_.get(), *count);
}

}  // namespace zarno::xml
