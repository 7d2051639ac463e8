#pragma once
// The metadata of one interchange unit: string facts by key ("resource",
// "unit_id", "space", ...). A unit has a handful of them, made for every
// unit the reader yields, so they sit in one flat list: one allocation per
// unit instead of a node per entry and a bucket array, and no keyed hash for
// the few keys. A list that grows long (notes of an XLIFF 2 unit, the
// extensions of a unit to export) is indexed by key, so that looking keys up
// and setting them stays constant time whatever its length.
//
// Iteration follows insertion order; callers treat it as unordered.
//
// A value that many units carry (the file's original, an XLIFF 2 unit's
// note) is one text the reader holds once and the units share.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "hash/text_key_map.hpp"
#include "model/shared_text.hpp"

namespace zarno::interchange {

// A metadata value: the unit's own text, or a text shared with other units.
class MetadataValue {
public:
    MetadataValue() = default;
    MetadataValue(std::string text) noexcept : own_(std::move(text)) {}
    MetadataValue(std::string_view text) : own_(text) {}
    MetadataValue(const char* text) : own_(text) {}
    explicit MetadataValue(SharedText text) noexcept : shared_(std::move(text)) {}

    const std::string& str() const noexcept { return shared_ ? *shared_ : own_; }
    operator const std::string&() const noexcept { return str(); }
    operator std::string_view() const noexcept { return str(); }
    bool empty() const noexcept { return str().empty(); }
    std::size_t size() const noexcept { return str().size(); }
    // The text that stands for the value when it is shared, else null.
    const SharedText& shared() const noexcept { return shared_; }
    // The text for a holder of its own: moved out of an own value, copied
    // from a shared one.
    std::string take() && { return shared_ ? *shared_ : std::move(own_); }

    friend bool operator==(const MetadataValue& a, const MetadataValue& b) noexcept { return a.str() == b.str(); }
    friend bool operator==(const MetadataValue& a, std::string_view b) noexcept { return a.str() == b; }
    friend bool operator==(const MetadataValue& a, const std::string& b) noexcept { return a.str() == b; }
    friend bool operator==(const MetadataValue& a, const char* b) noexcept { return a.str() == b; }

private:
    std::string own_;    // empty when shared
    SharedText shared_;  // null for an own value
};

// A value for many units: shared once it is longer than a std::string
// holds in place, else the text itself.
MetadataValue recurring_value(std::string_view text);

class UnitMetadata {
public:
    using value_type = std::pair<std::string, MetadataValue>;
    using iterator = std::vector<value_type>::iterator;
    using const_iterator = std::vector<value_type>::const_iterator;

    UnitMetadata() = default;
    UnitMetadata(const UnitMetadata& other) : entries_(other.entries_) {}
    UnitMetadata& operator=(const UnitMetadata& other) {
        if (this != &other) {
            entries_ = other.entries_;
            index_.reset();
        }
        return *this;
    }
    // A move keeps the entries where they are, so the index stays valid.
    UnitMetadata(UnitMetadata&&) noexcept = default;
    UnitMetadata& operator=(UnitMetadata&&) noexcept = default;

    iterator begin() noexcept { return entries_.begin(); }
    iterator end() noexcept { return entries_.end(); }
    const_iterator begin() const noexcept { return entries_.begin(); }
    const_iterator end() const noexcept { return entries_.end(); }
    std::size_t size() const noexcept { return entries_.size(); }
    bool empty() const noexcept { return entries_.empty(); }
    std::size_t capacity() const noexcept { return entries_.capacity(); }
    void reserve(std::size_t n);

    iterator find(std::string_view key) { return entries_.begin() + static_cast<std::ptrdiff_t>(position(key)); }
    const_iterator find(std::string_view key) const {
        return entries_.begin() + static_cast<std::ptrdiff_t>(position(key));
    }
    bool contains(std::string_view key) const { return position(key) != entries_.size(); }
    // The key's value, or null when the key is absent.
    const std::string* value(std::string_view key) const {
        const std::size_t at = position(key);
        return at == entries_.size() ? nullptr : &entries_[at].second.str();
    }

    // Sets the key's value, adding the entry when the key is new.
    template <class Key, class Value>
    void insert_or_assign(Key&& key, Value&& value) {
        const std::size_t at = position(key);
        if (at != entries_.size()) {
            entries_[at].second = std::forward<Value>(value);
            return;
        }
        add(std::string(std::forward<Key>(key)), MetadataValue(std::forward<Value>(value)));
    }
    // Adds the entry unless the key is there; whether it was added.
    template <class Key, class Value>
    bool emplace(Key&& key, Value&& value) {
        if (contains(key)) return false;
        add(std::string(std::forward<Key>(key)), MetadataValue(std::forward<Value>(value)));
        return true;
    }
    template <class Key, class Value>
    bool try_emplace(Key&& key, Value&& value) {
        return emplace(std::forward<Key>(key), std::forward<Value>(value));
    }
    // Adds an entry whose key the caller knows to be new.
    void append(std::string key, std::string value) { add(std::move(key), MetadataValue(std::move(value))); }
    // The same with the key and value copied straight into the entry.
    void append_copy(std::string_view key, std::string_view value);
    // The same with a value that other units may carry too (a shared text
    // stays shared).
    void append_copy(std::string_view key, const MetadataValue& value);

    // Drops the entries whose (key, value) the predicate accepts.
    template <class Predicate>
    void erase_if(Predicate predicate) {
        std::erase_if(entries_, predicate);
        index_.reset();
    }

    // The same entries, in any order.
    friend bool operator==(const UnitMetadata& a, const UnitMetadata& b);

private:
    using Index = hash::TextKeyMap<std::string_view, std::size_t>;

    // The entry's place, or size() when the key is absent.
    std::size_t position(std::string_view key) const;
    void add(std::string key, MetadataValue value);
    // Keeps the index in step with the entry just added; `moved`: the
    // entries moved to make room for it.
    void added(bool moved);
    const Index& index() const;

    std::vector<value_type> entries_;
    // Key to place, made once the list is long; the keys are views of the
    // entries, so it goes whenever the entries move.
    mutable std::unique_ptr<Index> index_;
};

}  // namespace zarno::interchange
