#pragma once
// The header of a PO file being written: built from the document
// extensions (the pairs of "po_metadata_json" and the header's comment,
// flag and previous lines), with the fields every file written here
// states, and a header that travelled as a unit folded back into them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hash/text_key_map.hpp"
#include "io/interchange_error.hpp"
#include "model/reader_header.hpp"
#include "model/unit_model.hpp"
#include "po/po_header.hpp"

namespace zarno::po {

// Gives the first pair with `key` the new value where it stands; appends
// the pair when there is none.
void upsert_pair(std::vector<HeaderField>& pairs, std::string_view key, std::string_view value);

// upsert_pair for many pairs: the first position of each key is kept in a
// keyed table, so that a header of many fields stays linear. Pairs are only
// ever appended or changed in place; the table catches up with pairs
// appended by others before each lookup.
class HeaderPairIndex {
public:
    void upsert(std::vector<HeaderField>& pairs, std::string_view key, std::string_view value);

private:
    hash::TextKeyMap<std::string, std::size_t> positions_;
    std::size_t indexed_ = 0;  // pairs before this position are in the table
};

// Content-Type UTF-8 and Content-Transfer-Encoding 8bit (whatever the
// metadata said: the output is always UTF-8), then Language when a target
// locale is given, unless the Language already there names that locale in
// another spelling (locale_tags_equal), which it keeps.
void set_standard_po_headers(std::vector<HeaderField>& header_fields, const std::optional<std::string>& target_locale);

// The value of `key` (else `alternate_key`) split at every LF, all else
// kept: a CR stays, a final LF gives a final empty line, the empty value
// one empty line. No line when neither key is present.
std::vector<std::string> extension_value_lines(const ExtensionMap& extensions, std::string_view key,
                                               std::string_view alternate_key);

// The header entry to write: the pairs of "po_metadata_json" (else
// "property.x_po_metadata_json") with the standard fields, and the header's
// comments, flags and previous lines. A metadata value that is no JSON
// object of strings fails with "invalid po_metadata_json extension: {}".
io::InterchangeResult<PoHeader> po_header_from_extensions(const ExtensionMap& extensions,
                                                          const std::optional<std::string>& target_locale);

// A unit that carries the PO header: an extension "xliff_restype" with the
// value "x-gettext-domain-header".
bool is_po_header_unit(const ExtensionList& extensions);

// Folds a header unit into the document extensions: the "Key: Value" lines
// of its target (else its source) replace "po_metadata_json" when there is
// at least one; its comments are appended to the header comment lists.
// Fails only when the pairs cannot be encoded, before anything changes.
io::InterchangeResult<void> header_unit_to_extensions(ExtensionMap& extensions, const UnitData& unit);

}  // namespace zarno::po
