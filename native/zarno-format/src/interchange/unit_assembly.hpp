#pragma once
// The unit data of a unit with semantic data, assembled from its retained
// element and the elements around it.

#include <optional>
#include <span>
#include <string_view>

#include "interchange/interchange_error.hpp"
#include "interchange/interchange_selectors.hpp"
#include "interchange/retained_element.hpp"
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
};

// The assembled unit; nothing while assembly is not part of the reader, so
// that units carry only their plain fields. Its error drops the unit.
InterchangeResult<std::optional<UnitData>> assemble_unit_data(const UnitAssemblyInput& input);

}  // namespace zarno::interchange
