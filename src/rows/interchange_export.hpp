#pragma once
// export_base_interchange and export_stream_interchange over an output the
// caller opens: the module functions open the target path, the test module
// an output whose failures it chooses.

#include <Python.h>

#include <functional>
#include <string_view>

#include "io/byte_output.hpp"
#include "io/interchange_error.hpp"
#include "lib/lazy_exception.hpp"
#include "lib/py_ref.hpp"

namespace tarvex {

// Opens the output once every check before writing has passed.
using ExportOutputOpener =
    std::function<zarno::io::InterchangeResult<zarno::io::BufferedOutput>()>;

// The units of the dict document.data in batches, the lock released while
// each batch and the footer are written: the number written, or None for a
// document or unit the native writers do not handle.
PyResult<Ref> export_base_document(PyObject* document, std::string_view output_format,
                                   const ExportOutputOpener& open_output);
// The (unit_id, Data) items of document.items as Office XLIFF, one at a
// time with the lock held: the number written, or None for a document that
// is not an Office document fit for the native writer.
PyResult<Ref> export_stream_document(PyObject* document, std::string_view output_format,
                                     const ExportOutputOpener& open_output);

}  // namespace tarvex
