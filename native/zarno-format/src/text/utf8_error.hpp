#pragma once
// Where text stops being UTF-8, and the one wording every reader gives for
// it (PO lines, JSON index values, CSV fields): "invalid utf-8 sequence of
// {n} bytes from index {i}" or "incomplete utf-8 byte sequence from index {i}".

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zarno::text {

struct Utf8Fault {
    std::size_t index = 0;   // byte offset of the bad sequence in the text
    std::size_t length = 0;  // maximal invalid subpart, 1 to 3; 0 when incomplete
    bool incomplete() const noexcept { return length == 0; }
};

// The first fault, or nothing when the text is well-formed UTF-8 (no overlong
// forms, no surrogates, nothing above U+10FFFF). A sequence cut off by the
// end of the text is incomplete; any other bad sequence is invalid, its
// length counting the lead byte and the continuation bytes that still fit.
std::optional<Utf8Fault> find_utf8_fault(std::string_view bytes) noexcept;

// Whether the text is well-formed UTF-8, by the same rule, without the
// detail: the fast check for hot loops, find_utf8_fault for the message.
bool is_valid_utf8(std::string_view bytes) noexcept;

std::string utf8_fault_text(const Utf8Fault& fault);

// The fault's text for the first fault of `bytes`, or nothing.
std::optional<std::string> utf8_error_text(std::string_view bytes);

}  // namespace zarno::text
