/*
 * Fills the module object when Python executes the module. `exec_module` first turns away
 * subinterpreters, then runs `add_everything` inside the entry guard. The first failing step ends
 * the run, and its exception reaches the import through the -1 return.
 */
#include <Python.h>

#include "lib/call_frame.hpp"
#include "lib/module_entries.hpp"
#include "lib/module_setup.hpp"

namespace tarvex {

namespace {

PyObject* backend_version(PyObject*, PyObject*) noexcept {
    return entry_guard([]() -> PyResult<Ref> { return new_str("0.5.4"); });
}

// `TRY` returns at the first error, so later names are not added; those already added are not
// taken back here.
PyResult<void> add_everything(PyObject* module) {
    TRY(add_function(module, &detect_archive_path_def));
    TRY(add_function(module, &detect_archive_bytes_def));
    TRY(add_class(module, "Reader", reader_type()));
    TRY(add_function(module, &convert_interchange_def));
    TRY(add_function(module, &export_base_interchange_def));
    TRY(add_function(module, &export_stream_interchange_def));
    TRY(add_function(module, &detect_text_path_def));
    TRY(add_function(module, &detect_text_bytes_def));
    TRY(add_class(module, "IdentityRegistry", identity_registry_type()));
    TRY(add_function(module, &structural_json_path_def));
    TRY(add_class(module, "JsonReader", json_reader_type()));
    TRY(add_function(module, &json_object_roots_def));
    TRY(register_document_classes(module));
    TRY(register_materialize_functions(module));
    TRY(register_placeholder_functions(module));
    TRY(register_po_bindings(module));
    TRY(register_xliff_plural(module));
    TRY(register_csv_reader(module));
    TRY(add_function(module, &backend_version_def));
    return {};
}

// The slot that declares the module unfit for other interpreters is
// enforced only where an interpreter checks extensions; this refuses the
// rest alike, with the interpreter's own message. It runs before the entry
// guard, which would release deferred references of the main interpreter.
bool refused_in_this_interpreter(PyObject* module) noexcept {
    // An object that is not a module passes even in a subinterpreter; `exec_module` then reports
    // it as a TypeError.
    if (PyInterpreterState_Get() == PyInterpreterState_Main() || !PyModule_Check(module)) return false;
    PyObject* name = PyModule_GetNameObject(module);
    // The failed name lookup has set its own exception, so the refusal still returns with an error
    // set.
    if (name == nullptr) return true;
    PyErr_Format(PyExc_ImportError, "module %U does not support loading in subinterpreters", name);
    Py_DECREF(name);
    return true;
}

}  // namespace

// Python reads the docstring up to the `--` line as the signature, so `__text_signature__` becomes
// "()" and the remaining doc is empty.
PyMethodDef backend_version_def = {"backend_version", backend_version, METH_NOARGS, "backend_version()\n--\n\n"};

int exec_module(PyObject* module) noexcept {
    if (refused_in_this_interpreter(module)) return -1;
    PyObject* result = entry_guard([&]() -> PyResult<Ref> {
        if (!PyModule_Check(module)) return std::unexpected(type_mismatch_error(module, "module"));
        TRY(add_everything(module));
        // The guard signals failure by null, so success needs some object; this None serves only
        // as that mark and is released below.
        return none();
    });
    if (result == nullptr) return -1;
    Py_DECREF(result);
    return 0;
}

}  // namespace tarvex
