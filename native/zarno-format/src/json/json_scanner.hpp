#pragma once
// The streaming reader of JSON resource files: a root object whose members
// are strings (the texts) or further objects (groups). It yields every
// string member with the path of member names that leads to it, in document
// order, and validates and skips everything else (numbers, literals, null,
// arrays and whatever they hold). It never holds the document: a 64 KiB
// buffer, the open objects (at most 256), the current path and one string
// or scalar (at most 64 MiB). The member names of each open object are kept
// in memory; those of very large objects go to one registry for the scan,
// which continues on disk.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/file.hpp"
#include "json/json_error.hpp"
#include "json/text_arena_set.hpp"
#include "registry/unit_id_registry.hpp"

namespace zarno::json {

inline constexpr std::size_t kScannerBufferBytes = 65'536;
inline constexpr std::size_t kMaxOpenObjects = 256;
inline constexpr std::size_t kMaxTokenBytes = 67'108'864;
inline constexpr std::size_t kMaxDiscoveredRoots = 4'096;
inline constexpr std::size_t kMaxRootNameBytes = 32;
// The memory budget of every registry of the JSON sources (member names,
// target indexes, a reader's identifiers). A reader keeps one per target
// beside its own two, all on disk at once for a large file: at the
// registry's default budget each took 10 MiB as it moved and up to 16 MiB
// as it filled, so a reader of three targets rose from 50 to 80 MiB with
// the size of its files. A quarter of it keeps the disk phase's speed to a
// few million entries per table.
inline constexpr std::uint64_t kJsonDiskCacheBudget = 4ULL << 20;

// The names of the objects of one scan that passed the arena set's bounds,
// in one registry that continues on disk: each name is registered under
// its object's number (with the value 2, never read). Up to 256 such
// objects may be open at once, each only a few bytes of input past its
// bounds; a registry of their own would each hold a disk table's memory.
// The names of closed objects stay until the scan ends, on disk.
struct SpilledNames {
    std::unique_ptr<registry::UnitIdRegistry> registry;  // made for the first such object
    std::uint64_t objects = 0;                           // numbers given so far
    std::string key;                                     // scratch: an object's number, then a name
};

// The member names read so far in one object. A few short names are
// compared one by one, each first by a summary of its length and bytes;
// then the names go to an arena set; past the registry's bounds (16,384
// names or 2 MiB of them) every name goes to the scan's spilled names.
class MemberNames {
public:
    // True when the name is new (and now present), false when it was there.
    io::Result<bool> insert(std::string_view name, SpilledNames& spilled);

private:
    static constexpr std::size_t kFewNames = 32;
    static constexpr std::size_t kFewBytes = 4096;
    // Room for the few names of most objects in one allocation.
    static constexpr std::size_t kFewBytesReserved = 256;

    // Moves every name into the next form.
    void move_few_to_set();
    io::Result<void> move_set_to_registry(SpilledNames& spilled);

    std::string few_bytes_;                             // the few names, one after another
    std::array<std::uint32_t, kFewNames> few_ends_{};   // where each of them ends
    std::array<std::uint64_t, kFewNames> few_prints_{}; // the summary of each
    std::size_t few_count_ = 0;
    std::unique_ptr<TextArenaSet> set_;                 // once past the few
    std::uint64_t spilled_ = 0;                         // its number among the spilled names; 0 before
};

// One object that is open: entered and not yet closed.
struct JsonObjectFrame {
    MemberNames names;
    bool first = true;  // no member name read yet: no comma before the next one
};

// One yielded string member.
struct JsonEntry {
    // The decoded member names from the root down, never empty: the
    // scanner's own path, valid until its next call. Nothing is copied per
    // entry, so callers that drop most entries pay nothing for deep paths.
    std::span<const std::string> path;
    // How many first names of `path` are those of the previous entry's path
    // (0 for the first entry): names of objects that stayed open between
    // the two. Never the entry's own name.
    std::size_t kept_names = 0;
    std::string value;  // the decoded string
};

struct JsonScanner {
    io::File file;                         // opened read-only
    std::unique_ptr<char[]> buffer;        // kScannerBufferBytes
    std::size_t position = 0;              // next unread byte in buffer
    std::size_t end = 0;                   // bytes in buffer
    bool input_ended = false;              // a read delivered nothing
    std::uint64_t consumed = 0;            // bytes taken, a leading byte-order mark not counted
    std::vector<JsonObjectFrame> frames;   // the open objects, the root first
    std::vector<std::string> key_path;     // names under which the open objects below the root were entered,
                                           // then the last entry's own name while it is handed out
    bool entry_on_path = false;            // key_path ends with the last entry's name
    std::size_t names_kept = 0;            // first names of key_path untouched since the last entry
    std::vector<std::string> roots;        // found by locale discovery, in file order
    bool discover_roots = false;           // set by the caller before the first entry
    bool finished = false;                 // the root closed and only whitespace followed
    std::string raw;                       // the raw form of the string or scalar being read
    SpilledNames spilled_names;            // of the objects, open or closed, past the arena set's bounds
};

using JsonResult = std::expected<std::unique_ptr<JsonScanner>, JsonError>;

// Opens the file and takes the root object's opening brace.
JsonResult open_json_scanner(std::string_view path);
// The same over a file opened by the caller, read from its current offset.
JsonResult open_json_scanner_file(io::File file);

// Stores the next string member in `entry` and returns true; returns false
// once the root has closed and the input ended (and on every call after
// that); or the error that ends the scan, after which the scanner must not
// be used again. The entry's path stays valid until the next call.
std::expected<bool, JsonError> next_json_entry(JsonScanner& scanner, JsonEntry& entry);

}  // namespace zarno::json
