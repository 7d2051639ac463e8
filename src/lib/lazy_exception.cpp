/*
 * Carries a Python error through native code as a value. A value starts as a class with arguments
 * or as a finished exception object; `instantiate` builds the object on demand, `restore` hands it
 * to the interpreter, and `materialize` keeps it so that later calls give the same object. The
 * helpers at the end map type mismatches and I/O errors to such values. Fetching, instantiating
 * and raising need the interpreter lock.
 */
#include "lib/lazy_exception.hpp"

#include <cstdio>

#include "lib/internal_fault.hpp"

namespace tarvex {

using zarno::io::ErrorKind;

LazyException LazyException::message(PyObject* type, std::string text) {
    LazyException e;
    e.form_ = Form::Message;
    e.type_ = type;
    e.text_ = std::move(text);
    return e;
}

LazyException LazyException::os_error(PyObject* type, int error_number, std::string text,
                                      std::optional<std::string> file_name) {
    LazyException e;
    e.form_ = Form::OsError;
    e.type_ = type;
    e.error_number_ = error_number;
    e.text_ = std::move(text);
    e.file_name_ = std::move(file_name);
    return e;
}

LazyException LazyException::fetched(Ref exception) {
    LazyException e;
    e.form_ = Form::Fetched;
    // The type must be read before the move takes the object out of `exception`. The pointer is
    // borrowed; the held object is what keeps its class alive.
    e.type_ = reinterpret_cast<PyObject*>(Py_TYPE(exception.get()));
    e.object_ = std::move(exception);
    return e;
}

LazyException LazyException::fetch() {
    // This also clears the interpreter's error indicator, so from here on `raised` is the sole
    // holder of the error.
    Ref raised = Ref::steal(PyErr_GetRaisedException());
    if (!raised) return message(PyExc_SystemError, "attempted to fetch exception but none was set");
    PyObject* fault_type = internal_fault_type();
    if (fault_type != nullptr && PyObject_TypeCheck(raised.get(), reinterpret_cast<PyTypeObject*>(fault_type))) {
        // A fault of ours that went out through host code and came back.
        std::fputs("zarno._tarvex: an internal fault came back from Python code:\n", stderr);
        PyErr_DisplayException(raised.get());
        std::string text;
        if (Ref str = Ref::steal(PyObject_Str(raised.get()))) {
            Py_ssize_t size = 0;
            if (const char* utf8 = PyUnicode_AsUTF8AndSize(str.get(), &size)) text.assign(utf8, size);
        }
        PyErr_Clear();
        // Thrown, not returned, so that native callers cannot handle a fault as an ordinary error.
        // `instantiate` calls `fetch` on its failure paths and can therefore throw as well.
        throw InternalFault(text.empty() ? "Unwrapped panic from Python code" : text);
    }
    // Clears the error that `internal_fault_type` leaves when it returns null; without this it
    // would stay set beside the returned value.
    PyErr_Clear();
    return fetched(std::move(raised));
}

Ref LazyException::instantiate() const {
    if (object_) return object_;
    Ref arguments;
    // `MemoryError` takes the one-argument form below, so its errno and file name are dropped.
    if (form_ == Form::OsError && type_ != PyExc_MemoryError) {
        PyObject* name = Py_None;
        Ref name_ref;
        if (file_name_) {
            name_ref = Ref::steal(PyUnicode_FromStringAndSize(file_name_->data(), file_name_->size()));
            if (!name_ref) return LazyException::fetch().object_;
            name = name_ref.get();
        }
        // With errno 2, text "x" and no file name the arguments are (2, "x", None). `OSError`
        // itself, called this way, picks a subclass from the errno, so the object's class can
        // differ from `type_`.
        arguments = Ref::steal(Py_BuildValue("(is#O)", error_number_, text_.data(),
                                             static_cast<Py_ssize_t>(text_.size()), name));
    } else {
        arguments = Ref::steal(Py_BuildValue("(s#)", text_.data(), static_cast<Py_ssize_t>(text_.size())));
    }
    // Text that is not valid UTF-8 fails here, and the resulting UnicodeDecodeError takes the
    // place of the intended exception.
    if (!arguments) return LazyException::fetch().object_;
    Ref exception = Ref::steal(PyObject_Call(type_, arguments.get(), nullptr));
    if (!exception) return LazyException::fetch().object_;
    return exception;
}

void LazyException::restore() const {
    Ref exception = instantiate();
    // The call takes over the reference, hence `release`, and replaces an exception that is
    // already set.
    PyErr_SetRaisedException(exception.release());
}

LazyException& LazyException::materialize() {
    if (!object_) {
        object_ = instantiate();
        form_ = Form::Fetched;
        // Read again from the object, because the class may have changed: `OSError` can yield a
        // subclass, and a failed creation yields that failure's own exception.
        type_ = reinterpret_cast<PyObject*>(Py_TYPE(object_.get()));
    }
    return *this;
}

LazyException type_mismatch_error(PyObject* object, const char* expected) {
    if (object == Py_None)
        return LazyException::message(PyExc_TypeError, std::string("'None' is not an instance of '") + expected + "'");
    std::string name = "<failed to extract type name>";
    if (Ref qualname = Ref::steal(PyType_GetQualName(Py_TYPE(object)))) {
        Py_ssize_t size = 0;
        if (const char* utf8 = PyUnicode_AsUTF8AndSize(qualname.get(), &size)) name.assign(utf8, size);
    }
    // A failed name lookup or UTF-8 conversion keeps the fallback name, and its error must not
    // stay set while the TypeError travels as a value.
    PyErr_Clear();
    return LazyException::message(PyExc_TypeError,
                                  "'" + name + "' object is not an instance of '" + expected + "'");
}

PyObject* os_error_class(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::NotFound: return PyExc_FileNotFoundError;
        case ErrorKind::PermissionDenied: return PyExc_PermissionError;
        case ErrorKind::ConnectionRefused: return PyExc_ConnectionRefusedError;
        case ErrorKind::ConnectionReset: return PyExc_ConnectionResetError;
        case ErrorKind::ConnectionAborted: return PyExc_ConnectionAbortedError;
        case ErrorKind::BrokenPipe: return PyExc_BrokenPipeError;
        case ErrorKind::AlreadyExists: return PyExc_FileExistsError;
        case ErrorKind::WouldBlock: return PyExc_BlockingIOError;
        case ErrorKind::NotADirectory: return PyExc_NotADirectoryError;
        case ErrorKind::IsADirectory: return PyExc_IsADirectoryError;
        case ErrorKind::TimedOut: return PyExc_TimeoutError;
        case ErrorKind::Interrupted: return PyExc_InterruptedError;
        case ErrorKind::OutOfMemory: return PyExc_MemoryError;
        default: return PyExc_OSError;
    }
}

LazyException io_error_to_python(const zarno::io::IoError& error, std::optional<std::string> file_name) {
    // Without an errno the file name is dropped too, but the exception class still follows the
    // error kind.
    if (!error.has_errno()) return plain_io_error_to_python(error);
    PyObject* type = os_error_class(error.kind);
    if (type == PyExc_MemoryError) return LazyException::message(type, error.text());
    return LazyException::os_error(type, error.os_errno, error.text(), std::move(file_name));
}

LazyException plain_io_error_to_python(const zarno::io::IoError& error) {
    return LazyException::message(os_error_class(error.kind), error.text());
}

}  // namespace tarvex
