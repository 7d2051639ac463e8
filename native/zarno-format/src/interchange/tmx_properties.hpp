#pragma once
// TMX unit properties: what the attributes of a tu or tuv element and its
// prop and note children say about a unit, read into the unit's meta,
// status, comments, extensions and neighbouring contexts. Usage attributes
// become meta; x-po-* properties carry a PO entry's gettext data; note,
// comment and gettext comment properties become comments; x-key, x-system,
// x-project and creationid give every comment its context key and origin;
// x-previous-* and x-next-* properties give the neighbouring units; status
// properties compete by precedence; anything else is kept as
// "property.{type}".

#include "interchange/interchange_selectors.hpp"
#include "interchange/retained_element.hpp"
#include "model/unit_model.hpp"

namespace zarno::interchange {

// Reads one tu or tuv element into the unit (meta replaced; status,
// comments, extensions and contexts added to or replaced). Meta, comments,
// properties other than status and the contexts are read in full mode only;
// status properties in full and text_status modes; creationid in every mode.
// Cannot fail.
void read_tmx_unit(const RetainedElement& element, UnitData& unit, InterchangeMode mode);

}  // namespace zarno::interchange
