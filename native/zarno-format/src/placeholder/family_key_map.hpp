#pragma once
// Maps keyed by a placeholder's (family, key) pair, as signature slots and
// reform look placeholders up. The keys view strings owned by the caller's
// occurrence lists, which must outlive the map. Keys come from the text, so
// each map hashes under its own random keys.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "placeholder/placeholder_syntax.hpp"
#include "hash/sip_hash.hpp"

namespace zarno::placeholder {

struct FamilyKey {
    SyntaxFamily family;
    std::string_view key;
    friend bool operator==(const FamilyKey&, const FamilyKey&) = default;
};

class FamilyKeyHash {
public:
    FamilyKeyHash() : keys_(hash::take_table_hash_keys()) {}

    std::size_t operator()(const FamilyKey& pair) const noexcept {
        hash::SipHasher13 hasher(keys_);
        hasher.write_byte(family_ordinal(pair.family));
        hasher.write(pair.key);
        return static_cast<std::size_t>(hasher.finish());
    }

private:
    hash::SipKeys keys_;
};

template <typename Value>
using FamilyKeyMap = std::unordered_map<FamilyKey, Value, FamilyKeyHash>;

}  // namespace zarno::placeholder
