#pragma once
// Finds a repeated key in any keyed list of a unit before anything of the
// unit is written, so the writer never emits what the reader would refuse.
// Each list is checked with a fresh unit-ID registry, so even a very long
// list keeps memory bounded.

#include <string_view>

#include "model/unit_model.hpp"
#include "writer/line_writer.hpp"

namespace zarno::writer {

// Walks the unit's lists in a fixed order and reports the first repeated
// key with the path of its list, built from `base` (for example
// `unit "u1".targets["fr"].comments[1].origin.extensions`). A registry
// failure is the I/O variant.
WriteResult validate_unit_keys(const UnitData& unit, std::string_view base);

// Whether any keyed list of the unit holds two keys or more: otherwise
// validate_unit_keys has nothing to find and cannot fail.
bool may_repeat_keys(const UnitData& unit) noexcept;

// The check over the keys of the pairs, in list order; `label` is the path
// reported.
WriteResult find_duplicate_extension_key(const ExtensionList& list, std::string_view label);

}  // namespace zarno::writer
