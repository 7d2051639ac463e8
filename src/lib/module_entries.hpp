#pragma once
// Everything the module's execution step adds, by owner. Each owner file
// defines its functions' method definitions, class type getters and
// registration steps.

#include <Python.h>

#include "lib/lazy_exception.hpp"

namespace tarvex {

// Added by exec_module itself.
extern PyMethodDef detect_archive_path_def;
extern PyMethodDef detect_archive_bytes_def;
extern PyMethodDef convert_interchange_def;
extern PyMethodDef export_base_interchange_def;
extern PyMethodDef export_stream_interchange_def;
extern PyMethodDef detect_text_path_def;
extern PyMethodDef detect_text_bytes_def;
extern PyMethodDef structural_json_path_def;
extern PyMethodDef json_object_roots_def;
extern PyMethodDef backend_version_def;

// Class type objects, created on first use.
PyResult<PyObject*> reader_type();
PyResult<PyObject*> po_reader_type();
PyResult<PyObject*> json_reader_type();
PyResult<PyObject*> zarno_reader_type();
PyResult<PyObject*> zarno_writer_type();
PyResult<PyObject*> csv_reader_type();
PyResult<PyObject*> identity_registry_type();

// Registration steps, in the order exec_module calls them.
PyResult<void> register_document_classes(PyObject* module);
PyResult<void> register_materialize_functions(PyObject* module);
PyResult<void> register_placeholder_functions(PyObject* module);
PyResult<void> register_po_bindings(PyObject* module);
PyResult<void> register_xliff_plural(PyObject* module);
PyResult<void> register_csv_reader(PyObject* module);

}  // namespace tarvex
