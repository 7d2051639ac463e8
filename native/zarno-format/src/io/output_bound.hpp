#pragma once
// How much a writer may put out against what it was given: past the floor,
// output may stay within the ratio times the input read so far (for the
// exporters of host documents: the distinct text the document holds). A few
// kilobytes of input repeated into every unit, form or entry would otherwise
// become gigabytes on disk; real files stay far below the ratio.

#include <cstdint>
#include <string_view>

#include "io/interchange_error.hpp"

namespace zarno::io {

inline constexpr std::uint64_t kOutputFloor = 8ULL * 1024 * 1024;
inline constexpr std::uint64_t kOutputRatio = 100;
inline constexpr std::string_view kOutputExceeded = "output exceeds 100 times the input";

// Counts what one call writes. `charge` before the bytes are written, so a
// refusal leaves them out.
class OutputBound {
public:
    // False once the bytes written, these included, pass the floor and the
    // ratio times `input` bytes.
    [[nodiscard]] bool charge(std::uint64_t bytes, std::uint64_t input) noexcept {
        written_ = bytes > UINT64_MAX - written_ ? UINT64_MAX : written_ + bytes;
        if (written_ <= kOutputFloor) return true;
        return input >= UINT64_MAX / kOutputRatio || written_ <= input * kOutputRatio;
    }
    // The same, as the error every writer raises: "{what}: output exceeds
    // 100 times the input".
    InterchangeResult<void> check(std::uint64_t bytes, std::uint64_t input, std::string_view what) {
        if (charge(bytes, input)) return {};
        std::string text(what);
        text += ": ";
        text += kOutputExceeded;
        return fail_message(std::move(text));
    }
    std::uint64_t written() const noexcept { return written_; }

private:
    std::uint64_t written_ = 0;
};

}  // namespace zarno::io
