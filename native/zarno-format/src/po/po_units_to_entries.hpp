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
#include <vector>

#include "interchange/interchange_error.hpp"
#include "model/unit_model.hpp"
#include "po/po_entry.hpp"
#include "po/po_mode.hpp"

namespace zarno::po {

// A comment whose "po_comment_kind" is "translator" ("#"); any other is an
// extracted one ("#.").
bool is_po_translator_comment(const UnitComment& comment) noexcept;

// One entry per group of units (same "po_entry_index", else same
// identifier up to a trailing "[N]"), in the order of each group's first
// unit; a unit with a plural whose index is not below `nplurals` is dropped.
// The units are consumed one by one. Fails only with the I/O error of the
// grouping index, which continues in temporary files for large documents.
interchange::InterchangeResult<std::vector<PoEntry>> units_to_po_entries(std::vector<KeyedUnit> units,
                                                                         const std::optional<std::string>& target_locale,
                                                                         PoMode mode,
                                                                         std::optional<std::uint32_t> nplurals);

}  // namespace zarno::po
