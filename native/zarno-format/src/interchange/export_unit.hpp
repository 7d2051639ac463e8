#pragma once
// Host units on their way to the interchange writers: the gate that decides
// whether a unit can be written as TMX 1.4 or XLIFF 1.2 without losing
// anything, the conversion into an InterchangeUnit, the character checks of
// units and headers, and the writing of one batch of an export. Nothing
// here touches Python.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interchange/interchange_unit.hpp"
#include "interchange/interchange_writer.hpp"
#include "io/interchange_error.hpp"
#include "model/reader_header.hpp"
#include "model/unit_model.hpp"

namespace zarno::interchange {

// The unit as the writers take it, or nothing when it holds what they would
// lose: tags with codes (any tags in TMX), a plural, meta, comments,
// contexts in TMX (in XLIFF, target entries without a header target locale,
// or a translation in a target entry that does not stand for that locale),
// "property." extensions, or target entries carrying more than text and
// status (in XLIFF, tags of text parts that spell the entry's text say
// nothing more, as the unit's own do). Both inputs are consumed either way.
std::optional<InterchangeUnit> interchange_unit_from_data(std::string unit_id, UnitData data,
                                                          const ReaderHeader& header, bool xliff);

// Every text the writers would put out is XML 1.0 text: identifier, source,
// target, each pair's locale and text, status, each metadata key and value.
bool check_unit_xml_chars(const InterchangeUnit& unit) noexcept;

// The header values an export writes or may write are XML 1.0 text.
bool check_header_xml_chars(const ReaderHeader& header) noexcept;

// "input_format" is exactly "docx" or "pptx".
bool is_office_document(const ReaderHeader& header) noexcept;

// The first "data_type" extension of a unit, in list order.
const std::string* find_data_type_extension(const ExtensionList& extensions) noexcept;
// Its value, or "plaintext" without one.
std::string data_type_or_default(const std::string* entry);

// How one batch of an export went: `more` is false when a unit could not
// be represented or failed the character check; `count` units were written.
struct ExportBatchOutcome {
    std::size_t count = 0;
    bool more = true;
};

// Restores projected placeholders, converts, checks and writes each unit of
// the batch in order, stopping at the first unit that cannot be written.
// The batch is emptied. A restoration failure is a message with the
// placeholder engine's text; a writer error is returned as it is.
io::InterchangeResult<ExportBatchOutcome> export_unit_items(InterchangeWriter& writer, std::vector<KeyedUnit>& batch,
                                                            const ReaderHeader& header, bool xliff);

}  // namespace zarno::interchange
