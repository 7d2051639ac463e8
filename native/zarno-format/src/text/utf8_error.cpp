#include "text/utf8_error.hpp"

#include "parser/utf8_prefix.hpp"

namespace zarno::text {
namespace {

std::size_t sequence_length(unsigned char lead) noexcept {
    if (lead < 0x80) return 1;
    if (lead < 0xC2) return 0;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    if (lead < 0xF5) return 4;
    return 0;
}

bool second_byte_fits(unsigned char lead, unsigned char second) noexcept {
    switch (lead) {
        case 0xE0: return second >= 0xA0 && second <= 0xBF;
        case 0xED: return second >= 0x80 && second <= 0x9F;
        case 0xF0: return second >= 0x90 && second <= 0xBF;
        case 0xF4: return second >= 0x80 && second <= 0x8F;
        default: return second >= 0x80 && second <= 0xBF;
    }
}

}  // namespace

std::optional<Utf8Fault> find_utf8_fault(std::string_view bytes) noexcept {
    // The valid prefix comes from the fast walk; only the fault is classified here.
    const std::size_t start = parser::valid_utf8_prefix(bytes).bytes;
    if (start == bytes.size()) return std::nullopt;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data()) + start;
    const std::size_t left = bytes.size() - start;
    const std::size_t length = sequence_length(data[0]);
    if (length == 0) return Utf8Fault{start, 1};
    // How many bytes of the sequence are good so far.
    std::size_t good = 1;
    if (left > 1 && second_byte_fits(data[0], data[1])) {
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
