#pragma once
// An interchange unit as the data views and materialisation hand it on: a
// keyed unit whose data is the assembled data (with the unit's metadata
// merged into its extensions) or, for a plain unit, data built from the
// plain fields.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "interchange/interchange_reader.hpp"
#include "interchange/interchange_selectors.hpp"
#include "interchange/interchange_unit.hpp"
#include "model/reader_header.hpp"
#include "model/shared_text.hpp"
#include "model/unit_model.hpp"
#include "placeholder/placeholder_error.hpp"
#include "placeholder/placeholder_options.hpp"

namespace zarno::interchange {

// The metadata key prefix of an XLIFF 2 unit's notes, numbered from 0: the
// reader records them on every segment for the tuples, and the keyed unit
// drops them.
inline constexpr std::string_view kUnitNotePrefix = "__zarno_native_xliff_unit_note.";

// The keyed unit and the places in its data that hold texts other units
// share (see InterchangeUnit::shared_texts): the data holds empty strings
// there. Hand both to the bridge, or fill the places to get the data whole.
struct SharedKeyedUnit {
    KeyedUnit keyed;
    SharedTexts shared;
};

// Consumes the unit. Its metadata gains "unit_id" (unless present) and the
// domain (when given and not empty) and loses the XLIFF 2 unit notes kept
// for the tuples. Assembled data takes every metadata entry into its
// extensions (replacing the value of the first extension with the same
// key, else appended in the map's order) and the plural those extensions
// give, if any. Plain data gets source, target, the status word's status,
// the plural of the metadata, the metadata as extensions, and one target
// entry per locale: normalised locale, the text (for TMX absent when empty)
// and the status (for TMX unknown, for XLIFF the unit's). With
// `requested_target`, a target read under a locale of its own that is not
// the requested one (a TMX variant that answers the request without being
// it) is also one of the targets under that locale, so that a document of
// the requested language keeps every translation's label. Cannot fail.
SharedKeyedUnit interchange_unit_to_keyed_unit(InterchangeUnit unit, InterchangeFormat format,
                                               std::optional<std::string_view> domain,
                                               std::optional<std::string_view> requested_target = std::nullopt);

// Keyed units of a batch with placeholders projected, in document order, up
// to the first unit whose projection fails; its failure comes with them.
struct ProjectedUnits {
    std::vector<SharedKeyedUnit> units;
    std::optional<placeholder::PlaceholderError> failure;
};
ProjectedUnits project_keyed_units(std::vector<InterchangeUnit> batch, InterchangeFormat format,
                                   std::optional<std::string_view> domain,
                                   const placeholder::ProjectionOptions& projection,
                                   std::optional<std::string_view> requested_target = std::nullopt);

// The units of one call of a streaming view, taken from the engine one at
// a time and each keyed and projected at once: up to `n` of them, ending
// once their estimate after projection (keyed_unit_batch_size) reaches the
// batch mark, the unit that reaches it included, as every streaming
// reader's batch ends. Projection can make a unit many times larger than
// the engine's estimate of it (a tag for each placeholder), so the mark is
// applied to what the call hands on. The reading also ends at the end of
// the input, at a reading error and at the first unit whose projection
// fails; units after the last one taken stay in the engine.
struct ProjectedBatch {
    std::vector<SharedKeyedUnit> units;
    std::optional<io::InterchangeError> error;  // a reading error met after the units
    std::optional<placeholder::PlaceholderError> failure;  // the projection failure after the units
    bool exhausted = false;  // nothing is left to read (not set after an error or a failure)
};
ProjectedBatch read_projected_units(InterchangeReader& reader, std::size_t n, InterchangeFormat format,
                                    std::optional<std::string_view> domain,
                                    const placeholder::ProjectionOptions& projection);

// The header of a document made from a reader's header: the source locale
// empty when absent, format version "0.1", the extensions in the map's
// order; the version read from the root is not carried.
DocumentHeader interchange_document_header(ReaderHeader header);

}  // namespace zarno::interchange
