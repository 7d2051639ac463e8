#pragma once
// The element-level steps of the interchange reader, called from its event
// step and working on the reader's state: the document root and header
// (document_header.cpp), unit capture (unit_capture.cpp) and XLIFF plural
// families (plural_family.cpp). Local names given to them are cut after the
// first ":". Only the engine's own files include this.

#include <string_view>

#include "interchange/interchange_reader.hpp"

namespace zarno::interchange::steps {

// ---- document root and header --------------------------------------------

// The first element of the document: the right root, its version, XLIFF 2.
io::InterchangeResult<void> detect_root_element(InterchangeReader& reader, std::string_view local_name);
// A tag outside units that is neither the root nor a unit: the TMX header
// and its children, XLIFF files, plural-family groups, XLIFF 2 unit notes.
io::InterchangeResult<void> read_header_attributes(InterchangeReader& reader, std::string_view local_name);
// The end of such an element (no unit under capture).
io::InterchangeResult<void> close_header_element(InterchangeReader& reader, std::string_view local_name);

// ---- unit capture ---------------------------------------------------------

io::InterchangeResult<void> begin_captured_unit(InterchangeReader& reader, const xml::Event& tag);
io::InterchangeResult<void> read_unit_child_attributes(InterchangeReader& reader, const xml::Event& tag,
                                                       std::string_view local_name);
// The end of an element inside the unit under capture.
void close_unit_child(InterchangeReader& reader, std::string_view local_name);
// Decoded character data inside the root, after it was retained.
void append_character_data(InterchangeReader& reader, std::string_view text);
// The finished unit is left in `reader.completed`.
io::InterchangeResult<void> finish_captured_unit(InterchangeReader& reader);

// The XLIFF 2 unit element around segments.
void begin_xliff2_unit(InterchangeReader& reader);
void end_xliff2_unit(InterchangeReader& reader);

// ---- XLIFF plural families ------------------------------------------------

// A group tag: opens a family when none is open and its restype is exactly
// "x-gettext-plurals".
void open_plural_family(InterchangeReader& reader);
// A unit finished while a family is open joins it.
io::InterchangeResult<void> hold_plural_member(InterchangeReader& reader, InterchangeUnit unit);
// The family's group ends: every member gets the family's gettext facts and
// the members are queued for delivery.
io::InterchangeResult<void> finalize_plural_family(InterchangeReader& reader);

}  // namespace zarno::interchange::steps
