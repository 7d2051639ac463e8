#include "interchange/xliff_plural.hpp"

#include <string>

namespace zarno::interchange {

std::optional<UnitPlural> plural_from_extensions(const ExtensionMap& extensions) {
    if (extensions.empty()) return std::nullopt;
    const auto index = extensions.find(kGettextIndexKey);
    if (index == extensions.end()) return std::nullopt;
    const auto variant = extensions.find(kMsgidPluralKey);
    if (variant == extensions.end()) return std::nullopt;
    UnitPlural plural;
    plural.variant = variant->second;
    plural.extensions.pairs.emplace_back(std::string(kGettextIndexKey), index->second);
    return plural;
}

std::string_view plural_index_from_unit_id(std::string_view unit_id, const ExtensionMap& metadata) noexcept {
    std::string_view text = unit_id;
    if (const auto written = metadata.find(std::string_view("unit_id")); written != metadata.end()) {
        text = written->second;
    }
    const std::size_t open = text.rfind('[');
    if (open == std::string_view::npos || open + 2 >= text.size() || text.back() != ']') return "0";
    const std::string_view digits = text.substr(open + 1, text.size() - open - 2);
    for (const char c : digits) {
        if (c < '0' || c > '9') return "0";
    }
    return digits;
}

}  // namespace zarno::interchange
