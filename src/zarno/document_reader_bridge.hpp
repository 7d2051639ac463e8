#pragma once
// Turns a failure of reading a native document into the exception to raise.

#include "lib/lazy_exception.hpp"
#include "parser/document_reader.hpp"
#include "parser/parse_error.hpp"

namespace tarvex {

// The file could not be opened: the OSError subclass with errno, strerror
// and the path (an error without a number: a plain OSError with its text).
// A parse error of kind io: OSError with the display text only. Any other
// parse error: ValueError with the display text.
LazyException reader_error_to_python(const zarno::parser::DocumentReadError& error);
LazyException reader_error_to_python(const zarno::parser::DocumentParseError& error);

}  // namespace tarvex
