/*
 * Classifies system error numbers into kinds and renders an error as the text users see. An
 * IoError is filled either from a number, which is kept beside its kind, or from a kind and a
 * ready message with number 0. text() then takes the most specific source it finds: message,
 * system description, kind description.
 */
#include "io/io_error.hpp"

#include <cerrno>
#include <cstring>

namespace zarno::io {

std::string_view kind_description(ErrorKind kind) noexcept {
    switch (kind) {
        case ErrorKind::NotFound: return "entity not found";
        case ErrorKind::PermissionDenied: return "permission denied";
        case ErrorKind::ConnectionRefused: return "connection refused";
        case ErrorKind::ConnectionReset: return "connection reset";
        case ErrorKind::ConnectionAborted: return "connection aborted";
        case ErrorKind::BrokenPipe: return "broken pipe";
        case ErrorKind::AlreadyExists: return "entity already exists";
        case ErrorKind::WouldBlock: return "operation would block";
        case ErrorKind::NotADirectory: return "not a directory";
        case ErrorKind::IsADirectory: return "is a directory";
        case ErrorKind::TimedOut: return "timed out";
        case ErrorKind::Interrupted: return "operation interrupted";
        case ErrorKind::OutOfMemory: return "out of memory";
        case ErrorKind::InvalidInput: return "invalid input parameter";
        case ErrorKind::InvalidData: return "invalid data";
        case ErrorKind::UnexpectedEof: return "unexpected end of file";
        case ErrorKind::WriteZero: return "write zero";
        case ErrorKind::Other: return "other error";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new kind lacks its case.
    return "other error";
}

ErrorKind kind_from_errno(int e) noexcept {
    switch (e) {
        case ENOENT: return ErrorKind::NotFound;
        // Both numbers share one kind, but from_errno keeps the number, so text() still tells them
        // apart.
        case EPERM:
        case EACCES: return ErrorKind::PermissionDenied;
        case ECONNREFUSED: return ErrorKind::ConnectionRefused;
        case ECONNRESET: return ErrorKind::ConnectionReset;
        case ECONNABORTED: return ErrorKind::ConnectionAborted;
        case EPIPE: return ErrorKind::BrokenPipe;
        case EEXIST: return ErrorKind::AlreadyExists;
        case EAGAIN: return ErrorKind::WouldBlock;
        case ENOTDIR: return ErrorKind::NotADirectory;
        case EISDIR: return ErrorKind::IsADirectory;
        case ETIMEDOUT: return ErrorKind::TimedOut;
        case EINTR: return ErrorKind::Interrupted;
        case ENOMEM: return ErrorKind::OutOfMemory;
        default: return ErrorKind::Other;
    }
}

// A number of 0 gives kind Other with no number, which text() renders as "other error".
IoError IoError::from_errno(int error_number) {
    return IoError{kind_from_errno(error_number), error_number, {}};
}

IoError IoError::with_message(ErrorKind kind, std::string message) {
    return IoError{kind, 0, std::move(message)};
}

std::string IoError::text() const {
    // A message wins even when a number is set, as in an error made by retold().
    if (!message.empty()) return message;
    if (os_errno != 0) {
        char buffer[256];
        // GNU strerror_r may return a static string instead of filling buffer.
        const char* description = strerror_r(os_errno, buffer, sizeof buffer);
        // Copied at once, because the description may point into the local buffer. ENOENT, number
        // 2 on Linux, gives "No such file or directory (os error 2)".
        std::string out = description;
        out += " (os error ";
        out += std::to_string(os_errno);
        out += ')';
        return out;
    }
    return std::string(kind_description(kind));
}

}  // namespace zarno::io
