#pragma once
// How much a writer may put out against what it was given: past the floor,
// output may stay within the ratio times the input read so far (for the
// exporters of host documents: the text the document holds, a text counted
// for every reference to it, so that only a writer that multiplies what it
// was given is stopped). A few
// kilobytes of input repeated into every unit, form or entry would otherwise
// become gigabytes on disk; real files stay far below the ratio.

#include <cstdint>
#include <string>
#include <string_view>

#include "io/interchange_error.hpp"

namespace zarno::io {

inline constexpr std::uint64_t kOutputFloor = 8ULL * 1024 * 1024;
inline constexpr std::uint64_t kOutputRatio = 100;

// Counts what one call writes. `charge` before the bytes are written, so a
// refusal leaves them out; a writer that learns the size of a piece only by
// writing it charges the output's total after each piece (`check_total`).
class OutputBound {
public:
    // Only tests pass other figures, to show a writer's charging on a few
    // bytes: the floor allowed whatever the input, and the ratio after it.
    explicit OutputBound(std::uint64_t floor = kOutputFloor, std::uint64_t ratio = kOutputRatio) noexcept
        : floor_(floor), ratio_(ratio > 0 ? ratio : 1) {}

    // False once the bytes written, these included, pass the floor and the
    // ratio times `input` bytes.
    [[nodiscard]] bool charge(std::uint64_t bytes, std::uint64_t input) noexcept {
        written_ = bytes > UINT64_MAX - written_ ? UINT64_MAX : written_ + bytes;
        if (written_ <= floor_) return true;
        return input >= UINT64_MAX / ratio_ || written_ <= input * ratio_;
    }
    // The same, as the error every writer raises: "{what}: output exceeds
    // 100 times the input".
    InterchangeResult<void> check(std::uint64_t bytes, std::uint64_t input, std::string_view what) {
        if (charge(bytes, input)) return {};
        std::string text(what);
        text += ": output exceeds ";
        text += std::to_string(ratio_);
        text += " times the input";
        return fail_message(std::move(text));
    }
    // Charges what an output of `total` bytes holds beyond what was charged
    // already (nothing when a piece was charged before it was written).
    InterchangeResult<void> check_total(std::uint64_t total, std::uint64_t input, std::string_view what) {
        return check(total > written_ ? total - written_ : 0, input, what);
    }
    std::uint64_t written() const noexcept { return written_; }

private:
    std::uint64_t floor_;
    std::uint64_t ratio_;  // at least 1
    std::uint64_t written_ = 0;
};

// The bound handed to a writer that measures a piece before it writes it:
// the input it is measured against and the name of the output.
struct OutputCharge {
    OutputBound& bound;
    std::uint64_t input;
    std::string_view what;

    InterchangeResult<void> operator()(std::uint64_t bytes) const { return bound.check(bytes, input, what); }
};

}  // namespace zarno::io
