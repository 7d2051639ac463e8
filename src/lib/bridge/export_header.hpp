#pragma once
// The header values and extension dicts of a host document, read as native
// values before an exporter releases the interpreter lock.

#include <Python.h>

#include "lib/lazy_exception.hpp"
#include "model/reader_header.hpp"

namespace tarvex {

using zarno::ExtensionMap;
using zarno::ReaderHeader;

// Reads source_locale, format_version, target_locale, source_language,
// target_language, target_locales, target_languages, export_origin,
// export_timestamp and extensions, in this order; the first failure is
// returned unchanged. An empty locale is no locale: an empty source_locale
// or target_locale is stored as absent, an empty entry of target_locales
// left out.
PyResult<ReaderHeader> extract_export_header(PyObject* document);

// A dict of str to str (ValueError "extensions must be a dict" otherwise);
// an equal key seen again takes the new value.
PyResult<ExtensionMap> extract_header_extension_map(PyObject* value);
PyResult<ExtensionMap> extract_extension_map(PyObject* value);

// ValueError "BaseStructure.data must be a dict".
LazyException data_not_dict_error();

}  // namespace tarvex
