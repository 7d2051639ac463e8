#pragma once
// Local names of qualified XML names. The readers use two cuts on purpose:
// the tag dispatch of the reader engine and attribute look-ups cut after the
// first colon, while retention, unit completion's ancestor test, the unlisted
// attribute test and unit assembly cut after the last one. A name with two
// colons ("a:b:tu") shows the difference: "b:tu" for the first, "tu" for the
// second.

#include <string_view>

namespace zarno::interchange {

// The text after the first ":", or the whole name without one.
constexpr std::string_view local_name_after_first_colon(std::string_view name) noexcept {
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The text after the last ":", or the whole name without one.
constexpr std::string_view local_name_after_last_colon(std::string_view name) noexcept {
    const std::size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// "xmlns" or "xmlns:..." exactly.
constexpr bool is_namespace_declaration(std::string_view name) noexcept {
    return name == "xmlns" || name.starts_with("xmlns:");
}

}  // namespace zarno::interchange
