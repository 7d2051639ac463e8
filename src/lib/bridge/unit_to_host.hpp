#pragma once
// Unit model records to host objects. Every host object is made by calling
// its class from the call's HostClasses table with positional arguments
// only. Records are taken by value and their storage released as they are
// converted. On failure everything built so far is released: no partial
// object is returned.

#include <Python.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/bridge/host_classes.hpp"
#include "lib/lazy_exception.hpp"
#include "lib/py_ref.hpp"
#include "model/reader_header.hpp"
#include "model/shared_text.hpp"
#include "model/unit_model.hpp"

namespace tarvex {

// A host Data.
PyResult<Ref> unit_data_to_python(HostClasses& table, zarno::UnitData unit);
// The same, with `unit_id` (the str of `unit_id_text`) standing for the
// source and every extension value of that text, so that a unit keyed by
// its own text, and the "unit_id" its extensions record, take no second str.
PyResult<Ref> unit_data_to_python(HostClasses& table, zarno::UnitData unit, const Ref& unit_id,
                                  std::string_view unit_id_text);

// One host str per text that many units share, for as long as the owner
// keeps it (a reader across its calls), so that units of different calls
// share the str too. Lock held.
class SharedStrs {
public:
    // A new reference to the str of the text.
    Ref get(const zarno::SharedText& text);
    // Forgets the strs not asked for since the last sweep.
    void sweep();

private:
    struct Entry {
        zarno::SharedText text;  // keeps the text, and so its address, alive
        Ref object;
        bool used = false;
    };
    std::unordered_map<const std::string*, Entry> entries_;
};

// A host Data of a unit whose shared places (it holds empty strings there)
// take their strs from `strs`.
PyResult<Ref> unit_data_to_python(HostClasses& table, zarno::UnitData unit, const zarno::SharedTexts& shared,
                                  SharedStrs& strs);
// The same, with the unit's identifier str as above.
PyResult<Ref> unit_data_to_python(HostClasses& table, zarno::UnitData unit, const zarno::SharedTexts& shared,
                                  SharedStrs& strs, const Ref& unit_id, std::string_view unit_id_text);
// A batch as the readers return it: a list of (unit_id, Data) tuples, built
// with host classes imported for this one call.
PyResult<Ref> keyed_units_to_python(std::vector<zarno::KeyedUnit> units);
// A host BaseStructure of the header and the caller's dict of units; the
// reference to `data` is taken over and released in every case.
PyResult<Ref> document_to_python(HostClasses& table, zarno::DocumentHeader header, Ref data);

// A dict whose keys and values come from the string cache; a repeated key
// keeps its first position and takes its last value.
PyResult<Ref> extensions_to_dict(HostClasses& table, const zarno::ExtensionList& extensions);
// A new dict of str to str, in the map's order (which differs between runs);
// no host class is involved.
PyResult<Ref> extension_map_to_dict(const zarno::ExtensionMap& extensions);
// A dict of tag key to TieData.
PyResult<Ref> tag_map_to_python(HostClasses& table, std::vector<zarno::InlineTag> tags);
// A list of TextPart and CodePart.
PyResult<Ref> segment_parts_to_python(HostClasses& table, std::vector<zarno::SegmentPart> parts);
PyResult<Ref> unit_meta_to_python(HostClasses& table, zarno::UnitMeta meta);
PyResult<Ref> unit_plural_to_python(HostClasses& table, zarno::UnitPlural plural);
// A list of Comment.
PyResult<Ref> comments_to_python(HostClasses& table, std::vector<zarno::UnitComment> comments);
PyResult<Ref> unit_context_to_python(HostClasses& table, zarno::UnitContext context);

}  // namespace tarvex
