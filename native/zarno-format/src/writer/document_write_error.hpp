#pragma once
// The error of every operation of the native document writer.

#include <cstdint>
#include <string>
#include <variant>

#include "io/io_error.hpp"

namespace zarno::writer {

// The output (or a registry behind the writer) failed.
struct WriteIoFailure {
    io::IoError error;
};
// A key repeated inside one keyed list; `path` names the list.
struct DuplicateKey {
    std::string path;
    std::string key;
};
// A canonical line longer than the line limit; nothing of it was written.
struct LineTooLong {
    std::uint64_t length = 0;
    std::uint64_t limit = 0;
};
// An operation the writer's state does not allow.
struct WrongState {
    std::string operation;
    std::string state;
};
// The document passed the bound on its output (io::OutputBound); `message`
// is the bound's refusal.
struct OutputExceeded {
    std::string message;
};

struct DocumentWriteError {
    std::variant<WriteIoFailure, DuplicateKey, LineTooLong, WrongState, OutputExceeded> detail;

    static DocumentWriteError io(io::IoError error) { return {WriteIoFailure{std::move(error)}}; }
    static DocumentWriteError duplicate_key(std::string path, std::string key) {
        return {DuplicateKey{std::move(path), std::move(key)}};
    }
    static DocumentWriteError line_too_long(std::uint64_t length, std::uint64_t limit) {
        return {LineTooLong{length, limit}};
    }
    static DocumentWriteError wrong_state(std::string operation, std::string state) {
        return {WrongState{std::move(operation), std::move(state)}};
    }
    static DocumentWriteError output_exceeded(std::string message) { return {OutputExceeded{std::move(message)}}; }

    // The text users see, e.g. "canonical line is 1048577 bytes; maximum is
    // 1048576 bytes".
    std::string message() const;
};

}  // namespace zarno::writer
