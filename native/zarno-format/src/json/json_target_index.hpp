#pragma once
// The translations of one target file, by structural key. Built once, in
// full, when a reader opens; then only looked up. Small indexes live in a
// hash map; one that passes 16,384 entries or 2 MiB of key and value bytes
// moves for good to an anonymous temporary file of value records, its keys
// going to a registry (which itself continues on disk) that maps each key
// to its record's offset.

#include <cstdint>
#include <vector>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "hash/text_key_map.hpp"
#include "json/json_error.hpp"
#include "json/text_arena_set.hpp"
#include "registry/unit_id_registry.hpp"
#include "text/utf8_error.hpp"
#include "writer/byte_output.hpp"

namespace zarno::json {

inline constexpr std::uint64_t kIndexEntryLimit = 16'384;
inline constexpr std::uint64_t kIndexByteLimit = 2'097'152;
inline constexpr std::uint64_t kMaxIndexValueBytes = 67'108'864;

// One target file of a reader: its locale (used as given, possibly empty),
// its path, and the top-level member its entries are taken from, if any.
struct JsonTargetSpec {
    std::string locale;
    std::string path;
    std::optional<std::string> root;
};

// The spill file: records of an 8-byte little-endian length and the value's
// bytes, in insertion order, written through a 64 KiB buffer.
struct JsonTargetSpill {
    registry::UnitIdRegistry offsets;  // key -> offset of its record
    writer::BufferedOutput output;     // over the temporary file
    std::uint64_t next_offset = 0;     // where the next record starts
};

// The in-memory form: keys in an arena set, values side by side in one
// buffer, both in insertion order. Source strings usually come in the order
// of their translations, so a lookup tries the entry after the last one
// found before it hashes.
class JsonTargetMap {
public:
    std::size_t size() const noexcept { return keys_.size(); }
    bool empty() const noexcept { return keys_.size() == 0; }
    // Adds a key, or replaces the value of a key that is there.
    void insert(std::string_view key, std::string_view value);
    // The value of `key`, valid until the next insertion.
    std::optional<std::string_view> find(std::string_view key);
    // Entry `number` (in insertion order).
    std::string_view key(std::uint32_t number) const noexcept { return keys_.text(number); }
    std::string_view value(std::uint32_t number) const noexcept {
        const auto [at, size] = value_spans_[number];
        return {values_.data() + at, size};
    }

private:
    TextArenaSet keys_;
    std::string values_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> value_spans_;  // (at, size) per key number
    std::size_t next_ = 0;  // the entry after the last one found
};

struct JsonTargetIndex {
    std::string locale;
    JsonTargetMap map;                        // while in memory
    std::uint64_t bytes_used = 0;             // key and value bytes in map
    std::unique_ptr<JsonTargetSpill> spill;   // once moved to the file
};

// Reads the whole target file of `spec`.
std::expected<JsonTargetIndex, JsonError> build_json_target_index(const JsonTargetSpec& spec);

// Keys must be unique; a key met twice once the index is on disk is the
// error "Duplicate structural JSON target".
std::expected<void, JsonError> insert_structural_target(JsonTargetIndex& index, std::string_view key,
                                                        std::string_view value);

// The value stored under `key`, or nothing.
std::expected<std::optional<std::string>, JsonError> lookup_structural_target(JsonTargetIndex& index,
                                                                              std::string_view key);

// A stored value that is not UTF-8.
JsonError index_value_utf8_error(const text::Utf8Fault& fault);

}  // namespace zarno::json
