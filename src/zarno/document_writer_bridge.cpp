/*
 * Opens a native writer for Python callers and converts its errors, with an I/O detail going
 * through the shared I/O conversion and everything else becoming a ValueError.
 */
#include "zarno/document_writer_bridge.hpp"

#include <utility>
#include <variant>

#include "lib/bridge/host_to_unit.hpp"
#include "lib/call_frame.hpp"

namespace tarvex {

LazyException writer_error_to_python(const zarno::writer::DocumentWriteError& error) {
    if (const auto* failure = std::get_if<zarno::writer::WriteIoFailure>(&error.detail)) {
        return io_error_to_python(failure->error, std::nullopt);
    }
    return LazyException::message(PyExc_ValueError, error.message());
}

PyResult<std::unique_ptr<zarno::writer::DocumentWriter>> open_document_writer(
    const std::string& path, zarno::DocumentHeader header, PyObject* extensions) {
    // Must come before the unlocked section because it reads a Python object; a failure returns
    // here, before the path is used.
    TRY_ASSIGN(header.extensions, extract_extensions(extensions, "extensions"));
    auto writer = run_unlocked([&] { return zarno::writer::create_document_writer(path, header); });
    if (!writer) return std::unexpected(writer_error_to_python(writer.error()));
    return std::move(*writer);
}

}  // namespace tarvex
