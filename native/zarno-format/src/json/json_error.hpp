#pragma once
// The error value of the JSON sources: the exception class it is raised as
// (an OSError subclass chosen by the I/O error's kind, TypeError or
// ValueError) and its text. Readers keep it as it is to raise it later.

#include <string>
#include <utility>

#include "io/io_error.hpp"

namespace zarno::json {

enum class JsonErrorClass {
    Io,     // an OSError subclass by `io.kind`, carrying `io.text()`
    Type,   // TypeError: the root is not an object
    Value,  // ValueError: malformed input or a broken limit
};

struct JsonError {
    JsonErrorClass error_class = JsonErrorClass::Value;
    io::IoError io;       // set for Io only
    std::string message;  // the text of Type and Value

    static JsonError from_io(io::IoError error) { return {JsonErrorClass::Io, std::move(error), {}}; }
    static JsonError type(std::string text) { return {JsonErrorClass::Type, {}, std::move(text)}; }
    static JsonError value(std::string text) { return {JsonErrorClass::Value, {}, std::move(text)}; }

    // The text the exception carries.
    std::string text() const { return error_class == JsonErrorClass::Io ? io.text() : message; }
};

}  // namespace zarno::json
