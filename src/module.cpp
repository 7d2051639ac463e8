// The module's only exported symbol: multi-phase initialisation with a
// single execution step and no per-module state, so nothing of the module
// runs at interpreter shutdown. Its class types and cached objects are kept
// for the process and belong to the main interpreter, so the module refuses
// to load into any other.
#include <Python.h>

namespace tarvex {
int exec_module(PyObject* module) noexcept;
}

namespace {
PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(tarvex::exec_module)},
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
    {0, nullptr},
};
PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT, "_tarvex", "", 0, nullptr, module_slots, nullptr, nullptr, nullptr,
};
}  // namespace

PyMODINIT_FUNC PyInit__tarvex(void) { return PyModuleDef_Init(&module_definition); }
