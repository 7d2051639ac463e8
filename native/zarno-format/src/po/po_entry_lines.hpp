#pragma once
// What the lines of a PO entry will be, known before anything is written:
// the pieces a comment is written in, the plural forms an entry writes, the
// line limit of PO readers, and how a refusal names the entry. The entry
// builder decides with these while units come in, the writer while it
// checks and writes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/interchange_error.hpp"
#include "po/po_entry.hpp"
#include "po/po_header.hpp"
#include "po/po_input.hpp"

namespace zarno::po {

// Each line of a comment: the pieces between line breaks. A lone CR counts
// as a line break too: many readers take it as one, and a raw CR would let
// a comment forge lines of its own.
template <class Visit>
void for_each_comment_piece(std::string_view rest, Visit visit) {
    for (;;) {
        const std::size_t cut = rest.find_first_of("\r\n");
        visit(rest.substr(0, cut));
        if (cut == std::string_view::npos) return;
        const bool crlf = rest[cut] == '\r' && cut + 1 < rest.size() && rest[cut + 1] == '\n';
        rest.remove_prefix(cut + (crlf ? 2 : 1));
    }
}

// Whom a refusal of an entry names: the unit it is written for, 'unit {id}
// has ...' with the identifier in short quoted form (at most 128
// characters), or, for an entry taken from a PO file, its place there,
// '{path}:{line}: PO entry has ...'. Holds a view: the text outlives it.
class PoEntryName {
public:
    static PoEntryName unit(std::string_view unit_id) noexcept { return PoEntryName(unit_id, std::nullopt); }
    static PoEntryName place(std::string_view path, std::uint64_t line) noexcept { return PoEntryName(path, line); }

    // The name and what the entry has or needs: `tail` begins with a space.
    io::InterchangeError refusal(std::string_view tail) const;
    // A message of its own after the name: 'unit {id}: {message}', or
    // '{path}:{line}: {message}' as the PO reader words a place.
    io::InterchangeError ahead_of(std::string_view message) const;

private:
    PoEntryName(std::string_view text, std::optional<std::uint64_t> line) noexcept : text_(text), line_(line) {}
    std::string_view text_;              // the unit's identifier, or the file's path
    std::optional<std::uint64_t> line_;  // the entry's first line in that file
};

// ---- the line limit of PO readers -------------------------------------------
// Strings continue on further lines, references on further "#:" lines; a
// comment line, a previous line, a single reference or the one flags line
// cannot be cut, so an output that needs one past the limit is
// refused before anything of it is written.

// Finds the first line past kPoLineLimit bytes of content that writing
// the texts given to it would need.
struct PoLineCheck {
    std::optional<std::uint64_t> oversized;  // that line's content length

    // A comment under "#", "#." or "#|": a line per piece between line breaks.
    void comment(std::string_view prefix, std::string_view text);
    template <class Texts>
    void comments(std::string_view prefix, const Texts& texts) {
        for (const auto& text : texts) comment(prefix, text);
    }
    // The one "#," line of these flags, each cut where the reader cuts it.
    void flag_line(const PoTextList& flags);
    void flag_line(const std::vector<std::string>& flags);
    void reference(PoReferenceView reference);
    void reference(const PoReference& reference) { this->reference(PoReferenceView{reference.ref_path, reference.ref_line}); }

private:
    void line(std::uint64_t length) {
        if (!oversized && length > kPoLineLimit) oversized = length;
    }
};

// "path:line", or the path alone: the bytes of a reference on a "#:" line.
std::uint64_t po_reference_length(PoReferenceView reference) noexcept;

// The content length of the first line past the limit that writing the
// entry (or the header entry) would need.
std::optional<std::uint64_t> first_oversized_po_line(const PoEntry& entry);
std::optional<std::uint64_t> first_oversized_po_line(const PoHeader& header);

// "unit {id} needs a PO line of {n} bytes, more than the 1048576-byte line
// limit" (or the entry's other name); "the PO header needs ..." for the
// header.
io::InterchangeError po_line_too_long(const PoEntryName& name, std::uint64_t length);
io::InterchangeError po_header_line_too_long(std::uint64_t length);

// ---- the forms of a plural entry ------------------------------------------------

// The last form a plural entry writes: msgstr[nplurals - 1] or the highest
// form present, whichever is later; but of a translated entry no empty form
// past msgstr[nplurals - 1] (or, with a line break at the edge of its msgid,
// past msgstr[0]) and its last translated form. gettext refuses such forms
// (past nplurals, and beside a msgid that begins or ends with a line
// break), and they carry nothing: tools that write one unit per form give
// the surplus form of a one-form language an empty target. Every index
// from msgstr[0] to it is written.
std::uint64_t po_last_written_form(const PoEntry& entry, std::optional<std::uint32_t> nplurals);
// Past this plural count no empty form but msgstr[0] is written: a huge
// nplurals would otherwise turn a few bytes into megabytes of forms.
inline constexpr std::uint64_t kPoMostPaddedPlurals = 255;

// The indices below which a written plural entry may hold an empty form:
// nplurals (2 without a Plural-Forms header), but only msgstr[0] once
// nplurals passes 255. An entry that needs one further is refused.
std::uint64_t po_empty_form_end(std::optional<std::uint32_t> nplurals) noexcept;

}  // namespace zarno::po
