/*
 * Creates the exception type for internal faults, raises it, and writes the report to standard
 * error. Raising and reporting are separate steps, and neither calls the other; both put
 * `kGenericFault` in place of an empty message.
 */
#include "lib/internal_fault.hpp"

#include <pthread.h>

#include <cstdio>

namespace tarvex {

PyObject* internal_fault_type() {
    // Created under the interpreter lock, so a plain static suffices.
    static PyObject* type = nullptr;
    // A failed creation leaves `type` null with its exception set, so the next call tries again.
    if (type == nullptr) {
        type = PyErr_NewExceptionWithDoc(
            "zarno._tarvex.InternalFault",
            "A broken internal invariant of zarno._tarvex. It derives from BaseException so that "
            "handlers for Exception do not swallow it.",
            PyExc_BaseException, nullptr);
    }
    return type;
}

void report_internal_fault(const std::string& message, const std::source_location& where) noexcept {
    char thread_name[64] = "<unnamed>";
    pthread_getname_np(pthread_self(), thread_name, sizeof thread_name);
    std::fprintf(stderr, "zarno._tarvex: internal fault in thread '%s' at %s:%u: %s\n", thread_name,
                 where.file_name(), static_cast<unsigned>(where.line()),
                 message.empty() ? kGenericFault : message.c_str());
}

void raise_internal_fault(const std::string& message) noexcept {
    PyObject* type = internal_fault_type();
    if (type == nullptr) return;  // creating the type failed: its exception is set
    // The message goes in as a C string, so text after an embedded null byte is dropped.
    PyErr_SetString(type, message.empty() ? kGenericFault : message.c_str());
}

}  // namespace tarvex
