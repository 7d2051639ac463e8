#pragma once
// The unit data of a unit with semantic data, assembled from its retained
// element and the elements around it: texts with their inline markup,
// per-locale targets, the status, comments, neighbouring units, and
// extension entries for everything else the file said about the unit
// (attributes of the file, group and unit elements around it, XLIFF 2
// original data, notes, modules the reader does not know, TMX properties).

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "interchange/ancestor_plan.hpp"
#include "interchange/ancestor_texts.hpp"
#include "interchange/extension_writer.hpp"
#include "interchange/interchange_selectors.hpp"
#include "interchange/retained_element.hpp"
#include "io/interchange_error.hpp"
#include "model/shared_text.hpp"
#include "model/unit_model.hpp"

namespace zarno::interchange {

// What unit completion hands over: the open elements around the unit,
// outermost first, the unit element with its subtree, the format, the source
// locale (possibly empty), the target locale (for TMX the requested one, for
// XLIFF the file's) and the reading mode.
struct UnitAssemblyInput {
    std::span<const RetainedElement> ancestors;
    RetainedElement unit_element;
    InterchangeFormat format;
    std::string_view source_locale;
    std::optional<std::string_view> target_locale;
    InterchangeMode mode;
    // The reader's texts of the ancestors, and the serial of each ancestor:
    // the texts of what the ancestors keep are then made once and long ones
    // shared between units. Without them everything is made for this unit.
    AncestorTexts* ancestor_texts = nullptr;
    std::span<const std::uint64_t> ancestor_serials;
    // The namespace declarations of the ancestors, kept by the reader:
    // assembly adds the unit's own and takes them out again. Without it the
    // declarations are collected from the ancestors.
    NamespaceScope* scope = nullptr;
    // The plans of the ancestors, entered by the reader for this unit.
    // Without them assembly makes its own.
    const AncestorPlans* plans = nullptr;
    // What the reader charged for the unit element and everything under it
    // (0: not known). With the reader's scope and plans it bounds what the
    // unit can cost, so that the budget check rarely walks the unit.
    std::uint64_t unit_retained_size = 0;
    // TMX without a target locale: the target language the caller chooses
    // among the variants itself, whose variants are no source candidates
    // (with a target locale, its own are not).
    std::optional<std::string_view> not_source_locale;
};

// The data, and the places in it that hold shared texts (empty without
// ancestor texts).
struct AssembledUnit {
    UnitData data;
    SharedTexts shared;
    // Bytes of the ancestors' data that its tags hold copies of: the
    // original data of each reference, the ancestors' namespace names that
    // each code's attribute_data repeats.
    std::uint64_t ancestor_copies = 0;
};

// The only error is "XML expanded semantic data exceeds 64 MiB": every
// serialisation of an element and every inline-content parse is charged to
// one 64 MiB allowance per unit, and the charge that does not fit fails the
// unit. Missing pieces give defaults.
io::InterchangeResult<AssembledUnit> assemble_unit_data(const UnitAssemblyInput& input);

// What assembly charges to the unit's allowance, without assembling: its
// error exactly when assembly would fail, for readings that return no unit
// data.
io::InterchangeResult<void> check_unit_data_budget(const UnitAssemblyInput& input);

// For each attribute but namespace declarations, in document order, sets
// "{prefix}.{qualified name}" to the value. Long values of elements that an
// origin with texts keeps are shared.
void record_prefixed_attributes(const RetainedElement& element, std::string_view prefix, ExtensionWriter& extensions,
                                const TextOrigin& origin = {});

// The status word an attribute "{p}:status" gives when "xmlns:{p}" is bound
// to "urn:zarno:provenance:1" in the scope or on the element itself: the
// first such attribute's value, unmapped.
std::optional<std::string_view> provenance_status(const RetainedElement& element, const NamespaceScope& scope);

// The gettext post-pass over a finished unit: the plural rebuilt from
// "gettext_index" and "po_msgid_plural" (replacing any), a "fuzzy" piece of
// "flags" makes the unit a draft, and "po_msgctxt" becomes the context key
// of every extracted comment. For a repeated key the last entry counts.
void derive_po_extensions(UnitData& unit);

}  // namespace zarno::interchange
