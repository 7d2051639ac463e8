#pragma once
// Helpers of the XML tests: sources that cut the input into slices (and
// scribble over each slice once it is handed back, so a view kept too long
// shows), sources that generate large inputs without holding them, and a
// tokenizer run written out as one line per event.

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "xml/xml_source.hpp"
#include "xml/xml_tokenizer.hpp"

namespace zarno::xml::fixture {

class SlicedSource final : public ChunkSource {
public:
    SlicedSource(std::string bytes, std::size_t slice) : bytes_(std::move(bytes)), slice_(std::max<std::size_t>(slice, 1)) {}
    io::Result<std::span<const char>> next_chunk() override {
        std::fill(buffer_.begin(), buffer_.end(), '#');
        const std::size_t size = std::min(slice_, bytes_.size() - offset_);
        buffer_.assign(bytes_.data() + offset_, size);
        offset_ += size;
        return std::span<const char>(buffer_.data(), buffer_.size());
    }

private:
    std::string bytes_;
    std::size_t slice_;
    std::size_t offset_ = 0;
    std::string buffer_;
};

// Produces `total` bytes in chunks of up to 64 KiB: a head, a body made by
// repeating `unit`, and a tail.
class GeneratedSource final : public ChunkSource {
public:
    GeneratedSource(std::string head, std::string unit, std::uint64_t repeats, std::string tail)
        : head_(std::move(head)), unit_(std::move(unit)), repeats_(repeats), tail_(std::move(tail)) {
        std::string block;
        while (block.size() + unit_.size() <= kSourceBufferSize && !unit_.empty()) block += unit_;
        block_ = std::move(block);
    }
    io::Result<std::span<const char>> next_chunk() override {
        if (stage_ == 0) {
            stage_ = 1;
            if (!head_.empty()) return std::span<const char>(head_);
        }
        if (stage_ == 1) {
            const std::uint64_t per_block = unit_.empty() ? 0 : block_.size() / unit_.size();
            if (repeats_ > 0 && per_block > 0) {
                const std::uint64_t count = std::min(repeats_, per_block);
                repeats_ -= count;
                produced_ += count * unit_.size();
                return std::span<const char>(block_.data(), count * unit_.size());
            }
            stage_ = 2;
            if (!tail_.empty()) return std::span<const char>(tail_);
        }
        return std::span<const char>();
    }
    std::uint64_t produced() const { return produced_; }

private:
    std::string head_, unit_, block_;
    std::uint64_t repeats_;
    std::string tail_;
    int stage_ = 0;
    std::uint64_t produced_ = 0;
};

// A source whose read fails after `good` bytes.
class FailingSource final : public ChunkSource {
public:
    explicit FailingSource(std::string good) : good_(std::move(good)) {}
    io::Result<std::span<const char>> next_chunk() override {
        if (!given_) {
            given_ = true;
            return std::span<const char>(good_);
        }
        return std::unexpected(io::IoError::from_errno(EIO));
    }

private:
    std::string good_;
    bool given_ = false;
};

inline std::unique_ptr<ChunkSource> sliced(std::string_view bytes, std::size_t slice = SIZE_MAX) {
    return std::make_unique<SlicedSource>(std::string(bytes), slice);
}

// One line per event: kind, then what it carries.
inline std::string describe(const Event& event) {
    std::string line(event_kind_name(event.kind));
    if (event.discarded) return line + " (discarded)";
    switch (event.kind) {
        case EventKind::StartTag:
        case EventKind::EmptyTag:
            line += " " + std::string(event.name);
            if (!event.attribute_text.empty()) line += " [" + std::string(event.attribute_text) + "]";
            break;
        case EventKind::EndTag:
        case EventKind::Reference: line += " " + std::string(event.name); break;
        case EventKind::EndOfInput: break;
        default: line += " \"" + std::string(event.content) + "\"";
    }
    return line;
}

struct Tokens {
    std::vector<std::string> events;  // described, the end of input included
    std::string error;                // the description of the error that ended the run, if any
};

inline Tokens tokenize(std::unique_ptr<ChunkSource> source, TokenizerSettings settings = {},
                    const std::function<void(const Event&, Tokenizer&)>& each = {}) {
    Tokenizer tokenizer(std::move(source), settings);
    Tokens run;
    for (;;) {
        auto event = tokenizer.next();
        if (!event) {
            run.error = event.error().description;
            return run;
        }
        run.events.push_back(describe(*event));
        if (each) each(*event, tokenizer);
        if (event->kind == EventKind::EndOfInput) return run;
    }
}

inline Tokens tokenize(std::string_view bytes, TokenizerSettings settings = {}, std::size_t slice = SIZE_MAX) {
    return tokenize(sliced(bytes, slice), settings);
}

}  // namespace zarno::xml::fixture
