#pragma once
// The (msgctxt, msgid) pairs of the entries a PO output has written so far.
// gettext refuses a catalogue that defines one pair twice ("duplicate
// message definition"), yet units of other formats often share a source:
// two keys of a resource holding the same text, two trans-units of one
// source, interchange files from tools that drop the PO context. A later
// entry whose pair is taken gets a context made from its unit identifier;
// the first keeps what it has, so a catalogue without equal pairs is
// written as it always was. The pairs live in a unit-ID registry, which
// continues in temporary files for large outputs.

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

    // Takes note of the entry's pair. When it was taken already, the entry's
    // msgctxt becomes derived_po_context(unit_id), with "#2", "#3", ...
    // after it while that pair is taken too, and the result is true: the
    // caller then makes sure the entry carries the unit-id token of
    // unit_id, so that reading it back gives the same identifier. Fails
    // only with the registry's I/O error.
    io::InterchangeResult<bool> admit(PoEntry& entry, std::string_view unit_id);

private:
    // The registry's text for a pair: the pair itself while it is short, a
    // 128-bit keyed hash of it once long, so that a msgid or msgctxt of
    // megabytes is neither copied again nor held twice.
    void encode_pair(std::string& key, const std::optional<std::string>& msgctxt, std::string_view msgid) const;

    registry::UnitIdRegistry pairs_;  // encoded pairs; the value is the next "#n" of a taken one
    hash::SipKeys long_keys_;         // of the hash of long pairs
    std::string key_;                 // the pair being looked up
    std::string numbered_;            // a numbered context's pair
};

}  // namespace zarno::po
