#include "xml/xml_space.hpp"

#include "xml/byte_scan.hpp"

namespace zarno::xml {

bool changed_by_default_space(std::string_view text) noexcept {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    for (const char* p = find_first_of_bytes<' ', '\t', '\n', '\r'>(begin, end); p != end;
         p = find_first_of_bytes<' ', '\t', '\n', '\r'>(p + 1, end)) {
        // A lone space between two other characters is the only white space kept as it is.
        if (*p != ' ' || p == begin || p + 1 == end || p[1] == ' ') return true;
    }
    return false;
}

bool is_white_space_only(std::string_view text) noexcept {
    return text.find_first_not_of(" \t\n\r") == std::string_view::npos;
}

}  // namespace zarno::xml
