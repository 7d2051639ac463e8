#pragma once
// Hash maps and sets keyed by text taken from documents (names, keys, tag
// keys, tokens), so every map hashes under its own random keys.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "hash/sip_hash.hpp"

namespace zarno::hash {

class TextKeyHash {
public:
    using is_transparent = void;

    TextKeyHash() : keys_(hash::take_table_hash_keys()) {}

    std::size_t operator()(std::string_view text) const noexcept {
        return static_cast<std::size_t>(hash::sip_hash<1, 3>(keys_, text));
    }

private:
    hash::SipKeys keys_;
};

}  // namespace zarno::hash

// The keyed hash costs more than a key comparison: the standard tables keep
// each key's hash beside it, so that lookups and growth never hash a stored
// key again (they do for hashes they take to be cheap). Only libstdc++ has
// this switch; libc++ (the fuzz build) always keeps the hash.
#if defined(__GLIBCXX__)
template <>
struct std::__is_fast_hash<zarno::hash::TextKeyHash> : std::false_type {};
#endif

namespace zarno::hash {

// Keys may be owning strings or views of strings that outlive the map.
//
// Two tables hash under different keys, so they compare by looking each entry
// up in the other: the standard comparison may place one table's stored hash
// codes in the other's buckets, which only works when both hash alike.
template <class Key, class Value>
class TextKeyMap : public std::unordered_map<Key, Value, TextKeyHash, std::equal_to<>> {
public:
    using Base = std::unordered_map<Key, Value, TextKeyHash, std::equal_to<>>;
    using Base::Base;

    friend bool operator==(const TextKeyMap& a, const TextKeyMap& b) {
        if (a.size() != b.size()) return false;
        for (const auto& [key, value] : a) {
            auto found = b.find(key);
            if (found == b.end() || !(found->second == value)) return false;
        }
        return true;
    }
};

template <class Key>
class TextKeySet : public std::unordered_set<Key, TextKeyHash, std::equal_to<>> {
public:
    using Base = std::unordered_set<Key, TextKeyHash, std::equal_to<>>;
    using Base::Base;

    friend bool operator==(const TextKeySet& a, const TextKeySet& b) {
        if (a.size() != b.size()) return false;
        for (const auto& key : a) {
            if (!b.contains(key)) return false;
        }
        return true;
    }
};

}  // namespace zarno::hash
