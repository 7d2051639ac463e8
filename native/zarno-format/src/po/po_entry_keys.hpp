#pragma once
// The (msgctxt, msgid) pairs of the entries a PO output has written so far.
// gettext refuses a catalogue that defines one pair twice ("duplicate
// message definition"), yet units of other formats often share a source:
// two keys of a resource holding the same text, two trans-units of one
// source, interchange files from tools that drop the PO context. A later
// entry whose pair is taken gets a context made from its unit identifier;
// the first keeps what it has, so a catalogue without equal pairs is
// written as it always was. A pair a unit declares (its PO context, or its
// PO msgid without one) is its own wherever the unit stands: noted before
// any entry is admitted, it is held for the first unit that declares it,
// and no other entry takes it, bare or as a derived context. The pairs live
// in unit-ID registries, which continue in temporary files for large
// outputs.

#include <optional>
#include <string>
#include <string_view>

#include "hash/sip_hash.hpp"
#include "io/interchange_error.hpp"
#include "po/po_entry.hpp"
#include "registry/unit_id_registry.hpp"

namespace zarno::po {

// The identifier as a context that XML 1.0 can carry: every character it
// refuses (U+0004 among them) and every byte of a bad UTF-8 sequence
// becomes U+FFFD. One walk over the identifier.
std::string derived_po_context(std::string_view unit_id);

class WrittenPoKeys {
public:
    WrittenPoKeys();

    // Notes a pair that a unit declares, before the first admit.
    io::InterchangeResult<void> declare(const std::optional<std::string>& msgctxt, std::string_view msgid);

    // Takes note of the entry's pair. When it was taken already, or it is
    // declared and the entry does not declare it, the entry's msgctxt
    // becomes derived_po_context(unit_id), with "#2", "#3", ... after it
    // while that pair is taken or declared too, and the result is true: the
    // caller then makes sure the entry carries the unit-id token of
    // unit_id, so that reading it back gives the same identifier. Fails
    // only with the registries' I/O errors.
    io::InterchangeResult<bool> admit(PoEntry& entry, std::string_view unit_id, bool declares = false);

private:
    // The registry's text for a pair: the pair itself while it is short, a
    // 128-bit keyed hash of it once long, so that a msgid or msgctxt of
    // megabytes is neither copied again nor held twice.
    void encode_pair(std::string& key, const std::optional<std::string>& msgctxt, std::string_view msgid) const;

    // Whether `key` is a declared pair; a registry failure as the error.
    io::InterchangeResult<bool> is_declared(std::string_view key);

    registry::UnitIdRegistry pairs_;  // encoded pairs; the value is the next "#n" of a taken one
    // Declared pairs; the value is the next "#n" of one a derived context meets.
    registry::UnitIdRegistry declared_;
    bool any_declared_ = false;
    hash::SipKeys long_keys_;         // of the hash of long pairs
    std::string key_;                 // the pair being looked up
    std::string numbered_;            // a numbered context's pair
};

}  // namespace zarno::po
