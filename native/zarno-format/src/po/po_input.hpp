#pragma once
// An opened PO file: its byte source behind a 64 KiB buffer, the reading
// state of the line reader, the header taken from its first entry, the
// document header built from it, and what the unit reader keeps between
// batches. One owner uses it at a time; nothing in it is shared.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/byte_source.hpp"
#include "io/interchange_error.hpp"
#include "model/reader_header.hpp"
#include "model/unit_model.hpp"
#include "po/po_entry.hpp"
#include "po/po_header.hpp"
#include "po/po_mode.hpp"
#include "registry/unit_id_registry.hpp"

namespace zarno::po {

inline constexpr std::size_t kPoBufferSize = 64 * 1024;
inline constexpr std::uint64_t kPoLineLimit = 1'048'576;
inline constexpr std::uint64_t kPoEntryLimit = 16'777'216;

// The units of one plural entry that are not delivered yet. Every
// identifier is issued before the first unit goes out; each unit is built
// only when a batch takes it, so a batch never holds more than its own.
struct PendingPluralUnits {
    PoEntry entry;
    ExtensionList extensions;             // the entry's, without "gettext_index"
    std::vector<UnitComment> comments;    // go to the first unit only
    std::vector<std::uint32_t> indices;   // ascending, 0 first
    std::vector<std::string> identifiers; // one per index
    std::size_t cursor = 0;               // next index to deliver
    bool fuzzy = false;                   // the entry's flags hold "fuzzy": looked up once, not per form

    bool done() const noexcept { return cursor == indices.size(); }
};

// Which plural categories the units of this file get: the row of the
// category table for the language of its plural forms, or none.
struct PluralCategoryRule {
    std::span<const PluralCategoryCode> row;  // empty: no category at all
    bool first_only = false;  // the header's nplurals disagrees with the row
    std::optional<PluralCategoryCode> category(std::uint32_t index) const noexcept;
};

// How a file ends its lines: a file that holds an LF anywhere with LF or CR
// LF, so that a lone CR is text of its line (as gettext reads it); only a
// file without any LF with a lone CR (old Mac files). Settled before the
// first line is taken.
enum class PoLineEnds : std::uint8_t { Unknown, Lf, Cr };

struct PoInput {
    // ---- the file and its buffer
    std::string po_path;                          // as the caller gave it; for messages
    std::unique_ptr<io::ByteSource> po_file;  // read from its current position
    std::unique_ptr<char[]> buffer;               // `buffer_size` bytes
    std::size_t buffer_size = kPoBufferSize;      // more only while the first fill looks for an LF
    std::size_t read_position = 0;                // next unread byte of `buffer`
    std::size_t filled = 0;                       // bytes of `buffer` holding input
    bool source_ended = false;                    // a read returned 0 bytes
    PoLineEnds line_ends = PoLineEnds::Unknown;
    bool cr_by_bound = false;                     // CR line ends only because the first line's bound held no LF
    std::string line_buffer;                      // a line that spans refills
    // A line that ended the previous entry by starting the next one (a
    // keyword or comment line right after the msgstr lines, without a blank
    // line between): already counted and checked, read again first.
    std::string carried_line;                     // its raw bytes
    bool has_carried_line = false;

    // ---- the line reader
    std::uint64_t line_number = 0;  // physical lines read so far
    std::uint64_t line_limit = kPoLineLimit;
    std::uint64_t entry_limit = kPoEntryLimit;
    bool at_end = false;  // the end of the file was reached; final
    bool past_first_entry = false;  // the first live entry (the header, if any) was read

    // ---- header and document header
    PoHeader po_header;
    ReaderHeader reader_header;
    PoMode po_mode = PoMode::Gettext;  // resolved, never auto

    // ---- the unit reader
    std::optional<PoEntry> held_entry;              // the first live entry when it is not the header
    std::optional<PendingPluralUnits> unit_queue;   // units made but not delivered
    std::uint64_t entries_read = 0;                 // entries numbered so far
    registry::UnitIdRegistry id_registry;
    PluralCategoryRule plural_rule;                 // fixed at opening

    PoInput(std::string path, std::unique_ptr<io::ByteSource> source, PoMode mode);

    // Nothing left to deliver.
    bool exhausted() const noexcept { return !held_entry && at_end && !unit_queue; }
};

// Opens a PO or POT file, reads its first live entry (the header when its
// msgid is empty and it has no msgctxt, else held back as the first entry to
// deliver), resolves auto and fills the document header. On failure the file is closed and only the
// error returns: the I/O error of opening ("file name contained an
// unexpected NUL byte" for a path holding NUL), or the error of reading the
// first entry.
io::InterchangeResult<std::unique_ptr<PoInput>> open_po_input(std::string_view path,
                                                              std::optional<std::string> source_locale,
                                                              std::optional<std::string> target_locale,
                                                              PoMode mode);
// The same over any byte source; `path` names it in messages and decides auto.
io::InterchangeResult<std::unique_ptr<PoInput>> open_po_source(std::string_view path,
                                                               std::unique_ptr<io::ByteSource> source,
                                                               std::optional<std::string> source_locale,
                                                               std::optional<std::string> target_locale,
                                                               PoMode mode);

// The next entry that gives units, into `entry`: the held first entry, then
// the file's entries, obsolete ones read past; false at the end. A live
// entry with an empty msgid and no msgctxt is a second header, refused with
// "{path}:{line}: PO header entry must be the first entry": its values would
// come after units already delivered without them.
io::InterchangeResult<bool> read_po_message(PoInput& input, PoEntry& entry);

// Ends a reader's input: its document header moves into `snapshot`, and the
// file and everything else the input holds are released. Does nothing when
// the input is gone already.
void close_po_input(ReaderHeader& snapshot, std::unique_ptr<PoInput>& input);

}  // namespace zarno::po
