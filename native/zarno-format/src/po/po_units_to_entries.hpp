#pragma once
// Units back to PO entries, the inverse of reading: the facts the reader
// left on every unit (entry number, plural index, msgid, msgctxt, flags,
// references, previous lines, comment kinds, identifier) rebuild the
// entries, their order and their plural forms; units that never came from
// PO form entries from their own fields. An identifier that reading the
// entry back would not give travels as a unit-id token.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/interchange_error.hpp"
#include "model/shared_text.hpp"
#include "model/unit_model.hpp"
#include "po/po_entry.hpp"
#include "po/po_entry_keys.hpp"
#include "po/po_mode.hpp"
#include "registry/unit_id_registry.hpp"

namespace zarno::po {

// "unit {id} has an empty source, which PO cannot carry", the identifier in
// quoted form: a second entry with an empty msgid and no msgctxt would read
// as a header.
std::string empty_source_message(std::string_view unit_id);

// A comment whose "po_comment_kind" is "translator" ("#"); any other is an
// extracted one ("#.").
bool is_po_translator_comment(const UnitComment& comment) noexcept;

// The unit extensions that say something about the unit's entry.
enum class PoUnitFact : std::uint8_t {
    EntryIndex,    // "po_entry_index": units with the same value form one entry
    GettextIndex,  // "gettext_index": the plural index, when the plural has none
    Msgid,         // "po_msgid"
    Msgctxt,       // "po_msgctxt", present even when empty
    MsgidPlural,   // "po_msgid_plural"
    Flags,         // "flags", separated by commas
    References,    // "references", separated by commas or white space
    Previous,      // "po_previous", one line each
    UnitId,        // "zarno_unit_id": the identifier a token is to carry
};

struct PoEntryComment {
    std::string text;         // empty when `shared` holds it
    SharedText shared;        // a text other units hold too
    std::optional<std::string> context_key;
    bool translator = false;  // "#" rather than "#."

    std::string_view view() const noexcept { return shared ? std::string_view(*shared) : std::string_view(text); }
};

// What an entry is built from of one unit. A unit is cut down to this as
// soon as it is read, so that a large document is held only in this form.
struct PoEntryUnit {
    std::string unit_id;
    std::string source;       // left empty when "po_msgid" gives the msgid
    std::string translation;  // the target, else the per-locale target chosen for the target locale
    bool has_plural = false;
    std::string plural_variant;
    std::optional<std::string> plural_gettext_index;        // the plural's own "gettext_index"
    std::vector<std::pair<PoUnitFact, std::string>> facts;  // the first pair of each key, in unit order
    std::vector<PoEntryComment> comments;
    // A translation nobody has approved, which the entry carries as fuzzy:
    // the chosen target's own status (the unit's where that is unknown) is
    // draft, or new or rejected with a translation that is not empty.
    bool fuzzy = false;
};

// The translation is the target when present (an empty one counts); else
// the text of the per-locale target that stands for `target_locale`
// (TranslationChoice, among those with a text); without a target locale,
// the only per-locale target's text when it is not empty; else "".
// With a pool, a comment of kShareThreshold bytes or more that recurs
// keeps its text there: a document whose units share a note holds it once
// (and as the first unit's own).
PoEntryUnit to_po_entry_unit(KeyedUnit unit, const std::optional<std::string>& target_locale,
                             SharedTextPool* pool = nullptr);

// Where the entries go. A PO file cannot carry an entry with an empty
// msgid (besides its header) nor a line its readers refuse; the XLIFF and
// TMX carriers can.
enum class PoEntryOutput : std::uint8_t { Carrier, PoFile };

// Groups units into entries: one entry per group (same "po_entry_index",
// else, for units with a plural, same identifier up to a trailing "[N]";
// any other unit is an entry of its own), in the order of each group's
// first unit; every plural form is kept, whatever the header's plural
// count. An identifier "context U+0004 message" gives msgctxt and msgid
// only where the message is the unit's source. The unit-id token of the
// identifier, first among the extracted comments, wherever reading the
// entry would not give that identifier by itself. An entry whose (msgctxt,
// msgid) an earlier one has gets a context made from its unit identifier,
// and that identifier's token. Fails with the I/O error of the grouping
// index, which continues in temporary files for large documents, and, for
// a PO file, with "unit {id} has an empty source, which PO cannot carry"
// (an empty source without a context) or the error of po_line_too_long,
// naming the unit; the builder is then not to be used further.
class PoEntryBuilder {
public:
    // `expected_units` reserves room; entries never outnumber units.
    // `nplurals`, the header's plural count, serves check_entries.
    PoEntryBuilder(PoMode mode, std::optional<std::uint32_t> nplurals, std::size_t expected_units = 0,
                   PoEntryOutput output = PoEntryOutput::Carrier);
    ~PoEntryBuilder();
    PoEntryBuilder(const PoEntryBuilder&) = delete;
    PoEntryBuilder& operator=(const PoEntryBuilder&) = delete;

    io::InterchangeResult<void> add(PoEntryUnit unit);
    // For a PO file, once every unit is added: the first entry that gettext
    // or the PO reader would refuse or read otherwise (check_written_po_entry,
    // naming the entry's first unit). Nothing to check for a carrier.
    io::InterchangeResult<void> check_entries() const;
    // visit(entry, number, first unit's identifier) for each entry in order,
    // until one fails.
    template <class Visit>
    io::InterchangeResult<void> for_each_entry(Visit visit) const {
        auto noted = entry_units_.begin();
        for (std::size_t number = 0; number < entries_.size(); ++number) {
            const std::string_view unit = *noted++;
            const PoEntry& entry = entries_[number];
            io::InterchangeResult<void> visited =
                visit(entry, std::uint64_t{number}, unit.empty() ? std::string_view(entry.msgid) : unit.substr(1));
            if (!visited) return visited;
        }
        return {};
    }
    std::vector<PoEntry> take_entries() && { return std::move(entries_); }

private:
    struct DistinctComments;

    void note_entry_unit(const PoEntry& entry, std::string_view unit_id);
    // A new entry whose (msgctxt, msgid) an earlier entry has gets a context
    // of its own and the unit-id token (WrittenPoKeys).
    io::InterchangeResult<void> keep_key_distinct(PoEntry& entry, PoEntryUnit& unit, bool has_trailing_index,
                                                  bool has_token);

    PoMode mode_;
    std::optional<std::uint32_t> nplurals_;
    PoEntryOutput output_;
    registry::UnitIdRegistry positions_;    // group key -> position of its entry
    WrittenPoKeys written_;                  // the (msgctxt, msgid) of every entry so far
    std::vector<PoEntry> entries_;
    std::vector<DistinctComments> distinct_;  // beside `entries_`
    std::string key_;                        // the group key being looked up
    PoTextList entry_units_;                 // each entry's first unit (note_entry_unit)
};

// The units, consumed one by one, as entries (see PoEntryBuilder).
io::InterchangeResult<std::vector<PoEntry>> units_to_po_entries(std::vector<KeyedUnit> units,
                                                                const std::optional<std::string>& target_locale,
                                                                PoMode mode);

}  // namespace zarno::po
