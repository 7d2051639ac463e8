#pragma once
// A PO document carried in XLIFF 1.2 or TMX 1.4: the header and every
// entry as interchange units, with x-po-* properties for what the two
// formats have no place for, so that the PO file can be rebuilt from the
// carrier. The XML is written by hand, straight into the 64 KiB buffered
// output: the declaration, then elements with nothing between them, never
// self-closing, attributes in a fixed order, one LF after the last end tag.
//
// Two callers: write_po_interchange_file (a host document exported as a
// carrier) and the conversion of a PO file into XLIFF or TMX, which writes
// the declaration, one header, then per entry check_po_entry_xml and the
// units, then the end of the carrier itself.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interchange/interchange_selectors.hpp"
#include "interchange/xml_char_checks.hpp"
#include "io/byte_output.hpp"
#include "io/interchange_error.hpp"
#include "io/output_bound.hpp"
#include "model/reader_header.hpp"
#include "po/po_entry.hpp"
#include "po/po_header.hpp"
#include "po/po_mode.hpp"
#include "po/po_units_to_entries.hpp"

namespace zarno::po {

class PoEntryName;

inline constexpr std::string_view kPoXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// One entry may write at most this much XML. Every unit of a plural entry
// repeats the entry's texts (and in TMX its comments), so a 16 MiB entry
// with many forms could otherwise write terabytes.
inline constexpr std::uint64_t kPoInterchangeEntryLimit = 268'435'456;

// What an XLIFF reader may retain of one plural family (a group of
// restype "x-gettext-plurals"): past it every XLIFF read refuses the file.
inline constexpr std::uint64_t kXliffPluralFamilyLimit = 64ULL * 1024 * 1024;

// ---- character checks ---------------------------------------------------------
// Each text is tested with interchange::check_xml_text. A text of an entry
// or a header pair is refused with the entry or the pair named first (the
// export names an entry by its unit instead): 'PO entry "{msgid}": PO msgid
// contains U+0007, which is not permitted in XML 1.0', 'PO header field
// "{key}": PO metadata value contains ...' (the msgid and the key in short
// quoted form). The other header texts end as `tail` says:
// kShortXmlTextTail ("PO header comment contains U+0001") for the export,
// kNotPermittedXmlTextTail for the conversion from PO.

// msgid "PO msgid", msgid_plural "PO msgid_plural", msgstr "PO msgstr",
// msgctxt "PO msgctxt"; then "PO entry field" for each form by index, each
// flag, extracted comment, translator comment and previous line; then each
// reference's path "PO reference path" and line "PO reference line".
io::InterchangeResult<void> check_po_entry_xml(const PoEntry& entry);
// The same, named as the entry's other refusals are: 'unit "{id}": PO msgid
// contains U+0007, which is not permitted in XML 1.0'; the text of a form
// from msgstr[1] on by the unit that holds it, keyed `family` and "[i]".
io::InterchangeResult<void> check_po_entry_xml(const PoEntry& entry, const PoEntryName& name,
                                               std::string_view family);

// Everything of a header that reaches the carrier: each pair's key "PO
// metadata key" and value "PO metadata value"; every item of the four
// comment lists "PO header comment"; the source and target locale when
// present ("PO source locale", "PO target locale"); the source name when
// given ("PO source name"; XLIFF only, TMX writes none).
io::InterchangeResult<void> check_po_header_xml(const PoHeader& header, const ReaderHeader& locales,
                                                std::optional<std::string_view> source_name,
                                                std::string_view tail = interchange::kShortXmlTextTail);

// The bytes that the entry's units take in the carrier, as the unit
// writers below write them; counting stops once past
// kPoInterchangeEntryLimit. Fails where the units cannot be written: a
// translation bound for TMX while `locales` has no target locale ("TMX
// export requires a locale for the selected target").
io::InterchangeResult<std::uint64_t> measure_po_entry_units(const PoEntry& entry, std::uint64_t entry_number,
                                                            interchange::InterchangeFormat format, PoMode mode,
                                                            const ReaderHeader& locales);

// The error of the measure, or "PO entry expands to more than 268435456
// bytes of interchange XML" when the units would pass the limit, or
// kXliffPluralFamilyText when an XLIFF plural entry's units would make a
// family that XLIFF readers refuse; else the bytes the units take. Given
// `named` (the entry's name as a message starts with it), the family's
// refusal comes first and begins with it.
io::InterchangeResult<std::uint64_t> check_po_entry_units(const PoEntry& entry, std::uint64_t entry_number,
                                                 interchange::InterchangeFormat format, PoMode mode,
                                                 const ReaderHeader& locales,
                                                 std::optional<std::string_view> named = std::nullopt);

inline constexpr std::string_view kXliffPluralFamilyText =
    "PO entry makes an XLIFF plural family that exceeds the 64 MiB retained-data limit of XLIFF readers";

// ---- what the way back to PO can write ------------------------------------------
// A carrier holds only what its way back to PO writes as meant. Both callers
// check each entry before any of its units is written, the export before
// the file exists.

// The entry as the way back rebuilds it from the carrier (without the
// translations a mode other than gettext leaves out) through
// check_written_po_entry, with `nplurals` of the header the way back writes;
// its comment, flag, reference and previous lines against the PO line
// limit; then the PO reader's bound on the entry's units as reading the
// carrier back counts them. A refusal names the entry by `name`: its unit
// for the export, its place in the PO file for the conversion.
// `entry_number` is the number reading gives the entry.
io::InterchangeResult<void> check_carried_po_entry(const PoEntry& entry, PoMode mode,
                                                   std::optional<std::uint32_t> nplurals, std::uint64_t entry_number,
                                                   const PoEntryName& name);

// The header the way back writes from a carrier of `header`: the pairs the
// metadata carries (each key once, with its first value; their order aside),
// the standard fields with `target_locale` as Language, and the four
// comment lists.
PoHeader carried_po_header(const PoHeader& header, const std::optional<std::string>& target_locale);

// The locales a carrier writes in its language attributes, each as its
// language tag (interchange::written_language_tag), absent where absent; the
// refusal of the first that forms no tag. The writers below take `locales`
// in this form: they write them as they are given.
io::InterchangeResult<ReaderHeader> carrier_locales(const ReaderHeader& locales);

// ---- carrier writers ----------------------------------------------------------
// Output failures are I/O errors. The unit writers run check_po_entry_units
// before they write anything of the entry, then charge its size to the
// output's bound when given one (its refusal leaves the entry unwritten).

// From the xliff start tag to the body start tag. `source_name` is the
// "original" attribute; bytes that are not UTF-8 become U+FFFD. The header
// pairs travel as one JSON object ("cannot encode PO metadata: {}").
io::InterchangeResult<void> write_po_xliff_header(io::BufferedOutput& out, std::string_view source_name,
                                                  const PoHeader& header, const ReaderHeader& locales);

// One trans-unit per plural index (a group of restype "x-gettext-plurals"
// around those of a plural entry); returns their number. A trans-unit one of
// whose texts other tools would trim or collapse under XML's default
// whitespace handling declares xml:space="preserve".
// `named` as for check_po_entry_units.
io::InterchangeResult<std::uint64_t> write_po_xliff_units(io::BufferedOutput& out, const PoEntry& entry,
                                                          std::uint64_t entry_number, PoMode mode,
                                                          const io::OutputCharge* charge = nullptr,
                                                          std::optional<std::string_view> named = std::nullopt);

// From the tmx start tag to the body start tag.
io::InterchangeResult<void> write_po_tmx_header(io::BufferedOutput& out, const PoHeader& header,
                                                const ReaderHeader& locales);

// One tu per plural index; returns their number. A translation without a
// target locale in `locales` is refused, not dropped.
io::InterchangeResult<std::uint64_t> write_po_tmx_units(io::BufferedOutput& out, const PoEntry& entry,
                                                        std::uint64_t entry_number, const ReaderHeader& locales,
                                                        PoMode mode, const io::OutputCharge* charge = nullptr);

// The declaration, before the header.
io::InterchangeResult<void> write_po_xml_declaration(io::BufferedOutput& out);

// The end tags after the last entry and the final LF.
io::InterchangeResult<void> write_po_carrier_end(io::BufferedOutput& out,
                                                 interchange::InterchangeFormat format);

// ---- a document written as a carrier ------------------------------------------

struct PoExportRequest {
    std::vector<PoEntryUnit> units;  // document order, each cut down as it was read (after a feed's)
    std::string source_locale;       // empty: "und"
    std::string target_path;
    std::optional<std::string> target_locale;
    ExtensionMap extensions;
    interchange::InterchangeFormat format = interchange::InterchangeFormat::Xliff;
    PoMode mode = PoMode::Gettext;
    // What the carrier is measured against (io::OutputBound): the text the
    // document holds, a text counted for every reference to it.
    std::uint64_t input_text = 0;
};

// Builds the header and the entries and checks all of them, their units'
// size against the bound included ("XLIFF file: output exceeds 100 times
// the input", or "TMX file: ..."), and only then creates the target path
// and writes the carrier, charging it as it goes. The header and every
// entry, as the way back to PO rebuilds it from the carrier (without the
// translations a mode other than gettext leaves out), pass the checks of a
// PO file (check_written_po_header, check_written_po_entry and the
// builder's for PoEntryOutput::PoFile), naming the document's key: the
// carrier holds only what the way back can write. Returns the number of
// units written (trans-unit or tu elements). The units given to `fed` as
// the document was read come before the request's; the feed's refusal
// after the header's parsing.
io::InterchangeResult<std::uint64_t> write_po_interchange_file(PoExportRequest request, PoEntryFeed& fed);
io::InterchangeResult<std::uint64_t> write_po_interchange_file(PoExportRequest request);

}  // namespace zarno::po
