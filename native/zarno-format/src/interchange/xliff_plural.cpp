/*
 * Rebuilds a gettext plural from the two values a unit carries, and reads a plural index off the
 * end of an identifier. Both map types go through the same templates, which look up pointers to
 * the stored texts, so a null pointer means an absent key. The index lookup returns a view, so its
 * inputs must outlive the result.
 */
#include "interchange/xliff_plural.hpp"

#include <string>

namespace zarno::interchange {
namespace {

template <class Map>
const std::string* find_value(const Map& map, std::string_view key) {
    const auto found = map.find(key);
    if (found == map.end()) return nullptr;
    // For a MetadataValue the conversion yields a reference to the stored text, not a temporary,
    // so the returned address stays usable while the entry stays unchanged and in place.
    const std::string& value = found->second;
    return &value;
}

template <class Map>
std::optional<UnitPlural> plural_of_keys(const Map& extensions) {
    if (extensions.empty()) return std::nullopt;
    return plural_from_values(find_value(extensions, kGettextIndexKey), find_value(extensions, kMsgidPluralKey));
}

std::string_view plural_index_of(std::string_view unit_id, const std::string* written) noexcept {
    // A written identifier wins even without an index: "a" written beside the unit id "a[2]" gives
    // "0".
    const std::string_view text = written != nullptr ? std::string_view(*written) : unit_id;
    const std::size_t open = text.rfind('[');
    // For "msg[2]", open is 3 and the size 6, so one digit is taken from place 4. For "msg[]", 3 +
    // 2 reaches the size 5 and "0" is returned.
    if (open == std::string_view::npos || open + 2 >= text.size() || text.back() != ']') return "0";
    const std::string_view digits = text.substr(open + 1, text.size() - open - 2);
    for (const char c : digits) {
        if (c < '0' || c > '9') return "0";
    }
    return digits;
}

}  // namespace

std::optional<UnitPlural> plural_from_values(const std::string* index, const std::string* variant) {
    // Only absence counts here; a present but empty value still makes a plural.
    if (index == nullptr || variant == nullptr) return std::nullopt;
    UnitPlural plural;
    plural.variant = *variant;
    plural.extensions.pairs.emplace_back(std::string(kGettextIndexKey), *index);
    return plural;
}

std::optional<UnitPlural> plural_from_extensions(const ExtensionMap& extensions) { return plural_of_keys(extensions); }

std::optional<UnitPlural> plural_from_extensions(const UnitMetadata& metadata) { return plural_of_keys(metadata); }

std::string_view plural_index_from_unit_id(std::string_view unit_id, const UnitMetadata& metadata) {
    return plural_index_of(unit_id, find_value(metadata, "unit_id"));
}

}  // namespace zarno::interchange
