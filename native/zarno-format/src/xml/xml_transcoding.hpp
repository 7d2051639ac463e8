#pragma once
// The transcoding stage in front of the tokenizer for encodings whose markup
// is not ASCII (UTF-16LE, UTF-16BE, ISO-2022-JP): the rest of the input is
// turned into UTF-8 chunks, so that positions and budgets then count UTF-8
// bytes. A sequence the encoding does not allow is a read failure naming the
// byte of the original input where it starts (UTF-16; ICU cannot tell it
// for ISO-2022-JP).

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "xml/xml_encoding.hpp"
#include "xml/xml_source.hpp"

namespace zarno::xml {

class TranscodingSource final : public ChunkSource {
public:
    // `pending` are bytes already taken from `inner` that come first (they
    // must stay valid until the next call that reads `inner`);
    // `raw_position` is the offset of their first byte in the original input.
    TranscodingSource(const Encoding& encoding, std::unique_ptr<ChunkSource> inner, std::span<const char> pending,
                      std::uint64_t raw_position);
    ~TranscodingSource() override;
    io::Result<std::span<const char>> next_chunk() override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace zarno::xml
