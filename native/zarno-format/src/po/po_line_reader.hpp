#pragma once
// The PO syntax: physical lines to entries. Strict and line based: lines
// end at LF or CR LF, and at a lone CR only in a file without any LF (in
// one with LFs a lone CR is text of its line, as gettext reads it; a "#|"
// line holding one is refused); every non-blank line is a comment, a
// keyword line or quoted strings; blank lines separate entries but neither
// end nor drop anything; an entry that gives a keyword twice or out of
// place is refused, as gettext refuses it, and so is a line holding a NUL
// byte, where gettext ends the line; each line and each entry is bounded in
// size and every error names the file and the line.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "io/interchange_error.hpp"
#include "po/po_entry.hpp"
#include "po/po_input.hpp"

namespace zarno::po {

// Where a continuation line goes.
enum class PoField : std::uint8_t { None, Msgctxt, Msgid, MsgidPlural, Msgstr, MsgstrForm };

// The next complete entry (true), or the end of the input (false), read
// into `entry`, which is cleared first and keeps its storage. After an
// error the lines read stay consumed and the input is not to be read on.
io::InterchangeResult<bool> read_po_entry_into(PoInput& input, PoEntry& entry);
// The same as a new entry; nothing at the end of the input.
io::InterchangeResult<std::optional<PoEntry>> read_po_entry(PoInput& input);

// The rest of `line` after `keyword` (exact, at the very start) and at least
// one white-space character, leading white space removed; nothing when the
// line does not start so.
std::optional<std::string_view> strip_po_keyword(std::string_view line, std::string_view keyword) noexcept;

// Appends `text` to the field (msgctxt created when absent, msgstr[index]
// created empty when absent). With no field: the message error "PO
// continuation appears before a field", which names no place.
io::InterchangeResult<void> append_po_continuation(PoEntry& entry, PoField field, std::uint32_t index,
                                                   std::string_view text);

}  // namespace zarno::po
