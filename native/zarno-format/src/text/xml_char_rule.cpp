#include "text/xml_char_rule.hpp"

#include <cstdint>
#include <cstdio>
#include <string>

namespace zarno::text {

namespace {

bool is_continuation(unsigned char c) noexcept { return (c & 0xC0) == 0x80; }

// The walk from the first byte that needs a closer look: characters one by
// one while they are not plain, the plain runs between them by blocks.
Utf8XmlScan scan_from(std::string_view bytes, std::size_t i) noexcept {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    // The first refused character in plain locals: an optional built up
    // here and copied out stalls on its partial stores.
    std::size_t refused_at = SIZE_MAX;
    char32_t refused_code_point = 0;
    while (i < size) {
        const unsigned char lead = data[i];
        if (lead < 0x80) {
            if (!NotPlainXmlByte::byte(lead)) {
                i += find_byte_of_kind<NotPlainXmlByte>(bytes.data() + i, size - i);
                continue;
            }
            if (refused_at == SIZE_MAX) {
                refused_at = i;
                refused_code_point = lead;
            }
            ++i;
            continue;
        }
        const std::size_t length = utf8_sequence_length(lead);
        bool good = length != 0 && length <= size - i && utf8_second_byte_fits(lead, data[i + 1]);
        if (good && length > 2) good = is_continuation(data[i + 2]) && (length == 3 || is_continuation(data[i + 3]));
        if (!good) {
            const Utf8Fault fault = find_utf8_fault(bytes).value_or(Utf8Fault{});
            return Utf8XmlScan{fault.index, static_cast<std::uint32_t>(fault.length), Utf8XmlScan::Outcome::BadUtf8};
        }
        // U+FFFE and U+FFFF; surrogates are not UTF-8.
        if (lead == 0xEF && data[i + 1] == 0xBF && data[i + 2] >= 0xBE && refused_at == SIZE_MAX) {
            refused_at = i;
            refused_code_point = 0xFFC0 | (data[i + 2] & 0x3Fu);
        }
        i += length;
    }
    if (refused_at == SIZE_MAX) return Utf8XmlScan{};
    return Utf8XmlScan{refused_at, refused_code_point, Utf8XmlScan::Outcome::Refused};
}

}  // namespace

Utf8XmlScan scan_utf8_xml_text(std::string_view bytes) noexcept {
    const std::size_t first = find_byte_of_kind<NotPlainXmlByte>(bytes.data(), bytes.size());
    if (first == bytes.size()) return Utf8XmlScan{};
    return scan_from(bytes, first);
}

std::optional<XmlCharFault> find_non_xml_char(std::string_view valid_utf8) noexcept {
    const Utf8XmlScan scan = scan_utf8_xml_text(valid_utf8);
    if (scan.outcome != Utf8XmlScan::Outcome::Refused) return std::nullopt;
    return scan.refused();
}

std::string code_point_label(char32_t code_point) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(code_point));
    return buffer;
}

}  // namespace zarno::text
