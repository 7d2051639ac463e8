#pragma once
// Writing PO text: the header entry and the entries, line by line, through
// the 64 KiB buffered output. UTF-8 without byte-order mark, every line
// ended by one LF, one empty line after every entry. Strings are escaped
// and never wrapped; only a string whose line would pass the reader's line
// limit is continued on further lines. Comment, flag and reference lines
// are written as they are, except that their pieces never carry a line
// break into the file.
//
// The line writers serve every PO output: a document exported as PO, and
// the way back from XLIFF and TMX. A caller builds everything first, then
// opens the output (create_po_output), writes the header entry and the
// entries, and ends with finish_po_output. After any failure it drops the
// output: what was written stays, and nothing is written twice.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/byte_output.hpp"
#include "io/interchange_error.hpp"
#include "model/reader_header.hpp"
#include "model/unit_model.hpp"
#include "po/po_entry.hpp"
#include "po/po_entry_lines.hpp"
#include "po/po_header.hpp"
#include "po/po_input.hpp"
#include "po/po_mode.hpp"
#include "po/po_units_to_entries.hpp"

namespace zarno::po {

using PoWriteResult = io::InterchangeResult<void>;

// The text with the nine escapes of PO strings: BEL, BS, TAB, LF, VT, FF,
// CR as \a \b \t \n \v \f \r, the double quote and the backslash after a
// backslash. Everything else, other controls and non-ASCII included, as is.
std::string escape_po_string(std::string_view text);

// Each reference as "path:line" (or the path alone when it has no line),
// joined with one space.
std::string join_po_references(const std::vector<PoReference>& references);
std::string join_po_references(const PoReferenceList& references);

// "{prefix} {piece}" per piece of each comment, the pieces being the parts
// between line breaks (LF, CR LF or a lone CR): an empty comment or a final
// break gives the prefix and one space.
PoWriteResult write_po_comment_lines(io::BufferedOutput& out, std::string_view prefix, const PoTextList& comments);

// Comments "#" and "#.", flags "#, ", previous lines "#|", msgid "" and
// msgstr "", one quoted "Key: Value\n" line per field, an empty line.
PoWriteResult write_po_header_entry(io::BufferedOutput& out, const PoHeader& header);

// Comments "#" and "#.", "#: " references, "#, " flags, "#|" previous
// lines, msgctxt (also when empty), msgid, then msgstr, or msgid_plural and
// every form from msgstr[0] to the highest present or to
// msgstr[nplurals-1], whichever is later, empty where the entry has none
// (gettext refuses a gap), but in a translated entry no empty form past
// both msgstr[nplurals-1] and its last translated form, nor past its last
// translated form where its msgid or msgid_plural begins or ends with a
// line break (gettext refuses those too); an empty line. The entry's line
// numbers and obsolete mark are not used.
PoWriteResult write_po_entry(io::BufferedOutput& out, const PoEntry& entry,
                             std::optional<std::uint32_t> nplurals = std::nullopt);

// ---- the entry limit of PO readers -------------------------------------------
// A reader counts every byte of an entry's lines, LFs and continuation
// lines included, up to the empty line after it; past kPoEntryLimit it
// refuses the entry. An output that needs such an entry is refused before
// the entry is written.

// What a reader counts of the entry as write_po_entry writes it (of the
// header entry as write_po_header_entry writes it).
std::uint64_t po_entry_size(const PoEntry& entry, std::optional<std::uint32_t> nplurals);
std::uint64_t po_header_entry_size(const PoHeader& header);

// That size when it passes kPoEntryLimit, else nothing; an entry far below
// the limit is told apart without a walk over its texts.
std::optional<std::uint64_t> oversized_po_entry(const PoEntry& entry, std::optional<std::uint32_t> nplurals);
std::optional<std::uint64_t> oversized_po_header(const PoHeader& header);

// "unit {id} needs a PO entry of {n} bytes, more than the 16777216-byte
// entry limit" (or the entry's other name); "the PO header needs ..." for
// the header.
io::InterchangeError po_entry_too_large(const PoEntryName& name, std::uint64_t size);
io::InterchangeError po_header_too_large(std::uint64_t size);

// ---- what gettext and the PO reader take as meant -----------------------------
// Every output that writes PO text checks each entry, as write_po_entry
// will write it, before writing it, and the header likewise. A refusal
// names the entry (PoEntryName: its unit, or its place in a PO file) or
// "the PO header":
//   - an empty form the entry needs (gettext refuses a gap in the forms)
//     at msgstr[N], where N is not below nplurals (2 without a Plural-Forms
//     header) or nplurals passes 255: "unit {id} needs an empty msgstr[N],
//     but ...";
//   - U+0000 anywhere, U+0004 in msgctxt, msgid, msgid_plural or a
//     translation (header: its fields): "... has U+0000 in its {field}, ..."
//     and "... has U+0004 in its {field}, ...";
//   - a translated entry (not fuzzy, its first translation not empty) whose
//     msgid_plural or translations do not begin and end with a line break
//     where its msgid does: "... has a msgid and msgstr[1] that do not both
//     end with a line break, ...";
//   - previous-text lines gettext cannot read (keywords msgctxt, msgid,
//     msgid_plural in order, each with quoted strings): "... has a
//     previous-text line ("#|") that gettext cannot read: {line}", or whose
//     field's bytes, escapes given, are no UTF-8 (msgcat and msguniq refuse
//     them): "... whose string is not UTF-8 after its escapes: {line}";
//   - an entry past the reader's entry limit (po_entry_too_large), or one
//     whose units pass the reader's bound on them: "unit {id}: PO entry
//     expands to more than 268435456 bytes of units", the reader's words.
// `number` is the entry's number among those written, which reading it back
// may name it by.
io::InterchangeResult<void> check_written_po_entry(const PoEntry& entry, std::optional<std::uint32_t> nplurals,
                                                   std::uint64_t number, const PoEntryName& name);
// The same of the header entry, with its line and entry limits, and
// check_po_header_field of each field.
io::InterchangeResult<void> check_written_po_header(const PoHeader& header);

// A header field whose name holds ":", which would end the name before it
// ends: "the PO header has a ":" in the name of its field {key}, where
// gettext would end the name"; whose name or value holds a line feed, which
// would begin another field of the header (a "Content-Type" naming another
// charset, say): "the PO header has a line feed in the value of its field
// {key}, where gettext would begin another field" ("in the name of" for the
// name), the name in short quoted form. A carriage return stays inside its
// field, for gettext and this module's reader alike.
io::InterchangeResult<void> check_po_header_field(std::string_view key, std::string_view value);

// The output file at `path`, created or truncated (0666 before the umask),
// behind the 64 KiB buffer. A path holding NUL: "file name contained an
// unexpected NUL byte".
io::InterchangeResult<io::BufferedOutput> create_po_output(std::string_view path);

// Hands the buffered bytes to the file and closes it. A failing close is an
// error too: the data may not have reached the file.
PoWriteResult finish_po_output(io::BufferedOutput& out);

// Ends an output after a failure: unless the output itself failed, the
// buffered bytes (complete elements or entries) are handed on once; then the
// file is closed. Further failures are ignored; the partial file stays.
void abandon_po_output(io::BufferedOutput& out, bool output_failed);

// ---- a document written as a PO file --------------------------------------

struct PoFileExportRequest {
    std::string target_path;
    std::string source_locale;             // the document's; not written to the file
    std::vector<PoEntryUnit> units;        // document order, header units left out, each
                                           // cut down as it was read (to_po_entry_unit);
                                           // after those of a feed, when there is one
    std::optional<std::string> target_locale;
    ExtensionMap extensions;               // the document's, header units folded in
    PoMode mode = PoMode::Auto;
    // What the file is measured against (io::OutputBound): the text the
    // document holds, a text counted for every reference to it.
    std::uint64_t input_text = 0;
};

// What a PO file will hold, built in full before the file is opened (the
// entries of a large document partly in a temporary file).
struct PoFileContent {
    PoHeader header;
    PoEntryStore entries;
};

// The header from the extensions, then the entries from the units given to
// `fed` as the document was read, and the request's (which are consumed),
// each checked, and their size against the request's input
// (check_po_file_size). The feed's refusal comes after the header's. Opens
// no file but the store's temporary one.
io::InterchangeResult<PoFileContent> build_po_file_content(PoFileExportRequest& request, PoEntryFeed& fed);
io::InterchangeResult<PoFileContent> build_po_file_content(PoFileExportRequest& request);

// The bytes of the file the content makes, charged against `input` before
// the file exists: "PO file: output exceeds 100 times the input".
io::InterchangeResult<void> check_po_file_size(const PoFileContent& content, std::uint64_t input);

// The header entry and every entry, then finish_po_output. The content is
// consumed: each entry is released once written, while it is still in the
// cache, rather than all of them in a walk of their own afterwards.
PoWriteResult write_po_file_content(io::BufferedOutput& out, PoFileContent content);

// Builds the content (build_po_file_content), and only then opens the
// target path and writes it. Returns the number of entries written, the
// header entry not counted.
io::InterchangeResult<std::uint64_t> write_po_file(PoFileExportRequest request, PoEntryFeed& fed);

}  // namespace zarno::po
