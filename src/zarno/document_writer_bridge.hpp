#pragma once
// Where the native document writer meets Python: reading the header's
// extensions under the lock, creating the file without it, and turning
// writer errors into exceptions.

#include <Python.h>

#include <memory>
#include <string>

#include "lib/lazy_exception.hpp"
#include "model/unit_model.hpp"
#include "writer/document_write_error.hpp"
#include "writer/document_writer.hpp"

namespace tarvex {

// I/O: the OSError subclass of the error with errno, strerror and filename
// None (an error without a number: its class with its text only). Every
// other variant: ValueError with the error's message.
LazyException writer_error_to_python(const zarno::writer::DocumentWriteError& error);

// Reads `extensions` (a dict of str to str, in dict order) into the header
// with the lock held, then releases the lock to create the file at `path`
// and write the header. A bad extensions argument touches no file; a failed
// header leaves no file behind. Returns an open writer.
PyResult<std::unique_ptr<zarno::writer::DocumentWriter>> open_document_writer(
    const std::string& path, zarno::DocumentHeader header, PyObject* extensions);

}  // namespace tarvex
