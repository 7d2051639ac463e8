#pragma once
// A small XML serialiser for the interchange writers: declaration, start,
// empty and end tags, escaped text and attribute values, written straight
// into one 64 KiB buffered output. No indentation and no line breaks of its
// own; an empty element is "<name/>" with no space before the slash.
//
// The first failure of the output sticks: later writes do nothing, and the
// writer that drives the serialiser reports it at its next step, so a unit's
// markup is written without a check after every piece.
//
// Ending: finish() hands the buffered bytes to the output and closes it,
// reporting either failure (a close that fails may have lost data). A
// serialiser destroyed without finish() still hands its buffered bytes over
// and closes the output, ignoring failures: whatever was written stays.

#include <cstdint>
#include <optional>
#include <string_view>

#include "io/byte_output.hpp"
#include "io/file.hpp"

namespace zarno::xml {

struct XmlAttribute {
    std::string_view name;
    std::string_view value;  // unescaped
};

class XmlSerializer {
public:
    explicit XmlSerializer(io::BufferedOutput output) : out_(std::move(output)) {}
    XmlSerializer(XmlSerializer&& other) noexcept;
    XmlSerializer& operator=(XmlSerializer&&) = delete;
    XmlSerializer(const XmlSerializer&) = delete;
    ~XmlSerializer();

    // <?xml version="1.0" encoding="UTF-8"?>, without a line break.
    void declaration() { raw(R"(<?xml version="1.0" encoding="UTF-8"?>)"); }

    // A start tag built piece by piece: open_tag, attributes in order, then
    // close_start_tag (">") or close_empty_tag ("/>").
    void open_tag(std::string_view name);
    void attribute(std::string_view name, std::string_view value);
    void close_start_tag() { raw(">"); }
    void close_empty_tag() { raw("/>"); }

    void start_tag(std::string_view name) {
        open_tag(name);
        close_start_tag();
    }
    void end_tag(std::string_view name);
    void text(std::string_view text);
    // Markup the caller composed and escaped itself.
    void raw(std::string_view bytes) {
        if (!failure_) keep(out_.write(bytes));
    }

    // The bytes given to the output so far, for the bound on a writer's output.
    std::uint64_t written() const noexcept { return out_.total_written(); }

    // The first failure of the output, if any.
    const std::optional<io::IoError>& failure() const noexcept { return failure_; }
    // The failure as a result, for the writer's step boundaries.
    io::Result<void> status() const;

    // Flushes and closes the output; the first failure is returned (the
    // sticky one, the flush's or the close's). The output is released
    // either way, and destruction does nothing more.
    io::Result<void> finish();

private:
    void keep(io::Result<void> written) {
        if (!written) failure_ = std::move(written.error());
    }

    io::BufferedOutput out_;
    std::optional<io::IoError> failure_;  // first failure of the output; later writes are skipped
    bool released_ = false;               // finished, or moved from: nothing to hand over on destruction
};

}  // namespace zarno::xml
