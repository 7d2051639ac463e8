#pragma once
// XLIFF 1.2 and TMX 1.4 back to PO: the units stream through the
// interchange reader, the PO carriage of each is read from its raw
// fragment, consecutive units of one entry are regrouped (plural forms,
// flags, comments, references, previous lines, unit-id tokens) and every
// entry is written as soon as the next one begins. Files that carry no PO
// data give one plain entry per unit; units whose identifiers end in "[N]"
// become one plural entry only when PO carries them whole. The catalogue
// holds the translations of one locale (TranslationPlan: the file is read
// once before it is written), and no two of its entries share (msgctxt,
// msgid): a unit keeps the pair it declares, wherever it stands. Only one
// batch of units, one pending entry and the units of one such family are
// held, and the pairs declared and written in registries that continue on
// disk.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "convert/conversion_source.hpp"
#include "convert/translation_plan.hpp"
#include "interchange/interchange_reader.hpp"
#include "interchange/interchange_selectors.hpp"
#include "interchange/interchange_unit.hpp"
#include "io/byte_output.hpp"
#include "io/interchange_error.hpp"
#include "io/output_bound.hpp"
#include "model/reader_header.hpp"
#include "po/po_entry_keys.hpp"
#include "po/po_header.hpp"

namespace zarno::convert {

// The input planned, opened and its header read, before any output exists.
struct PoConversionInput {
    std::unique_ptr<interchange::InterchangeReader> reader;
    po::PoHeader header;  // pairs from the metadata, lists from the header props
    TranslationPlan plan;  // the catalogue's locale and each unit's translation
    // The header entry and every entry are charged against the input read
    // so far once written: "PO file: output exceeds 100 times the input".
    io::OutputBound output_bound{};
    // The (msgctxt, msgid) pairs the file's units declare (x-po-msgctxt,
    // x-po-msgid), noted while the plan reads the file: each is held for
    // the first unit that declares it, wherever it stands.
    po::WrittenPoKeys written_keys{};
    // The source, checked for a change once the writing reading, the last,
    // has read it.
    std::optional<OpenedSource> source{};
};

// Reads the input once for the plan (TranslationPlan: its errors, among
// them a file whose translations are all in other languages than the one
// requested) and the pairs its units declare, then opens it for writing
// (comment validation off), reads the XLIFF header props and decodes the PO
// metadata and header lists: every reading from the one open `source`.
// Creates nothing.
io::InterchangeResult<PoConversionInput> open_po_conversion(
    ConversionSource& source, interchange::InterchangeFormat format, std::optional<std::string> source_language,
    std::optional<std::string> target_language, interchange::InterchangeMode mode);

// The same, the source opened from `source_path`; a target that is the
// opened source itself is refused ("target_path names the same file as
// source_path").
io::InterchangeResult<PoConversionInput> open_po_conversion(
    std::string_view source_path, std::string_view target_path, interchange::InterchangeFormat format,
    std::optional<std::string> source_language, std::optional<std::string> target_language,
    interchange::InterchangeMode mode);

// The unit loop into `out`, which it finishes (flush and close) on success.
// After any failure that is not the output's own, what the buffer holds is
// handed on once and the output closed, so the file ends with the header
// and the entries completed before the failure (a source that changed
// while it was read fails once the reading ends, before the last entry is
// written). Returns the entries written.
io::InterchangeResult<std::uint64_t> write_po_conversion(PoConversionInput input, io::BufferedOutput& out);

// The whole conversion: opening, then the target created or truncated,
// then the unit loop. Returns the number of PO entries written, the header
// entry not counted.
io::InterchangeResult<std::uint64_t> convert_interchange_to_po(
    ConversionSource& source, std::string_view target_path, interchange::InterchangeFormat format,
    std::optional<std::string> source_language, std::optional<std::string> target_language,
    interchange::InterchangeMode mode);

io::InterchangeResult<std::uint64_t> convert_interchange_to_po(
    std::string_view source_path, std::string_view target_path, interchange::InterchangeFormat format,
    std::optional<std::string> source_language, std::optional<std::string> target_language,
    interchange::InterchangeMode mode);

}  // namespace zarno::convert
