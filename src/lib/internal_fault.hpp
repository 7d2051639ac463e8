#pragma once
// A broken internal invariant. Thrown only inside the frame's guards, which
// turn it into the internal-fault exception (derived from BaseException) so
// that it never crosses into the interpreter as a crash.

#include <Python.h>

#include <source_location>
#include <stdexcept>
#include <string>

namespace tarvex {

class InternalFault : public std::runtime_error {
public:
    explicit InternalFault(std::string message,
                           std::source_location where = std::source_location::current())
        : std::runtime_error(std::move(message)), where_(where) {}
    const std::source_location& where() const noexcept { return where_; }

private:
    std::source_location where_;
};

// Message used for a fault that carries no text.
inline constexpr const char* kGenericFault = "internal fault in zarno._tarvex";

// The exception type, created on first need and kept for the process.
// Returns a borrowed reference, or null with an exception set.
PyObject* internal_fault_type();

// Writes the standard-error report of a fault (thread, location, message).
void report_internal_fault(const std::string& message, const std::source_location& where) noexcept;

// Raises the internal-fault exception with the message (or the generic one).
void raise_internal_fault(const std::string& message) noexcept;

}  // namespace tarvex
