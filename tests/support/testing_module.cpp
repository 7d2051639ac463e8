/*
 * Gathers hook tables from HookTable constructors into one shared list, then adds them to the
 * module when Python executes it, stopping at the first failure.
 */
#include "testing_module.hpp"

#include "lib/call_frame.hpp"

namespace tarvex::testing {

std::vector<HookEntry>& hook_tables() {
    // A function-local static is built on first use, so a HookTable in another file finds the list
    // ready whatever order static objects are initialized in.
    static std::vector<HookEntry> tables;
    return tables;
}

HookTable::HookTable(PyMethodDef* functions, ExtraSetup extra) { hook_tables().push_back({functions, extra}); }

namespace {
int exec_testing(PyObject* module) noexcept {
    PyObject* result = entry_guard([&]() -> PyResult<Ref> {
        for (const HookEntry& entry : hook_tables()) {
            if (entry.functions != nullptr && PyModule_AddFunctions(module, entry.functions) < 0)
                return fail_fetched();
            if (entry.extra != nullptr) TRY(entry.extra(module));
        }
        return none();
    });
    if (result == nullptr) return -1;
    Py_DECREF(result);
    return 0;
}

PyModuleDef_Slot slots[] = {{Py_mod_exec, reinterpret_cast<void*>(exec_testing)}, {0, nullptr}};
PyModuleDef definition = {PyModuleDef_HEAD_INIT, "_tarvex_testing", "", 0, nullptr, slots, nullptr, nullptr, nullptr};
}  // namespace

}  // namespace tarvex::testing

PyMODINIT_FUNC PyInit__tarvex_testing(void) { return PyModuleDef_Init(&tarvex::testing::definition); }
