#pragma once
// Host objects to unit model records. Objects are read by attribute name
// only, never by class, each attribute converted before the next is read in
// a fixed order per record, so the first bad attribute decides the error.
// Exceptions of lookups, iteration and integer conversion pass unchanged.
// Lock held throughout; the records returned own all their text.

#include <Python.h>

#include <optional>
#include <vector>

#include "lib/bridge/host_reading.hpp"
#include "lib/lazy_exception.hpp"
#include "lib/py_ref.hpp"
#include "model/unit_model.hpp"

namespace tarvex {

// A host Data (or any object with its attributes).
PyResult<zarno::UnitData> extract_unit_data(PyObject* data);
// One item of a targets dict: the locale key, then the TargetData.
PyResult<zarno::TargetEntry> extract_target_entry(PyObject* key, PyObject* value);
PyResult<zarno::UnitTags> extract_unit_tags(PyObject* tags);
// A tag-map dict; `name` is the dict's name in the error message.
PyResult<std::vector<zarno::InlineTag>> extract_tag_map(PyObject* value, const char* name);
// One item of a tag map: the key, then the TieData.
PyResult<zarno::InlineTag> extract_inline_tag(PyObject* key, PyObject* value);
// An iterable of TextPart (has `value`) and CodePart (has `ref`).
PyResult<std::vector<zarno::SegmentPart>> extract_segment_parts(PyObject* value);
PyResult<zarno::UnitMeta> extract_unit_meta(PyObject* meta);
PyResult<zarno::UnitPlural> extract_unit_plural(PyObject* plural);
PyResult<std::optional<zarno::UnitPlural>> extract_optional_plural(const std::optional<Ref>& plural);
// A status name or a str-valued status member.
PyResult<zarno::UnitStatus> extract_unit_status(PyObject* value);
// An iterable of Comment.
PyResult<std::vector<zarno::UnitComment>> extract_comments(PyObject* value);
// The next comment of an iterator, or nothing at its end.
PyResult<std::optional<zarno::UnitComment>> next_unit_comment(PyObject* iterator);
PyResult<zarno::UnitContext> extract_unit_context(PyObject* context);
PyResult<std::optional<zarno::UnitContext>> extract_optional_context(const std::optional<Ref>& context);
// A dict of str to str, in dict order; `name` is "extensions" or "attributes".
PyResult<zarno::ExtensionList> extract_extensions(PyObject* value, const char* name);

}  // namespace tarvex
