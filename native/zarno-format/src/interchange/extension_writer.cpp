/*
 * Sets, appends and extends the pairs of one list, with a hash index that takes over from a plain
 * scan once the list is longer than the limit. The list, the index and the row of shared texts are
 * tied together by pair position, so pairs are not removed or reordered here. A lookup may build
 * the index first; from then on each new key is entered as its pair is appended. The index holds
 * no keys, so a lookup reads them back from the list.
 */
#include "interchange/extension_writer.hpp"

#include <algorithm>
#include <bit>
#include <utility>

namespace zarno::interchange {
namespace {

// Up to this many pairs a scan is cheaper than an index.
constexpr std::size_t kScanLimit = 16;

// A power of two, so that masking a hash gives a slot, and at least twice the keys: 17 keys give
// 64 slots, 40 give 128.
std::size_t slot_count_for(std::size_t keys) noexcept { return std::bit_ceil(std::max<std::size_t>(keys, 32) * 2); }

}  // namespace

void ExtensionWriter::build_index() {
    keys_ = hash::take_table_hash_keys();
    // Room for every pair the list has room for: a unit's entries mostly
    // come with room made for them, and the index then grows no more.
    slots_.assign(slot_count_for(list_.pairs.capacity()), Slot{});
    indexed_ = true;
    for (std::size_t i = 0; i < list_.pairs.size(); ++i) {
        const std::string& key = list_.pairs[i].first;
        const std::uint64_t hash = hash::sip_hash<1, 3>(keys_, key);
        // A repeated key is indexed at its first position only, which is the one find and set must
        // give.
        if (!lookup(hash, key)) index_key(hash, i);
    }
}

// Adds a key known to be absent.
void ExtensionWriter::index_key(std::uint64_t hash, std::size_t position) {
    // Growing before the table passes half full keeps a free slot for every probe to stop at: with
    // 64 slots the 33rd key doubles them to 128.
    if ((indexed_keys_ + 1) * 2 > slots_.size()) {
        std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(slots_.size() * 2));
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.position == 0) continue;
            // The stored half of the hash is enough to place the slot again, so the keys need not
            // be read.
            std::size_t i = slot.hash & mask;
            while (slots_[i].position != 0) i = (i + 1) & mask;
            slots_[i] = slot;
        }
    }
    const auto low = static_cast<std::uint32_t>(hash);
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = low & mask;
    while (slots_[i].position != 0) i = (i + 1) & mask;
    slots_[i] = Slot{low, static_cast<std::uint32_t>(position + 1)};
    ++indexed_keys_;
}

std::optional<std::size_t> ExtensionWriter::lookup(std::uint64_t hash, std::string_view key) const noexcept {
    const std::size_t mask = slots_.size() - 1;
    const auto low = static_cast<std::uint32_t>(hash);
    for (std::size_t i = low & mask; slots_[i].position != 0; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.hash == low && list_.pairs[slot.position - 1].first == key) return slot.position - 1;
    }
    return std::nullopt;
}

std::optional<std::size_t> ExtensionWriter::find(std::string_view key) {
    if (!indexed_ && list_.pairs.size() > kScanLimit) build_index();
    if (indexed_) return lookup(hash::sip_hash<1, 3>(keys_, key), key);
    for (std::size_t i = 0; i < list_.pairs.size(); ++i) {
        if (list_.pairs[i].first == key) return i;
    }
    return std::nullopt;
}

void ExtensionWriter::place(std::size_t position, SharedText shared) {
    // Without a shared text the row need not grow; inside it a null must still be stored, or an
    // earlier text would go on hiding the new value.
    if (!shared && position >= shared_.size()) return;
    if (position >= shared_.size()) shared_.resize(list_.pairs.size());
    shared_[position] = std::move(shared);
}

std::size_t ExtensionWriter::set(std::string_view key, UnitText value) {
    if (!indexed_ && list_.pairs.size() > kScanLimit) build_index();
    const std::uint64_t hash = indexed_ ? hash::sip_hash<1, 3>(keys_, key) : 0;
    const std::optional<std::size_t> found = indexed_ ? lookup(hash, key) : find(key);
    if (found) {
        list_.pairs[*found].second = std::move(value.text);
        place(*found, std::move(value.shared));
        return *found;
    }
    const std::size_t position = list_.pairs.size();
    list_.pairs.emplace_back(std::string(key), std::move(value.text));
    if (indexed_) index_key(hash, position);
    place(position, std::move(value.shared));
    return position;
}

std::size_t ExtensionWriter::append(std::string key, UnitText value) {
    const std::size_t position = list_.pairs.size();
    if (indexed_) {
        const std::uint64_t hash = hash::sip_hash<1, 3>(keys_, key);
        // The index takes the key before it is moved into the list; a repeated key keeps its first
        // position.
        if (!lookup(hash, key)) index_key(hash, position);
    }
    list_.pairs.emplace_back(std::move(key), std::move(value.text));
    place(position, std::move(value.shared));
    return position;
}

void ExtensionWriter::extend(std::size_t position, char separator, std::string_view text) {
    std::string& value = list_.pairs[position].second;
    if (position < shared_.size() && shared_[position]) {
        value = *shared_[position];
        shared_[position].reset();
    }
    value += separator;
    value += text;
}

std::string_view ExtensionWriter::value(std::size_t position) const noexcept {
    if (position < shared_.size() && shared_[position]) return *shared_[position];
    return list_.pairs[position].second;
}

void ExtensionWriter::collect_places(SharedTexts& out, SharedTextPlace::Field field, std::size_t comment) const {
    for (std::size_t i = 0; i < shared_.size(); ++i) {
        if (!shared_[i]) continue;
        SharedTextPlace place;
        place.field = field;
        // For a comment the index names the comment and the item the pair: pair 3 of comment 2
        // gives index 2 and item 3.
        place.index = field == SharedTextPlace::Field::CommentExtension ? comment : i;
        place.item = field == SharedTextPlace::Field::CommentExtension ? i : 0;
        place.text = shared_[i];
        out.push_back(std::move(place));
    }
}

}  // namespace zarno::interchange
