#include "text/utf8_error.hpp"

#include "parser/utf8_prefix.hpp"

namespace zarno::text {
std::optional<Utf8Fault> find_utf8_fault(std::string_view bytes) noexcept {
    // The valid prefix comes from the fast walk; only the fault is classified here.
    const std::size_t start = parser::valid_utf8_prefix(bytes).bytes;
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
