/*
 * Turns a reader's error value into a Python exception value, and a Python exception value into
 * plain text. The text form needs the interpreter lock, since it creates the exception object and
 * calls its `__str__`, which can run Python code.
 */
#include "lib/interchange_errors.hpp"

namespace tarvex {

using zarno::io::InterchangeError;

LazyException interchange_error_to_python(const InterchangeError& error) {
    switch (error.kind()) {
        case InterchangeError::Kind::Io: return LazyException::message(PyExc_OSError, error.display_text());
        case InterchangeError::Kind::Message:
        case InterchangeError::Kind::Xml: break;
    }
    return LazyException::message(PyExc_ValueError, error.display_text());
}

std::string exception_display_text(const LazyException& error) {
    Ref object = error.instantiate();
    std::string text;
    auto append_utf8 = [&text](PyObject* str) {
        Py_ssize_t size = 0;
        if (const char* utf8 = PyUnicode_AsUTF8AndSize(str, &size)) {
            text.append(utf8, static_cast<std::size_t>(size));
        } else {
            // A str with lone surrogates has no UTF-8 form. That part is left out and the error
            // cleared, so the result can shrink to just ": ".
            PyErr_Clear();
        }
    };
    if (Ref name = Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(object.get())),
                                                     "__qualname__"))) {
        if (PyUnicode_Check(name.get())) append_utf8(name.get());
    } else {
        PyErr_Clear();
    }
    text += ": ";
    if (Ref str = Ref::steal(PyObject_Str(object.get()))) {
        append_utf8(str.get());
    } else {
        PyErr_Clear();
    }
    return text;
}

}  // namespace tarvex
