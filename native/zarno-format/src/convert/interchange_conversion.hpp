#pragma once
// File-to-file conversion between PO, XLIFF and TMX without host objects.
// The pair of formats picks a leg: PO to PO does nothing; PO to XLIFF or TMX
// carries the PO entries; XLIFF or TMX to PO reads the carriage back; XLIFF
// or TMX to XLIFF or TMX copies the file whole when it may, else rewrites it
// unit by unit through the reader engine and the writers. Units stream in
// batches; nothing here touches Python.
//
// Every leg creates or truncates its output while the input is still to be
// read, so each one refuses a target that is its opened source. Every leg
// opens its source once (ConversionSource): one that reads it more than
// once needs a regular file, and each checks it once more after its last
// reading. An error or a refusal met after the output exists leaves the
// output as far as it was written, without its closing tags.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "convert/conversion_source.hpp"
#include "interchange/interchange_selectors.hpp"
#include "io/interchange_error.hpp"
#include "po/po_mode.hpp"

namespace zarno::convert {

enum class ConversionLeg : std::uint8_t {
    Nothing,           // PO to PO: no file is touched, the result is None
    PoToInterchange,   // PO entries as XLIFF or TMX units
    InterchangeToPo,   // XLIFF or TMX read back into a PO file
    Interchange,       // XLIFF or TMX to XLIFF or TMX
};

// The leg and its checked selectors. The formats of a PO side and the mode
// that does not apply keep their defaults.
struct ConversionPlan {
    ConversionLeg leg = ConversionLeg::Nothing;
    interchange::InterchangeFormat input_format = interchange::InterchangeFormat::Xliff;
    interchange::InterchangeFormat output_format = interchange::InterchangeFormat::Xliff;
    interchange::InterchangeMode mode = interchange::InterchangeMode::Full;  // the interchange reading mode
    po::PoMode po_mode = po::PoMode::Auto;                                   // the PO reading mode (PO to XLIFF or TMX)
};

// The format and mode texts checked in the order that decides which refusal
// a caller sees: from "po", the output format and then the PO mode (so the
// default "full" is refused); to "po", the input format and then the mode;
// otherwise input format, output format, mode. "po" to "po" is accepted
// without looking at the mode.
io::InterchangeResult<ConversionPlan> plan_conversion(std::string_view input_format, std::string_view output_format,
                                                      std::string_view mode);

struct ConversionRequest {
    std::string_view source_path;
    std::string_view target_path;
    std::optional<std::string> source_language;
    std::optional<std::string> target_language;
    bool copy_if_same = false;
};

// Runs the planned leg: a count of units, or nothing (None) when the leg
// does not convert this input. The count of the PO writer leg is that of
// the PO entries written.
io::InterchangeResult<std::optional<std::uint64_t>> convert_interchange_file(const ConversionPlan& plan,
                                                                             ConversionRequest request);

// PO entries as XLIFF or TMX units, one per plural index: every header
// check before the output exists, every entry checked before it is written.
io::InterchangeResult<std::uint64_t> convert_po_to_interchange(const ConversionPlan& plan, ConversionRequest request);

// The interchange leg alone: the copy shortcut when `copy_if_same`, equal
// formats and mode full allow it, otherwise the rewrite. Given a target
// language, the rewrite first reads the input once, and refuses one whose
// translations are all in other languages (TranslationPlan's message)
// before the output exists.
io::InterchangeResult<std::optional<std::uint64_t>> convert_between_interchange(const ConversionPlan& plan,
                                                                                ConversionRequest request);
// The same over a source already open: every reading and the copy take it.
io::InterchangeResult<std::optional<std::uint64_t>> convert_between_interchange(const ConversionPlan& plan,
                                                                                ConversionSource& source,
                                                                                const ConversionRequest& request);

}  // namespace zarno::convert
