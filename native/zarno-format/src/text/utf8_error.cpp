#include "text/utf8_error.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "text/utf8_prefix.hpp"

namespace zarno::text {
namespace {

// A table-driven automaton: each byte is one lookup and one shift, with no
// branch on the byte; each state is a shift amount into the byte's 64-bit
// row, which holds the next states.
namespace utf8_automaton {

enum State : unsigned {
    Error = 0,
    Accept = 6,
    One = 12,     // one continuation byte to come
    Two = 18,     // two to come
    Three = 24,   // three to come
    AfterE0 = 30, // then A0..BF (no overlong form)
    AfterED = 36, // then 80..9F (no surrogate)
    AfterF0 = 42, // then 90..BF (no overlong form)
    AfterF4 = 48, // then 80..8F (nothing past U+10FFFF)
};

constexpr void step(std::array<std::uint64_t, 256>& rows, unsigned first, unsigned last, State from, State to) {
    for (unsigned byte = first; byte <= last; ++byte) rows[byte] |= static_cast<std::uint64_t>(to) << from;
}

constexpr std::array<std::uint64_t, 256> make_rows() {
    std::array<std::uint64_t, 256> rows{};
    step(rows, 0x00, 0x7F, Accept, Accept);
    for (const auto& [first, last] : {std::pair{0x80u, 0x8Fu}, std::pair{0x90u, 0x9Fu}, std::pair{0xA0u, 0xBFu}}) {
        step(rows, first, last, One, Accept);
        step(rows, first, last, Two, One);
        step(rows, first, last, Three, Two);
    }
    step(rows, 0xA0, 0xBF, AfterE0, One);
    step(rows, 0x80, 0x9F, AfterED, One);
    step(rows, 0x90, 0xBF, AfterF0, Two);
    step(rows, 0x80, 0x8F, AfterF4, Two);
    step(rows, 0xC2, 0xDF, Accept, One);
    step(rows, 0xE0, 0xE0, Accept, AfterE0);
    step(rows, 0xE1, 0xEC, Accept, Two);
    step(rows, 0xED, 0xED, Accept, AfterED);
    step(rows, 0xEE, 0xEF, Accept, Two);
    step(rows, 0xF0, 0xF0, Accept, AfterF0);
    step(rows, 0xF1, 0xF3, Accept, Three);
    step(rows, 0xF4, 0xF4, Accept, AfterF4);
    return rows;
}

constexpr std::array<std::uint64_t, 256> kRows = make_rows();

}  // namespace utf8_automaton

}  // namespace

bool is_valid_utf8(std::string_view text) noexcept {
    using namespace utf8_automaton;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::uint64_t state = Accept;
    std::size_t i = 0;
    while (i < n) {
        // Runs of ASCII between characters go eight bytes at a time.
        if (state == Accept) {
            while (i + 8 <= n) {
                std::uint64_t word;
                std::memcpy(&word, p + i, 8);
                if ((word & 0x8080808080808080ULL) != 0) break;
                i += 8;
            }
        }
        const std::size_t stop = std::min(n, i + 16);
        for (; i < stop; ++i) state = (kRows[p[i]] >> state) & 63;
    }
    return state == Accept;
}

std::optional<Utf8Fault> find_utf8_fault(std::string_view bytes) noexcept {
    // The valid prefix comes from the fast walk; only the fault is classified here.
    const std::size_t start = valid_utf8_prefix(bytes).bytes;
    if (start == bytes.size()) return std::nullopt;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data()) + start;
    const std::size_t left = bytes.size() - start;
    const std::size_t length = utf8_sequence_length(data[0]);
    if (length == 0) return Utf8Fault{start, 1};
    // How many bytes of the sequence are good so far.
    std::size_t good = 1;
    if (left > 1 && utf8_second_byte_fits(data[0], data[1])) {
        good = 2;
        while (good < length && good < left && (data[good] & 0xC0) == 0x80) ++good;
    }
    if (good == left && good < length) {
        // Everything up to the end fits: the text ends inside the sequence.
        return Utf8Fault{start, 0};
    }
    return Utf8Fault{start, good};
}

std::string utf8_fault_text(const Utf8Fault& fault) {
    if (fault.incomplete()) return "incomplete utf-8 byte sequence from index " + std::to_string(fault.index);
    return "invalid utf-8 sequence of " + std::to_string(fault.length) + " bytes from index " +
           std::to_string(fault.index);
}

std::optional<std::string> utf8_error_text(std::string_view bytes) {
    auto fault = find_utf8_fault(bytes);
    if (!fault) return std::nullopt;
    return utf8_fault_text(*fault);
}

}  // namespace zarno::text
