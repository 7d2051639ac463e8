#pragma once
// Maps keyed by a placeholder's (family, key) pair, as signature slots and
// reform look placeholders up. The keys view strings owned by the caller's
// occurrence lists, which must outlive the map.

#include <cstddef>
#include <string_view>
#include <unordered_map>

#include "placeholder/placeholder_syntax.hpp"
#include "placeholder/text_hash.hpp"

namespace zarno::placeholder {

struct FamilyKey {
    SyntaxFamily family;
    std::string_view key;
    friend bool operator==(const FamilyKey&, const FamilyKey&) = default;
};

struct FamilyKeyHash {
    std::size_t operator()(const FamilyKey& pair) const {
        return KeyedTextHash{}(pair.key) ^ (static_cast<std::size_t>(family_ordinal(pair.family)) * 0x9E3779B97F4A7C15ULL);
    }
};

template <typename Value>
using FamilyKeyMap = std::unordered_map<FamilyKey, Value, FamilyKeyHash>;

}  // namespace zarno::placeholder
