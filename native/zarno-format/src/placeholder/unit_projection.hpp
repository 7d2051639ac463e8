#pragma once
// Projection of a whole unit, and the hook through which the unit readers
// project placeholders as they read. Each segment (source, unit target, each
// per-locale target) is projected on its own, with its own namespace and its
// own numbering from 1.

#include <expected>

#include "model/unit_model.hpp"
#include "placeholder/placeholder_error.hpp"
#include "placeholder/placeholder_options.hpp"

namespace zarno::placeholder {

// The source, and with project_targets the unit target and every per-locale
// target that has a text. A segment without markup whose projection finds
// nothing keeps its text and gets no parts. The unit is consumed; the first
// error (source, unit target, per-locale targets in list order) is returned.
std::expected<UnitData, PlaceholderError> project_unit_placeholders(UnitData unit, const ProjectionOptions& options);

// The readers' hook, once per unit, without the interpreter lock. Does
// nothing unless runtime or inline placeholders are asked for. A unit's
// "flags" extension (its gettext flags) rebuilds the options for that unit:
// the given syntaxes plus the flags, auto-detection on, default limits. The
// caller raises an error as ValueError with format_placeholder_error.
std::expected<UnitData, PlaceholderError> apply_placeholder_projection(UnitData unit,
                                                                      const ProjectionOptions& options);

// The options apply_placeholder_projection projects a unit under.
ProjectionOptions unit_projection_options(const UnitData& unit, const ProjectionOptions& options);

}  // namespace zarno::placeholder
