#include "detect/magic_line.hpp"

#include <cstring>
#include <string_view>

namespace zarno::detect {
namespace {

constexpr std::string_view kMagicPrefix = "@zarno";

// Line feed ends a line; form feed and vertical tab are not blanks.
constexpr bool is_blank(char c) noexcept { return c == '\t' || c == '\r' || c == ' '; }

enum class LineState : std::uint8_t {
    Start,    // at the first byte of a line
    Blanks,   // only blanks so far
    Comment,  // after "#": skipped to the line feed, but counted
    Prefix,   // matching the magic prefix from the line's first byte
};

}  // namespace

bool scan_magic_line(TextSource& source) {
    source.skip_byte_order_mark();
    LineState state = LineState::Start;
    std::uint64_t line_bytes = 0;  // of the current line, its line feed excluded
    std::size_t matched = 0;       // prefix bytes matched
    for (;;) {
        std::span<const char> chunk = source.chunk();
        if (chunk.empty()) return false;
        std::size_t i = 0;
        const std::size_t size = chunk.size();
        while (i < size) {
            if (state == LineState::Comment) {
                const void* found = std::memchr(chunk.data() + i, '\n', size - i);
                const std::size_t stop = found ? static_cast<std::size_t>(static_cast<const char*>(found) - chunk.data()) : size;
                line_bytes += stop - i;
                if (line_bytes > kMagicLineLimit) return false;
                i = stop;
                if (found == nullptr) break;
                ++i;
                state = LineState::Start;
                line_bytes = 0;
                continue;
            }
            const char c = chunk[i++];
            if (state == LineState::Prefix) {
                if (c != kMagicPrefix[matched]) return false;
                if (++matched == kMagicPrefix.size()) return true;
                continue;
            }
            if (c == '\n') {
                state = LineState::Start;
                line_bytes = 0;
                continue;
            }
            if (++line_bytes > kMagicLineLimit) return false;
            if (is_blank(c)) {
                state = LineState::Blanks;
            } else if (c == '#') {
                state = LineState::Comment;
            } else if (state == LineState::Start && c == kMagicPrefix[0]) {
                // The six bytes count from the line's start: no blank may lead.
                state = LineState::Prefix;
                matched = 1;
            } else {
                return false;
            }
        }
        source.consume(size);
    }
}

}  // namespace zarno::detect
