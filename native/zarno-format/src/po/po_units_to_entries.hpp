#pragma once
// Units back to PO entries, the inverse of reading: the facts the reader
// left on every unit (entry number, plural index, msgid, msgctxt, flags,
// references, previous lines, comment kinds, identifier) rebuild the
// entries, their order and their plural forms; units that never came from
// PO form entries from their own fields. An identifier that reading the
// entry back would not give travels as a unit-id token.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hash/sip_hash.hpp"
#include "io/interchange_error.hpp"
#include "model/shared_text.hpp"
#include "model/unit_model.hpp"
#include "po/po_entry.hpp"
#include "po/po_entry_keys.hpp"
#include "po/po_entry_store.hpp"
#include "po/po_mode.hpp"
#include "registry/unit_id_registry.hpp"

namespace zarno::po {

// "unit {id} has an empty source, which PO cannot carry", the identifier in
// quoted form: a second entry with an empty msgid and no msgctxt would read
// as a header.
std::string empty_source_message(std::string_view unit_id);

// 'unit "" has an empty identifier, which PO cannot carry': reading gives
// no unit that identifier, and its token is the bare prefix, which no
// reader takes.
std::string empty_identifier_message();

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
    UnitId,        // "zarno_unit_id": the identifier the unit's token was read as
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

// "unit {id} is plural form {n} of an entry that has a unit of that form
// already", the identifier in short quoted form: a plural family holds one
// unit of each form.
io::InterchangeError po_form_taken(std::string_view unit_id, std::uint32_t index);

// The entry of a plural family once all its units are in, a refusal naming
// `unit_id`: one without a unit of form 0 is refused ("unit {id} is a plural
// form of an entry without a unit of form 0"); one without plural text is a
// singular entry of form 0 that keeps its translation, or, with later
// forms, refused ("unit {id} is a plural form of an entry whose forms from
// msgstr[1] on have no plural text"). Whether it changed the entry.
io::InterchangeResult<bool> settle_po_family(PoEntry& entry, std::string_view unit_id);

// Where the entries go. A PO file cannot carry an entry with an empty
// msgid (besides its header) nor a line its readers refuse, and neither can
// a carrier that is to become one (a document exported as XLIFF or TMX).
enum class PoEntryOutput : std::uint8_t { Carrier, PoFile };

// Groups units into entries. A unit is a plural form when it has a plural,
// or declares a plural text ("po_msgid_plural", not empty) or index
// ("gettext_index"); forms join one entry only as one family: of one group
// (same "po_entry_index", else no entry number), keyed as reading names a
// family's forms (form 0 by the family's identifier, form i by that and
// "[i]"; a form-0 unit keyed "x[0]" names the family "x" when forms keyed
// "x[i]" come with it, or when alone unless its msgid is "x[0]"), and of
// one message: the (msgctxt, msgid) that their form-0 unit gives, which
// the others equal where they declare one ("po_msgid", "po_msgctxt"). A
// second form-0 unit of one message opens a family of its own, whose forms
// are those keyed after it. Any other unit is an entry of its own,
// whatever entry number it carries. Entries stand in the order of each
// one's first unit; every plural form is kept, whatever the header's
// plural count. A plural family is one entry whatever the order of its
// units: its msgid is the
// form-0 unit's ("po_msgid", else its source), its msgid_plural
// "po_msgid_plural", else the form-0 unit's plural variant, else the first
// variant that is not empty, else the source of its lowest form from 1 on;
// a family of form 0 alone without plural text is a singular entry. An
// identifier "context U+0004 message" gives msgctxt and msgid only where
// the message is the unit's source. The unit-id token of the identifier (of
// a family: the family's identifier; "zarno_unit_id"
// where reading gives the unit its own identifier through that), first
// among the extracted comments, wherever reading the entry would not give
// that identifier by itself. A unit that declares its (msgctxt, msgid)
// ("po_msgctxt", or "po_msgid" without a context) keeps it unless an
// earlier one declared it; any other entry whose pair is taken or declared
// gets a context made from its unit identifier, and that identifier's
// token. Fails with the I/O error of the registries, which continue in
// temporary files for large documents; with "unit {id} is plural form {n}
// of an entry that has a unit of that form already", "unit {id} is a
// plural form of an entry without a unit of form 0", "unit {id} is a plural
// form of an entry whose forms from msgstr[1] on have no plural text" and
// "unit {id} is plural form {n} of its entry and would be read back as
// {base[n]}" (a unit keyed otherwise than reading names it would come
// back under another name); with "unit {id} would be read back
// as {id#n}, since the entry of unit {other} is read back as {id} before
// it" where reading the file would rename a unit because of another; and,
// for a PO file, with "unit {id} has an empty source, which PO cannot
// carry" (an empty source without a context), "unit "" has an empty
// identifier, which PO cannot carry", "unit {id} has a comment line that
// reads back as a unit-id token: {line}" (an extracted comment) or the
// error of po_line_too_long, naming the unit; the builder is then not to
// be used further.
struct PoEntryIdentity;

class PoEntryBuilder {
public:
    // `expected_units` reserves room; entries never outnumber units.
    // `nplurals`, the header's plural count, tells which forms are written.
    // The entries live in a PoEntryStore of `memory_limit`.
    PoEntryBuilder(PoMode mode, std::optional<std::uint32_t> nplurals, std::size_t expected_units = 0,
                   PoEntryOutput output = PoEntryOutput::Carrier, std::uint64_t memory_limit = kPoEntryMemoryLimit);
    ~PoEntryBuilder();
    PoEntryBuilder(const PoEntryBuilder&) = delete;
    PoEntryBuilder& operator=(const PoEntryBuilder&) = delete;

    io::InterchangeResult<void> add(PoEntryUnit unit);
    // The header's plural count where it is known only once every unit is
    // added (a header unit may come last); before finish.
    void set_nplurals(std::optional<std::uint32_t> nplurals) noexcept { nplurals_ = nplurals; }
    // visit(entry, number, first unit's identifier, the identifier a family
    // reads back under, whose form i is the unit keyed that and "[i]").
    using EntryVisit =
        std::function<io::InterchangeResult<void>(const PoEntry&, std::uint64_t, std::string_view, std::string_view)>;
    // Once every unit is added, and before the entries are used: settles
    // each entry's plural text, context and token in document order, and
    // refuses what could not be read back as meant.
    io::InterchangeResult<void> finish() {
        std::optional<io::InterchangeError> told;
        return finish({}, told);
    }
    // The same, `settled` told of each entry as soon as it is settled (one
    // walk over entries that may be on disk, not two), until it fails. Its
    // failure goes to `told`, for the caller to place after its own checks
    // that come between: a refusal of the settling still ends the call.
    io::InterchangeResult<void> finish(const EntryVisit& settled, std::optional<io::InterchangeError>& told);
    // The entries, once finished (and checked).
    PoEntryStore take_store() && { return std::move(entries_); }
    io::InterchangeResult<std::vector<PoEntry>> take_entries() && { return std::move(entries_).take_all(); }

private:
    struct EntryState;
    struct FamilyFacts;
    class ReadBack;

    void note_entry_unit(const PoEntry& entry, std::string_view unit_id, bool settled);
    // The first unit's identifier of the entry at `number` (a walk over the
    // noted ones: for messages only).
    std::string entry_unit(std::size_t number) const;
    struct FormKey;
    struct FamilyMessage;
    // Where a plural form goes: the family it joins, else a new one at the end.
    struct FamilyPlace {
        std::size_t position = 0;
        bool fresh = false;  // no family took it: it opens one there
        bool keyed = true;   // its key names the family's identifier
    };
    // `identity` is filled for a unit of form 0, which names its message;
    // `said` with what the unit names of its message.
    io::InterchangeResult<FamilyPlace> family_of(PoEntryUnit& unit, const FormKey& key, std::uint32_t index,
                                                 std::optional<PoEntryIdentity>& identity, FamilyMessage& said);
    // Places a unit of a plural form in its family's entry; `identity` of a
    // form-0 unit gives a family that opened with a later form its msgid.
    io::InterchangeResult<void> add_form(PoEntry& entry, EntryState& state, PoEntryUnit& unit, std::uint32_t index,
                                         std::optional<PoEntryIdentity>& identity);
    // The identifier the family at `position` reads back under.
    std::string family_base(std::size_t position, const PoEntry& entry) const;
    // Settles `entry`, the one at `number`: its plural text, its pair and
    // token, and, where `read_back` is given, the identifiers reading gives
    // its units. Whether it changed the entry.
    io::InterchangeResult<bool> settle(PoEntry& entry, std::size_t number, std::string_view unit_id,
                                       std::optional<std::string_view> carried_fact, ReadBack* read_back);
    // The identifiers reading gives the units of `entry`, the one at
    // `number`, noted in `read_back`; `own` is the identifier the entry's
    // first unit (a plural form: its family) is to come back under.
    io::InterchangeResult<void> read_back_entry(const PoEntry& entry, std::size_t number, std::string_view own,
                                                std::string_view unit_id, ReadBack& read_back) const;
    // Whether reading the entries back could rename a unit, so that the
    // whole reading is to be followed (read_back_entry).
    io::InterchangeResult<bool> may_rename() const;
    // The latest family of `msgid` at entry number `group` (note_latest), or nothing.
    io::InterchangeResult<std::optional<std::size_t>> find_latest(std::string_view group, std::string_view msgid);
    // Files the family at `position` as the latest of `msgid` at `group`.
    io::InterchangeResult<void> note_latest(std::string_view group, std::string_view msgid, std::size_t position);
    // The first unit of the entry before `before` that reading gives
    // `identifier`.
    std::string reader_of(std::string_view identifier, std::size_t before) const;

    PoMode mode_;
    std::optional<std::uint32_t> nplurals_;
    PoEntryOutput output_;
    registry::UnitIdRegistry families_;     // family key -> position of its entry
    hash::SipKeys family_keys_;             // of long family keys and of keyed identifiers
    WrittenPoKeys written_;                  // the (msgctxt, msgid) of every entry so far
    PoEntryStore entries_;
    std::vector<EntryState> states_;        // beside `entries_`
    // The "zarno_unit_id" of the entries whose first unit has one, by position.
    std::vector<std::pair<std::size_t, std::string>> carried_;
    std::string key_;                        // the family key being looked up
    PoTextList entry_units_;                 // each entry's first unit (note_entry_unit)
    // A form keyed otherwise that opened its entry: whether it comes back
    // under another identifier is known once the entry's form 0 is.
    struct Misfit {
        std::size_t position;
        std::string unit_id;
        std::uint32_t index;
        std::optional<std::string> group;  // its entry number
        std::optional<std::string> msgid;  // the msgid it declares
    };
    std::vector<Misfit> misfits_;
};

// A builder given the units of a document batch by batch while the
// document is still being read. The first refusal is kept for later and no
// unit is added after it, so that whatever reading the rest of the
// document raises still comes first, as if every unit had been read before
// any was added.
class PoEntryFeed {
public:
    PoEntryFeed(PoMode mode, PoEntryOutput output, std::size_t expected_units = 0,
                std::uint64_t memory_limit = kPoEntryMemoryLimit)
        : builder_(mode, std::nullopt, expected_units, output, memory_limit) {}

    // Adds the units in order; the list is left empty.
    void add(std::vector<PoEntryUnit>& units);
    const std::optional<io::InterchangeError>& refusal() const noexcept { return refusal_; }
    PoEntryBuilder& builder() noexcept { return builder_; }

private:
    PoEntryBuilder builder_;
    std::optional<io::InterchangeError> refusal_;
};

// What a unit may add to the entries held in memory: its texts, a comment
// held by reference at the cost of the reference.
std::uint64_t po_entry_unit_size(const PoEntryUnit& unit) noexcept;

// The units, consumed one by one, as entries (see PoEntryBuilder, finished).
io::InterchangeResult<std::vector<PoEntry>> units_to_po_entries(std::vector<KeyedUnit> units,
                                                                const std::optional<std::string>& target_locale,
                                                                PoMode mode,
                                                                std::uint64_t memory_limit = kPoEntryMemoryLimit);

}  // namespace zarno::po
