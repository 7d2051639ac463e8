#include "text/xml_char_rule.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace zarno::text {

std::optional<XmlCharFault> find_non_xml_char(std::string_view valid_utf8) noexcept {
    const auto* data = reinterpret_cast<const unsigned char*>(valid_utf8.data());
    const std::size_t size = valid_utf8.size();
    std::size_t i = 0;
    while (i < size) {
        // Eight printable ASCII bytes at a time: no byte below 0x20 or above 0x7F.
        if (i + 8 <= size) {
            std::uint64_t word;
            std::memcpy(&word, data + i, 8);
            const std::uint64_t high = word & 0x8080808080808080ULL;
            const std::uint64_t below_space = (word - 0x2020202020202020ULL) & ~word & 0x8080808080808080ULL;
            if ((high | below_space) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char lead = data[i];
        char32_t code_point;
        std::size_t length;
        if (lead < 0x80) {
            code_point = lead;
            length = 1;
        } else if (lead < 0xE0) {
            code_point = ((lead & 0x1Fu) << 6) | (data[i + 1] & 0x3Fu);
            length = 2;
        } else if (lead < 0xF0) {
            code_point = ((lead & 0x0Fu) << 12) | ((data[i + 1] & 0x3Fu) << 6) | (data[i + 2] & 0x3Fu);
            length = 3;
        } else {
            code_point = ((lead & 0x07u) << 18) | ((data[i + 1] & 0x3Fu) << 12) | ((data[i + 2] & 0x3Fu) << 6) |
                         (data[i + 3] & 0x3Fu);
            length = 4;
        }
        if (!is_xml_char(code_point)) return XmlCharFault{i, code_point};
        i += length;
    }
    return std::nullopt;
}

std::string code_point_label(char32_t code_point) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(code_point));
    return buffer;
}

}  // namespace zarno::text
