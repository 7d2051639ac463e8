#pragma once
// Sets and appends on an extension list as unit assembly makes them, in
// time that does not grow with the list: once the list is longer than a
// short scan, the first position of every key is indexed. The index holds
// positions and hashes only, in one array: a unit carrying the attributes
// of a large ancestor sets hundreds of thousands of keys, and a copy of each
// key in a node of its own made the work grow faster than the keys.
//
// Beside each pair the writer can note a shared text that stands in for its
// value (the pair then holds an empty string), for units that carry long
// texts of the elements around them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hash/sip_hash.hpp"
#include "model/shared_text.hpp"
#include "model/unit_model.hpp"

namespace zarno::interchange {

// A text for a unit: copied in when short, shared when long.
struct UnitText {
    std::string text;
    SharedText shared;  // when set, `text` is empty and this stands for it
};

class ExtensionWriter {
public:
    // The list must outlive the writer and change only through it.
    explicit ExtensionWriter(ExtensionList& list) : list_(list) {}
    ExtensionWriter(const ExtensionWriter&) = delete;
    ExtensionWriter& operator=(const ExtensionWriter&) = delete;

    // The first pair with the key.
    std::optional<std::size_t> find(std::string_view key);
    // The first pair with the key takes the value where it stands, else the
    // pair is appended; the pair's position.
    std::size_t set(std::string_view key, UnitText value);
    std::size_t set(std::string_view key, std::string value) { return set(key, UnitText{std::move(value), {}}); }
    // Adds a separator and a text to the value at a position (a shared
    // text standing in there becomes the pair's own first), in time that
    // follows what is added.
    void extend(std::size_t position, char separator, std::string_view text);
    // Appends without looking; the pair's position.
    std::size_t append(std::string key, UnitText value);
    std::size_t append(std::string key, std::string value) { return append(std::move(key), UnitText{std::move(value), {}}); }

    std::size_t size() const noexcept { return list_.pairs.size(); }
    const ExtensionList& list() const noexcept { return list_; }
    // The value as it will read: the shared text where one stands in.
    std::string_view value(std::size_t position) const noexcept;
    // The shared texts, as places of the given field (the pair's position
    // as index, or as item of comment `comment`).
    void collect_places(SharedTexts& out, SharedTextPlace::Field field, std::size_t comment = 0) const;

private:
    // A slot of the index: the low half of a key's hash, which also places
    // it, and its first position plus one (0: free).
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t position = 0;
    };
    void build_index();
    void index_key(std::uint64_t hash, std::size_t position);
    std::optional<std::size_t> lookup(std::uint64_t hash, std::string_view key) const noexcept;
    void place(std::size_t position, SharedText shared);

    ExtensionList& list_;
    // Open addressing with linear probing, at most half full; empty until
    // the list outgrows a scan.
    std::vector<Slot> slots_;
    std::size_t indexed_keys_ = 0;
    hash::SipKeys keys_{};
    bool indexed_ = false;
    std::vector<SharedText> shared_;  // by position, as far as any text was shared
};

}  // namespace zarno::interchange
