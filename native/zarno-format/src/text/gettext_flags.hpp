#pragma once
// Where gettext cuts a line of flags ("#, c-format, fuzzy"): at commas and
// at the ASCII white space its reader knows (space, TAB, LF, VT, FF, CR),
// and nowhere else. Other white space (NBSP, U+3000, NEL, U+2028) belongs
// to the flag: "c-format<NBSP>fuzzy" is one flag, and its entry is not
// fuzzy, so a reader that cut there would call a shipped translation a
// draft.

#include <optional>
#include <string_view>

namespace zarno::text {

constexpr bool is_gettext_flag_separator(char c) noexcept {
    return c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The next flag of `rest`, `rest` moved past it; nothing once only
// separators are left.
constexpr std::optional<std::string_view> next_gettext_flag(std::string_view& rest) noexcept {
    std::size_t start = 0;
    while (start < rest.size() && is_gettext_flag_separator(rest[start])) ++start;
    if (start == rest.size()) {
        rest = {};
        return std::nullopt;
    }
    std::size_t end = start;
    while (end < rest.size() && !is_gettext_flag_separator(rest[end])) ++end;
    const std::string_view flag = rest.substr(start, end - start);
    rest.remove_prefix(end);
    return flag;
}

}  // namespace zarno::text
