#pragma once
// PO entries to translation units: which entries become units, their
// identifiers (unique within the file), the PO extensions that let a unit
// be written back as the same entry, comments, plural forms with their
// categories, and source, target and status by reading mode.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/interchange_error.hpp"
#include "model/unit_model.hpp"
#include "po/po_entry.hpp"
#include "po/po_input.hpp"
#include "po/po_mode.hpp"

namespace zarno::po {

// What the units of one entry may add up to (as po_unit_delivery_size
// counts them): a 16 MiB entry can otherwise ask for terabytes, since every
// plural unit copies the entry's texts and every extracted comment its
// msgctxt.
inline constexpr std::uint64_t kPoEntryUnitsLimit = 268'435'456;

// What the host objects of a PO unit cost beyond their texts, as the bridge
// builds them: the Data record with its dicts and meta and its place in the
// batch; a str and a dict slot per extension pair; each comment's record and
// each plural record with their dicts. A comment costs about as much again
// in host objects as in native memory, so both are charged.
inline constexpr std::uint64_t kPoHostUnitWeight = 768;
inline constexpr std::uint64_t kPoHostPairWeight = 64;
inline constexpr std::uint64_t kPoHostCommentWeight = 256;
inline constexpr std::uint64_t kPoHostPluralWeight = 256;

struct PoUnitBatch {
    std::vector<KeyedUnit> units;                       // in delivery order
    std::optional<io::InterchangeError> error;  // what ended the batch early
    bool exhausted = false;                              // nothing left to deliver
    std::uint64_t estimate = 0;  // po_unit_delivery_size of the units, summed
};

// Up to max_units units, in file order; a plural entry may run on into the
// next batch. The batch also ends with the unit that brings its estimate to
// kBatchMemoryLimit or more, as every streaming reader's batch does. Units
// read before an error stay in the batch beside it.
PoUnitBatch read_po_units(PoInput& input, std::size_t max_units);

// What a unit is charged in its batch: its native estimate
// (keyed_unit_batch_size) and its host objects, each text once more.
std::uint64_t po_unit_delivery_size(const KeyedUnit& keyed) noexcept;

// `candidate` when it is new in the file, else candidate#n with the next
// free n; registry failures come back as I/O errors.
io::InterchangeResult<std::string> resolve_unique_po_id(PoInput& input, std::string_view candidate);

// The plural indices of an entry: its msgstr[N] indices and 0, ascending,
// for a plural entry; [0] for any other.
std::vector<std::uint32_t> po_plural_indices(const PoEntry& entry);

// The translation of the entry's unit with plural index `index`: msgstr,
// or msgstr[index] of a plural entry (empty when there is no such form).
std::string_view po_entry_translation(const PoEntry& entry, std::uint32_t index);

// Source and target of the entry's unit with plural index `index`.
std::pair<std::string, std::optional<std::string>> po_entry_texts_for_mode(const PoEntry& entry, std::uint32_t index,
                                                                           PoMode mode);
// The same as views of the entry's own texts.
std::pair<std::string_view, std::optional<std::string_view>> po_entry_text_views_for_mode(const PoEntry& entry,
                                                                                         std::uint32_t index,
                                                                                         PoMode mode);

inline constexpr std::string_view kUnitIdTokenPrefix = "zarno-unit-id-v1:";

// The identifier of an extracted comment "zarno-unit-id-v1:" followed by
// the hexadecimal of its UTF-8 bytes, or nothing (an ordinary comment). Any
// UTF-8 text is taken, characters that XML refuses included: every token
// the writers write comes back.
std::optional<std::string> decode_unit_id_token(std::string_view text);

// The identifier of the entry's first extracted comment that is a unit-id
// token, if any.
std::optional<std::string> first_unit_id_token(const PoEntry& entry);

// The identifier reading gives an entry without a unit-id token, before it
// is made unique in the file: its msgid when it has no msgctxt and the msgid
// is XML text, else "po-{number}", the entry's number among those read.
std::string derived_po_identifier(const PoEntry& entry, std::uint64_t number);
// The same test without building the text: whether `identifier` is it.
bool derives_po_identifier(const PoEntry& entry, std::uint64_t number, std::string_view identifier);

// The length of the identifier reading gives the entry before it is made
// unique (its first token's, else derived_po_identifier), without building it.
std::size_t po_identifier_candidate_length(const PoEntry& entry, std::uint64_t number);
// The token that carries `unit_id`: the prefix and two lower-case hex
// digits per byte ("key" gives "zarno-unit-id-v1:6b6579").
std::string encode_unit_id_token(std::string_view unit_id);

// The category rule of an open input: the language of its plural forms
// (target locale in mode gettext, source locale otherwise) against the
// header's nplurals.
PluralCategoryRule plural_category_rule(const PoInput& input);

// The sum over the entry's units of what po_unit_delivery_size would count,
// estimated from text lengths before anything is built; saturating.
// `plural_units`, for a plural entry, counts the units it gives in place of
// its forms (a writer's entry, whose empty forms are not yet in the map).
std::uint64_t estimate_po_entry_units_size(const PoEntry& entry, std::size_t identifier_length,
                                           std::optional<std::uint64_t> plural_units = std::nullopt);

// Whether reading the entry, as the reader's bound on one entry's units
// measures it, passes kPoEntryUnitsLimit.
bool po_entry_units_too_large(const PoEntry& entry, std::size_t identifier_length,
                              std::optional<std::uint64_t> plural_units = std::nullopt);

// "PO entry expands to more than 268435456 bytes of units", the reader's
// words for that bound.
std::string po_entry_units_too_large_text();

}  // namespace zarno::po
