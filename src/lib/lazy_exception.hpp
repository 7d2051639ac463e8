#pragma once
// The error value native code hands back to the frame: an exception class
// with its arguments, instantiated only when raised; or an exception object
// the interpreter already created.

#include <Python.h>

#include <expected>
#include <optional>
#include <string>

#include "io/io_error.hpp"
#include "lib/py_ref.hpp"

namespace tarvex {

class LazyException {
public:
    // class(message)
    static LazyException message(PyObject* type, std::string text);
    // class(errno, text, filename or None)
    static LazyException os_error(PyObject* type, int error_number, std::string text,
                                  std::optional<std::string> file_name);
    // An exception object created by the interpreter, restored unchanged.
    static LazyException fetched(Ref exception);
    // Takes the interpreter's raised exception after a failed C-API call.
    // No exception set: SystemError; an internal fault that went out
    // through host code: thrown again as an internal fault.
    static LazyException fetch();

    // Creates the exception object now (lock held). A failure to create it
    // yields the exception of that failure instead.
    Ref instantiate() const;
    // Raises it into the interpreter.
    void restore() const;
    // Instantiates and keeps the object, so that notes can be added.
    LazyException& materialize();
    PyObject* type() const noexcept { return type_; }
    // The object of a fetched or materialized exception, else null.
    PyObject* object() const noexcept { return object_.get(); }

private:
    enum class Form { Message, OsError, Fetched };
    Form form_ = Form::Message;
    PyObject* type_ = nullptr;  // a built-in exception class, never released
    std::string text_;
    int error_number_ = 0;
    std::optional<std::string> file_name_;
    Ref object_;
};

template <class T>
using PyResult = std::expected<T, LazyException>;

inline std::unexpected<LazyException> fail(PyObject* type, std::string text) {
    return std::unexpected(LazyException::message(type, std::move(text)));
}
inline std::unexpected<LazyException> fail_fetched() { return std::unexpected(LazyException::fetch()); }

// TypeError "'{}' object is not an instance of '{}'" (or "'None' is not an
// instance of '{}'"), the expected name as given.
LazyException type_mismatch_error(PyObject* object, const char* expected);

// OS errors with number and file name (native document reader and writer).
LazyException io_error_to_python(const zarno::io::IoError& error,
                                 std::optional<std::string> file_name);
// OS errors with their text only (everything else).
LazyException plain_io_error_to_python(const zarno::io::IoError& error);
// The exception class of an I/O error kind.
PyObject* os_error_class(zarno::io::ErrorKind kind);

}  // namespace tarvex

// Unwraps a PyResult into a declaration or returns its error from the
// enclosing function (which must return a PyResult or std::expected).
#define TARVEX_CONCAT_INNER(a, b) a##b
#define TARVEX_CONCAT(a, b) TARVEX_CONCAT_INNER(a, b)
#define TRY_ASSIGN(decl, expr) TRY_ASSIGN_IMPL(TARVEX_CONCAT(try_result_, __LINE__), decl, expr)
#define TRY_ASSIGN_IMPL(tmp, decl, expr)                              \
    auto tmp = (expr);                                                \
    if (!tmp) return std::unexpected(std::move(tmp).error());         \
    decl = std::move(*tmp)
#define TRY(expr)                                                     \
    do {                                                              \
        auto try_status_ = (expr);                                    \
        if (!try_status_) return std::unexpected(std::move(try_status_).error()); \
    } while (0)
