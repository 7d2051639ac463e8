/*
 * Builds one target file's index from scanner entries and answers lookups by key digest. Inserts
 * go to the in-memory map until one would pass a limit; that insert first moves the whole map to a
 * spill file, and from then on the spill pointer alone decides which form inserts and lookups use.
 * On disk, a registry gives the record's offset and the record gives the value. Inserts and
 * lookups must use the same digester, or a stored key is not found.
 */
#include "json/json_target_index.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "json/json_scanner.hpp"
#include "model/unit_model.hpp"

namespace zarno::json {
namespace {

constexpr std::size_t kLengthBytes = 8;
// What a lookup reads at a record's offset at first: its length and, for
// most values, the whole value.
constexpr std::size_t kRecordPeekBytes = 512;

std::unexpected<JsonError> io_failure(io::IoError error) {
    return std::unexpected(JsonError::from_io(std::move(error)));
}

// Puts the lowest byte first whatever the machine's own order: 300 (0x12C) becomes 2C 01 and six
// zero bytes.
std::array<char, kLengthBytes> encode_length(std::uint64_t length) {
    std::array<char, kLengthBytes> bytes{};
    for (std::size_t i = 0; i < kLengthBytes; ++i) bytes[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    return bytes;
}

std::uint64_t decode_length(const std::array<char, kLengthBytes>& bytes) {
    std::uint64_t length = 0;
    // Goes from the highest byte down, so each shift makes room for the next lower one. The cast
    // to unsigned char matters where char is signed: a byte of 0x80 or more would otherwise turn
    // negative and set all the higher bits.
    for (std::size_t i = kLengthBytes; i-- > 0;) length = (length << 8) | static_cast<unsigned char>(bytes[i]);
    return length;
}

io::File& spill_file(JsonTargetSpill& spill) {
    // The cast is unchecked and relies on spill_index, which builds the spill over a FileSink. A
    // spill over another kind of sink would make this undefined behaviour.
    return static_cast<io::FileSink&>(spill.output.sink()).file();
}

// Places a key digest's entry among the others by the digest's first word,
// a keyed hash of the key text already.
std::uint64_t placement(std::string_view digest) noexcept {
    std::uint64_t word;
    // Copies the bytes because a string view need not be aligned for a 64-bit read. The digest
    // must hold at least 8 bytes. The word is in the machine's byte order, which is enough for
    // placing entries in memory.
    std::memcpy(&word, digest.data(), sizeof word);
    return word;
}

std::expected<void, JsonError> insert_spilled(JsonTargetSpill& spill, std::string_view digest,
                                              std::string_view value) {
    // Registers the digest before anything is written, so a duplicate is refused without leaving a
    // record behind and next_offset still matches the end of the output.
    auto registered = registry::register_unit_id(spill.offsets, digest, spill.next_offset);
    if (!registered) return io_failure(std::move(registered.error()));
    if (!registered->inserted) return std::unexpected(JsonError::value("Duplicate structural JSON target"));
    const auto length = encode_length(value.size());
    if (auto written = spill.output.write({length.data(), length.size()}); !written)
        return io_failure(std::move(written.error()));
    if (auto written = spill.output.write(value); !written) return io_failure(std::move(written.error()));
    // Advances by the length field and the value: a 5-byte value at offset 0 puts the next record
    // at 13.
    spill.next_offset = saturating_add(spill.next_offset, saturating_add(value.size(), kLengthBytes));
    return {};
}

// Moves the whole map into a new spill file. A file that cannot be created
// leaves the index in memory as it was.
std::expected<void, JsonError> spill_index(JsonTargetIndex& index) {
    registry::UnitIdRegistry offsets(kJsonDiskCacheBudget);
    auto file = io::create_temporary_file();
    if (!file) return io_failure(std::move(file.error()));
    index.spill = std::make_unique<JsonTargetSpill>(JsonTargetSpill{
        std::move(offsets), io::BufferedOutput(std::make_unique<io::FileSink>(std::move(*file))), 0});
    // The entries move to a local because the loop reads views into them; their memory is released
    // on return, and the index is left with an empty map.
    JsonTargetMap entries = std::exchange(index.map, {});
    index.bytes_used = 0;
    for (std::uint32_t number = 0; number < entries.size(); ++number) {
        if (auto moved = insert_spilled(*index.spill, entries.key(number), entries.value(number)); !moved)
            return moved;
    }
    return {};
}

// Reads exactly buffer.size() bytes of the spill file at `offset`.
std::expected<void, JsonError> read_spilled(JsonTargetSpill& spill, std::span<char> buffer, std::uint64_t offset) {
    if (auto read = spill_file(spill).read_exact_at(buffer, offset); !read) return io_failure(std::move(read.error()));
    return {};
}

}  // namespace

void JsonTargetMap::insert(const StructuralDigest& key, std::string_view value) {
    const std::uint64_t hash = placement(key.text());
    const hash::TextArena::Probe probe = keys_.find(key.text(), hash);
    // The new value will start at the current end of values_. The 32-bit casts hold because
    // insert_structural_digest counts every value, replaced ones too, against the 2 MiB limit.
    const std::pair<std::uint32_t, std::uint32_t> span{static_cast<std::uint32_t>(values_.size()),
                                                       static_cast<std::uint32_t>(value.size())};
    values_.append(value);
    if (probe.found()) {
        // Only the span changes: the old value's bytes stay in the buffer unused, and the key
        // keeps its number.
        value_spans_[probe.number] = span;
        return;
    }
    keys_.add(key.text(), hash, probe);
    // A span is added only together with a new key, which keeps key numbers and span positions
    // equal.
    value_spans_.push_back(span);
}

std::optional<std::string_view> JsonTargetMap::find(const StructuralDigest& key) {
    std::uint32_t number = static_cast<std::uint32_t>(next_);
    // The bounds test comes first, as next_ may be one past the last entry. A miss further down
    // leaves next_ alone: with targets A, B, C and lookups A, B, X, C, the miss on X still lets C
    // match at the first comparison.
    if (next_ >= keys_.size() || keys_.text(number) != key.text()) {
        if (keys_.size() == 0) return std::nullopt;
        const hash::TextArena::Probe probe = keys_.find(key.text(), placement(key.text()));
        if (!probe.found()) return std::nullopt;
        number = probe.number;
    }
    next_ = number + 1;
    return value(number);
}

std::expected<void, JsonError> insert_structural_target(JsonTargetIndex& index, std::string_view key,
                                                        std::string_view value) {
    // The text's length goes along because the byte limit counts the key's text, not its digest.
    return insert_structural_digest(index, {index.digester.digest(key), key.size()}, value);
}

std::expected<void, JsonError> insert_structural_digest(JsonTargetIndex& index, const DigestedKey& key,
                                                        std::string_view value) {
    if (!index.spill) {
        const std::uint64_t grown = saturating_add(index.bytes_used, saturating_add(key.length, value.size()));
        // Both limits are tested before the map changes. The map can hold 16,384 entries; the next
        // insert moves them all to disk and is then written there itself.
        if (grown <= kIndexByteLimit && index.map.size() < kIndexEntryLimit) {
            index.bytes_used = grown;
            index.map.insert(key.digest, value);
            return {};
        }
        if (auto spilled = spill_index(index); !spilled) return spilled;
    }
    return insert_spilled(*index.spill, key.digest.text(), value);
}

std::expected<std::optional<std::string>, JsonError> lookup_structural_target(JsonTargetIndex& index,
                                                                              std::string_view key) {
    return lookup_structural_digest(index, index.digester.digest(key));
}

std::expected<std::optional<std::string>, JsonError> lookup_structural_digest(JsonTargetIndex& index,
                                                                              const StructuralDigest& key) {
    if (!index.spill) {
        auto found = index.map.find(key);
        if (!found) return std::optional<std::string>();
        // Copies the value, since the map's view lasts only until the next insertion.
        return std::optional<std::string>(*found);
    }
    JsonTargetSpill& spill = *index.spill;
    auto offset = registry::lookup_unit_id(spill.offsets, key.text());
    if (!offset) return io_failure(std::move(offset.error()));
    if (!*offset) return std::optional<std::string>();
    // The record may still sit in the output buffer, so it must reach the file before it is read
    // there.
    if (auto flushed = spill.output.flush(); !flushed) return io_failure(std::move(flushed.error()));
    // Short records come whole with their length in one read; the bytes
    // written so far bound how much can be asked for.
    const std::uint64_t record = **offset;
    // Stops the first read at the end of what was written: if the last record holds 5 bytes, 13
    // are asked for, not 512.
    const std::uint64_t written = spill.next_offset > record ? spill.next_offset - record : 0;
    std::array<char, kRecordPeekBytes> head{};
    const std::size_t peeked = static_cast<std::size_t>(std::min<std::uint64_t>(written, head.size()));
    // At least the length field is always requested, which also keeps the subtraction of
    // kLengthBytes below from wrapping.
    std::span<char> first(head.data(), std::max(peeked, kLengthBytes));
    if (auto read = read_spilled(spill, first, record); !read) return std::unexpected(std::move(read.error()));
    std::array<char, kLengthBytes> length_bytes{};
    std::copy_n(head.begin(), kLengthBytes, length_bytes.begin());
    const std::uint64_t length = decode_length(length_bytes);
    // Checked before the string is allocated, so a bad length cannot ask for an enormous buffer.
    if (length > kMaxIndexValueBytes) return std::unexpected(JsonError::value("JSON index value exceeds 64 MiB"));
    std::string value(static_cast<std::size_t>(length), '\0');
    // The first read may run on into later records, so the value's own length caps what is copied.
    const std::size_t have = std::min<std::size_t>(value.size(), first.size() - kLengthBytes);
    std::copy_n(head.begin() + kLengthBytes, have, value.begin());
    // A 600-byte value has 504 bytes in the first read; the other 96 are read from 512 bytes past
    // the record's start.
    if (have < value.size()) {
        std::span<char> rest(value.data() + have, value.size() - have);
        if (auto read = read_spilled(spill, rest, record + kLengthBytes + have); !read)
            return std::unexpected(std::move(read.error()));
    }
    if (auto fault = text::find_utf8_fault(value)) return std::unexpected(index_value_utf8_error(*fault));
    return std::optional<std::string>(std::move(value));
}

JsonError index_value_utf8_error(const text::Utf8Fault& fault) {
    return JsonError::value(text::utf8_fault_text(fault));
}

std::expected<JsonTargetIndex, JsonError> build_json_target_index(const JsonTargetSpec& spec,
                                                                   const StructuralDigester& digester) {
    JsonTargetIndex index;
    index.locale = spec.locale;
    // The index keeps the digester that the path digests below use, so later lookups by key text
    // yield matching digests.
    index.digester = digester;
    auto scanner = open_json_scanner(spec.path);
    if (!scanner) return std::unexpected(std::move(scanner.error()));
    JsonEntry entry;
    StructuralPathDigests digests(digester);
    // The names of the last digested path that every entry since has kept.
    std::size_t kept = 0;
    bool under_root = false;  // the last entry's first name is the root
    for (;;) {
        auto next = next_json_entry(**scanner, entry);
        if (!next) return std::unexpected(std::move(next.error()));
        if (!*next) break;
        // The scanner counts kept names against the previous entry, but the digests continue from
        // the last digested path, and entries outside the root are skipped in between. The minimum
        // over all entries since then is what both paths still share.
        kept = std::min(kept, entry.kept_names);
        std::span<const std::string> path = entry.path;
        std::size_t path_kept = kept;
        if (spec.root) {
            // The first name, when kept, is the one compared before.
            if (entry.kept_names == 0) under_root = path.front() == *spec.root;
            if (!under_root) continue;
            path = path.subspan(1);
            // Drops the root from the count as well as from the path: if two names of en/menu/file
            // are kept, one is kept of menu/file. The zero case avoids an unsigned wrap.
            path_kept = kept == 0 ? 0 : kept - 1;
        }
        const DigestedKey key = digests.digest(path, path_kept);
        // Counts the full path, root included, to match the scanner's kept_names. After
        // menu/file/open this is 3; menu/file/close keeps 2 names and brings it down to 2.
        kept = entry.path.size();
        auto inserted = insert_structural_digest(index, key, entry.value);
        if (!inserted) return std::unexpected(std::move(inserted.error()));
    }
    return index;
}

}  // namespace zarno::json
