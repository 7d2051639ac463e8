#pragma once
// XLIFF 1.2 and TMX 1.4 back to PO: the units stream through the
// interchange reader, the PO carriage of each is read from its raw
// fragment, consecutive units of one entry are regrouped (plural forms,
// flags, comments, references, previous lines, unit-id tokens) and every
// entry is written as soon as the next one begins. Files that carry no PO
// data give one plain entry per unit; units whose identifiers end in "[N]"
// become one plural entry only when PO carries them whole. The catalogue
// holds the translations of one locale, and no two of its entries share
// (msgctxt, msgid). Only one batch of units, one pending entry and the
// units of one such family are held, and the pairs written in a registry
// that continues on disk.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "interchange/interchange_reader.hpp"
#include "interchange/interchange_selectors.hpp"
#include "interchange/interchange_unit.hpp"
#include "io/byte_output.hpp"
#include "io/interchange_error.hpp"
#include "io/output_bound.hpp"
#include "model/reader_header.hpp"
#include "po/po_header.hpp"

namespace zarno::convert {

// The one locale of the catalogue a conversion writes: a PO file holds the
// translations of one language.
struct PoTargetLocale {
    std::optional<std::string> locale;  // normalised; unknown until a target locale is met
    bool given = false;                 // the caller named it
};

// The unit's own target (its locale unknown, or the requested one); else,
// with a locale known, the text of the first per-locale target of that
// locale (compared normalised) or of none, and none when no target matches,
// except that, the locale not given, a unit translated only into another
// locale fails with "translation unit {} has no target in {} but one in {};
// select a target locale for PO export"; without a locale, the only
// target, none without targets, and "translation unit {} has multiple
// targets; select a target locale for PO export" with more.
io::InterchangeResult<std::optional<std::string_view>> select_po_target_text(
    const interchange::InterchangeUnit& unit, const PoTargetLocale& locale);

// The input opened and its header read, before any output exists.
struct PoConversionInput {
    std::unique_ptr<interchange::InterchangeReader> reader;
    po::PoHeader header;  // pairs from the metadata, lists from the header props
    // The header entry and every entry are charged against the input read
    // so far once written: "PO file: output exceeds 100 times the input".
    io::OutputBound output_bound{};
};

// Opens the input (comment validation off), refuses a target that is the
// opened source itself ("target_path names the same file as source_path"),
// reads the XLIFF header props and decodes the PO metadata and header
// lists. Creates nothing.
io::InterchangeResult<PoConversionInput> open_po_conversion(
    std::string_view source_path, std::string_view target_path, interchange::InterchangeFormat format,
    std::optional<std::string> source_language, std::optional<std::string> target_language,
    interchange::InterchangeMode mode);

// The unit loop into `out`, which it finishes (flush and close) on success.
// After any failure that is not the output's own, what the buffer holds is
// handed on once and the output closed, so the file ends with the header
// and the entries completed before the failure. Returns the entries written.
io::InterchangeResult<std::uint64_t> write_po_conversion(PoConversionInput input, io::BufferedOutput& out);

// The whole conversion: opening, then the target created or truncated,
// then the unit loop. Returns the number of PO entries written, the header
// entry not counted.
io::InterchangeResult<std::uint64_t> convert_interchange_to_po(
    std::string_view source_path, std::string_view target_path, interchange::InterchangeFormat format,
    std::optional<std::string> source_language, std::optional<std::string> target_language,
    interchange::InterchangeMode mode);

}  // namespace zarno::convert
