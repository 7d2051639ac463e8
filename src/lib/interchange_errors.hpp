#pragma once
// Raising the interchange, PO and CSV readers' error value, and keeping an
// exception as text for a deferred error.

#include <Python.h>

#include <string>

#include "io/interchange_error.hpp"
#include "lib/lazy_exception.hpp"

namespace tarvex {

// Message -> ValueError(text); Io -> plain OSError(text), never a subclass,
// no errno, no file name; Xml -> ValueError("invalid XML: " + description).
LazyException interchange_error_to_python(const zarno::io::InterchangeError& error);

// "{qualified class name}: {str(exception)}", the form in which the readers
// keep a failure to raise later as ValueError. Lock held.
std::string exception_display_text(const LazyException& error);

}  // namespace tarvex
