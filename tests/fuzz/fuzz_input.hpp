#pragma once
// Decodes a fuzz input into the choices of a target: small numbers, flags and
// pieces of text. Every read succeeds; an exhausted input reads as zeros and
// empty text, so any byte string is a valid script and a short one is a
// short script.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "fuzz/fuzz_target.hpp"

namespace zarno::fuzz {

class FuzzInput {
public:
    explicit FuzzInput(Bytes bytes) noexcept : bytes_(bytes) {}

    bool empty() const noexcept { return position_ >= bytes_.size(); }
    std::size_t remaining() const noexcept { return bytes_.size() - std::min(position_, bytes_.size()); }

    std::uint8_t byte() noexcept { return empty() ? 0 : bytes_[position_++]; }
    bool flag() noexcept { return (byte() & 1) != 0; }

    // 0..max, from as few bytes as max needs (little-endian).
    std::uint64_t number(std::uint64_t max) noexcept {
        std::uint64_t value = 0;
        int shift = 0;
        for (std::uint64_t left = max; left != 0 && shift < 64; left >>= 8, shift += 8)
            value |= static_cast<std::uint64_t>(byte()) << shift;
        return max == UINT64_MAX ? value : value % (max + 1);
    }

    // A length byte (below max_length + 1), then up to that many bytes.
    std::string_view text(std::size_t max_length) noexcept {
        return take(static_cast<std::size_t>(number(max_length)));
    }

    // The next `length` bytes, fewer at the end of the input.
    std::string_view take(std::size_t length) noexcept {
        length = std::min(length, remaining());
        std::string_view piece(reinterpret_cast<const char*>(bytes_.data()) + position_, length);
        position_ += length;
        return piece;
    }

    // Everything not read yet.
    std::string_view rest() noexcept { return take(remaining()); }

private:
    Bytes bytes_;
    std::size_t position_ = 0;
};

// A copy of some bytes in a heap block of exactly their size, so that a read
// past their end is a read past the block, which the address sanitizer
// reports (a string's or vector's spare capacity would hide it). libFuzzer
// hands inputs over this way; pieces cut from an input need it again.
class ExactCopy {
public:
    explicit ExactCopy(std::string_view bytes) : bytes_(new char[bytes.size()]), size_(bytes.size()) {
        if (size_ != 0) std::memcpy(bytes_.get(), bytes.data(), size_);
    }
    std::string_view view() const noexcept { return {bytes_.get(), size_}; }
    Bytes bytes() const noexcept { return {reinterpret_cast<const std::uint8_t*>(bytes_.get()), size_}; }

private:
    std::unique_ptr<char[]> bytes_;
    std::size_t size_;
};

}  // namespace zarno::fuzz
