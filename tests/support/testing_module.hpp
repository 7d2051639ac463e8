#pragma once
// The test-only extension `_tarvex_testing`: hooks that reach what no public
// name of `_tarvex` can. Each hooks file adds its table through a static
// HookTable; the module adds them all when it executes.

#include <Python.h>

#include <vector>

#include "lib/lazy_exception.hpp"

namespace tarvex::testing {

using ExtraSetup = PyResult<void> (*)(PyObject* module);

struct HookTable {
    HookTable(PyMethodDef* functions, ExtraSetup extra = nullptr);
};

struct HookEntry {
    PyMethodDef* functions;
    ExtraSetup extra;
};
std::vector<HookEntry>& hook_tables();

}  // namespace tarvex::testing
