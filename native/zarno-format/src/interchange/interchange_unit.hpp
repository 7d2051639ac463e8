#pragma once
// One translation unit as the interchange reader yields it and the
// interchange writers take it: the plain facts (identifier, texts, status
// word, metadata) and, for a unit that carries more than these, the raw XML
// fragment and the assembled unit data. Batches of them are capped by an
// estimate of the memory they hold.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "interchange/unit_metadata.hpp"
#include "io/interchange_error.hpp"
#include "model/reader_header.hpp"
#include "model/shared_text.hpp"
#include "model/unit_model.hpp"

namespace zarno::interchange {

// One per-locale target text.
struct InterchangeTarget {
    std::string locale;
    std::string text;

    bool operator==(const InterchangeTarget&) const = default;
};

struct InterchangeUnit {
    std::string unit_id;  // unique within the reader
    std::string source;   // character data of the source with markup removed
    std::vector<InterchangeTarget> targets;  // in document order
    std::string status = "unknown";          // a status word
    std::optional<std::string> target;       // when the target is not placed in targets
    // The locale the target was read with, normalised, when it is known
    // apart from the document's (a TMX variant chosen for the requested
    // language, which it answers without being it, say).
    std::optional<std::string> target_locale;
    // "<zarno-fragment {namespace declarations}>{unit element}</zarno-fragment>",
    // UTF-8; only with semantic data while fragment capture is on.
    std::optional<std::string> raw;
    UnitMetadata metadata;            // string facts by key; unordered
    std::unique_ptr<UnitData> data;   // the assembled unit, with semantic data (held apart: units move often)
    // Places in `data` whose long texts other units share (the serialised
    // header of the file around them, say): `data` holds empty strings
    // there. fill_shared_texts makes the data whole.
    SharedTexts shared_texts;
    bool has_semantic_data = false;   // carries more than the plain fields
    bool ignorable = false;           // an XLIFF 2 ignorable: text between segments, no message
    // TMX: no variant is the source (in any spelling, nor one that answers
    // it): the source is empty for want of one, not as read.
    bool source_unread = false;

    bool operator==(const InterchangeUnit& other) const;
};

// Saturating estimate of the memory a unit holds: its record, the allocated
// sizes of its strings, one pair record per target slot and one entry record
// per metadata slot, and the assembled data.
std::uint64_t interchange_unit_size(const InterchangeUnit& unit) noexcept;

// A batch ends once its estimated units reach 16 MiB: the unit that brings
// the total to 16 MiB or more stays in the batch and ends it, unless the
// batch holds units already and the total passes 16 MiB with it, in which
// case it is held back for the next batch. A unit that alone passes 16 MiB
// makes a batch of its own.
enum class BatchAdmission : std::uint8_t {
    Append,        // append; the batch goes on
    AppendAndEnd,  // append; the batch is full
    HoldBack,      // keep the unit for the next batch; the batch is full
};
BatchAdmission admit_to_batch(std::uint64_t& total, std::uint64_t unit_size, std::size_t collected) noexcept;

// What one read of the engine gives.
struct UnitBatch {
    std::vector<InterchangeUnit> units;     // in document order
    std::optional<io::InterchangeError> error;  // met after the units
    bool exhausted = false;                 // the input is done and nothing is left to deliver
};

}  // namespace zarno::interchange
