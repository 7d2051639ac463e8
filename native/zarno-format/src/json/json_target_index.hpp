#pragma once
// The translations of one target file, by structural key. Built once, in
// full, when a reader opens; then only looked up. Keys are held as their
// digests (structural_digest.hpp), so that a deep path of long names costs
// the index what a short one does. Small indexes live in a hash map; one
// that passes 16,384 entries or 2 MiB of key and value bytes (counting each
// key at its text's length) moves for good to an anonymous temporary file
// of value records, its digests going to a registry (which itself
// continues on disk) that maps each to its record's offset.

#include <cstdint>
#include <vector>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "hash/text_arena.hpp"
#include "io/byte_output.hpp"
#include "json/json_error.hpp"
#include "json/structural_digest.hpp"
#include "registry/unit_id_registry.hpp"
#include "text/utf8_error.hpp"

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
    registry::UnitIdRegistry offsets;  // key digest -> offset of its record
    io::BufferedOutput output;     // over the temporary file
    std::uint64_t next_offset = 0;     // where the next record starts
};

// The in-memory form: key digests in an arena, values side by side in one
// buffer, both in insertion order. Source strings usually come in the order
// of their translations, so a lookup tries the entry after the last one
// found before it probes.
class JsonTargetMap {
public:
    std::size_t size() const noexcept { return keys_.size(); }
    bool empty() const noexcept { return keys_.size() == 0; }
    // Adds a key, or replaces the value of a key that is there.
    void insert(const StructuralDigest& key, std::string_view value);
    // The value of `key`, valid until the next insertion.
    std::optional<std::string_view> find(const StructuralDigest& key);
    // Entry `number` (in insertion order): its key digest's bytes, its value.
    std::string_view key(std::uint32_t number) const noexcept { return keys_.text(number); }
    std::string_view value(std::uint32_t number) const noexcept {
        const auto [at, size] = value_spans_[number];
        return {values_.data() + at, size};
    }

private:
    hash::TextArena keys_;  // the digests' bytes, placed by their first word
    std::string values_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> value_spans_;  // (at, size) per key number
    std::size_t next_ = 0;  // the entry after the last one found
};

struct JsonTargetIndex {
    std::string locale;
    StructuralDigester digester;              // the keys of the digests held
    JsonTargetMap map;                        // while in memory
    std::uint64_t bytes_used = 0;             // key text and value bytes in map
    std::unique_ptr<JsonTargetSpill> spill;   // once moved to the file
};

// Reads the whole target file of `spec`, with digests under `digester`
// (indexes that share one are looked up with one digest per key).
std::expected<JsonTargetIndex, JsonError> build_json_target_index(
    const JsonTargetSpec& spec, const StructuralDigester& digester = StructuralDigester());

// Keys must be unique; a key met twice once the index is on disk is the
// error "Duplicate structural JSON target". By key text, or by its digest
// under the index's digester and the text's length.
std::expected<void, JsonError> insert_structural_target(JsonTargetIndex& index, std::string_view key,
                                                        std::string_view value);
std::expected<void, JsonError> insert_structural_digest(JsonTargetIndex& index, const DigestedKey& key,
                                                        std::string_view value);

// The value stored under `key` (a key text, or its digest under the
// index's digester), or nothing.
std::expected<std::optional<std::string>, JsonError> lookup_structural_target(JsonTargetIndex& index,
                                                                              std::string_view key);
std::expected<std::optional<std::string>, JsonError> lookup_structural_digest(JsonTargetIndex& index,
                                                                              const StructuralDigest& key);

// A stored value that is not UTF-8.
JsonError index_value_utf8_error(const text::Utf8Fault& fault);

}  // namespace zarno::json
