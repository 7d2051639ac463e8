#pragma once
// The PO carriage read back from interchange XML: the x-po-* contexts,
// props and notes of one unit's raw fragment, and the header props of an
// XLIFF file up to its first unit. Both readers accept more than the
// carriers write: any namespace prefix, any letter case and "-", "_" or " "
// between words in the type names, alternative names, any element order.
// Unknown elements and property types are skipped. Text inside a field is
// checked against the XML 1.0 character rule ("interchange PO field
// contains U+0001").

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hash/text_key_map.hpp"
#include "io/interchange_error.hpp"
#include "po/po_entry.hpp"
#include "xml/xml_source.hpp"

namespace zarno::po {

// One unit's PO fields; empty for a unit without a fragment.
struct PoFragmentFields {
    std::vector<std::string> flag_list;        // in the order read, duplicates included
    std::vector<PoReference> reference_list;   // likewise
    std::vector<std::string> previous_lines;
    std::vector<std::string> translator_comments;  // distinct
    std::vector<std::string> extracted_comments;   // distinct, none also a translator comment
    // A later occurrence replaces an earlier one.
    std::optional<std::string> msgid;
    std::optional<std::string> msgctxt;        // present and empty: an empty context
    std::optional<std::string> msgid_plural;
    std::optional<std::string> entry_index;    // as written
    std::optional<std::string> metadata_json;  // header pairs of a domain-header unit
    std::optional<std::string> unit_id;        // the identifier a unit-id token carries
    std::optional<std::uint32_t> plural_index;
    // The provenance status of an XLIFF unit as assembly finds it: a
    // "{p}:status" attribute, p bound to "urn:zarno:provenance:1", of the
    // unit element's first target child, else of the unit element; the
    // value as written.
    std::optional<std::string> provenance_status;
    bool is_domain_header = false;             // the unit element's restype is x-gettext-domain-header
};

// Unicode white space trimmed, ASCII letters lower-cased, then every "-"
// and space turned into "_": " X-PO-MsgId " gives "x_po_msgid". (The
// interchange reader's key of TMX header props does not trim.)
std::string normalize_property_key(std::string_view text);

// Parses a fragment ("<zarno-fragment ...>{unit}</zarno-fragment>") from
// memory. Character data is decoded everywhere, references resolved
// everywhere (a bad one fails even outside a field), text checked only
// inside a field. An element left open at the end is dropped.
io::InterchangeResult<PoFragmentFields> read_po_fragment_fields(std::string_view fragment);

// normalize_property_key of a header prop's type to its text.
using XliffHeaderProps = hash::TextKeyMap<std::string, std::string>;

// One prop's text is kept up to this much.
inline constexpr std::uint64_t kXliffHeaderPropLimit = 64ULL * 1024 * 1024;

// The props of an XLIFF file before its first unit element (trans-unit,
// segment or unit): the type from "prop-type", else "type". Only the keys
// that the conversion to PO reads are kept; other props are still decoded
// and checked.
io::InterchangeResult<XliffHeaderProps> read_po_xliff_header(std::unique_ptr<xml::ChunkSource> source);

}  // namespace zarno::po
