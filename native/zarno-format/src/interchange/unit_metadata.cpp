/*
 * Keeps a unit's metadata as a flat list of entries, with a key index on the side that is built
 * only when a lookup meets a long list. Lookups go through position(), which scans or asks the
 * index. The growing calls end in added(), which extends the index or drops it, because its keys
 * are views into the entries' own strings.
 */
#include "interchange/unit_metadata.hpp"

namespace zarno::interchange {
namespace {

// Up to this many entries a key is found by comparing the keys.
constexpr std::size_t kScannedEntries = 16;

}  // namespace

MetadataValue recurring_value(std::string_view text) {
    // A text of exactly kShareThreshold bytes is already shared; one byte less is copied into the
    // value itself.
    if (text.size() < kShareThreshold) return MetadataValue(text);
    return MetadataValue(std::make_shared<const std::string>(text));
}

void UnitMetadata::reserve(std::size_t n) {
    // Returning early keeps the index, since no entry moves. Past this point the entries relocate,
    // and a short key held inside its std::string changes address, leaving the views dangling.
    if (n <= entries_.capacity()) return;
    entries_.reserve(n);
    index_.reset();
}

std::size_t UnitMetadata::position(std::string_view key) const {
    if (entries_.size() <= kScannedEntries) {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i].first == key) return i;
        }
        return entries_.size();
    }
    const Index& keys = index();
    const auto found = keys.find(key);
    return found == keys.end() ? entries_.size() : found->second;
}

const UnitMetadata::Index& UnitMetadata::index() const {
    if (!index_) {
        index_ = std::make_unique<Index>();
        index_->reserve(entries_.size());
        // A repeated key (none is added twice) would keep its first place.
        for (std::size_t i = 0; i < entries_.size(); ++i) index_->try_emplace(entries_[i].first, i);
    }
    return *index_;
}

void UnitMetadata::add(std::string key, MetadataValue value) {
    // Must be read before emplace_back: a full vector reallocates on the next insertion, and
    // afterwards the old capacity is gone.
    const bool moves = entries_.size() == entries_.capacity();
    entries_.emplace_back(std::move(key), std::move(value));
    added(moves);
}

void UnitMetadata::append_copy(std::string_view key, std::string_view value) {
    const bool moves = entries_.size() == entries_.capacity();
    entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple(value));
    added(moves);
}

void UnitMetadata::append_copy(std::string_view key, const MetadataValue& value) {
    add(std::string(key), value);
}

void UnitMetadata::added(bool moved) {
    if (moved) {
        index_.reset();
    } else if (index_) {
        // With 17 entries indexed and room left, the 18th is recorded at place 17.
        index_->try_emplace(entries_.back().first, entries_.size() - 1);
    }
}

bool operator==(const UnitMetadata& a, const UnitMetadata& b) {
    if (a.size() != b.size()) return false;
    // One direction is enough: with equal sizes and no repeated keys, finding each entry of a in b
    // leaves none over in b.
    for (const auto& [key, value] : a) {
        const auto found = b.find(key);
        if (found == b.end() || found->second != value) return false;
    }
    return true;
}

}  // namespace zarno::interchange
