/*
 * Maps reader failures to Python exceptions: the read-error overload unwraps its variant, sending
 * open failures to the conversion that takes a path and parse errors to the other overload, which
 * picks the exception type by kind.
 */
#include "zarno/document_reader_bridge.hpp"

#include <variant>

namespace tarvex {

LazyException reader_error_to_python(const zarno::parser::DocumentParseError& error) {
    PyObject* type = error.kind == zarno::parser::ParseErrorKind::io ? PyExc_OSError : PyExc_ValueError;
    return LazyException::message(type, error.display_text());
}

LazyException reader_error_to_python(const zarno::parser::DocumentReadError& error) {
    if (const auto* open = std::get_if<zarno::parser::DocumentOpenFailure>(&error)) {
        return io_error_to_python(open->error, open->path);
    }
    return reader_error_to_python(std::get<zarno::parser::DocumentParseError>(error));
}

}  // namespace tarvex
