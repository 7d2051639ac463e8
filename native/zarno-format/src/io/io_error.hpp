#pragma once
// The error value of every file operation of the native library. The frame
// turns it into the matching OSError subclass; the text is what users see.

#include <string>
#include <string_view>

namespace zarno::io {

enum class ErrorKind {
    NotFound,           // ENOENT
    PermissionDenied,   // EPERM, EACCES
    ConnectionRefused,  // ECONNREFUSED
    ConnectionReset,    // ECONNRESET
    ConnectionAborted,  // ECONNABORTED
    BrokenPipe,         // EPIPE
    AlreadyExists,      // EEXIST
    WouldBlock,         // EAGAIN
    NotADirectory,      // ENOTDIR
    IsADirectory,       // EISDIR
    TimedOut,           // ETIMEDOUT
    Interrupted,        // EINTR
    OutOfMemory,        // ENOMEM
    InvalidInput,       // bad argument, e.g. a path holding NUL
    InvalidData,        // malformed content
    UnexpectedEof,      // a read ended before the expected bytes
    WriteZero,          // a write transferred nothing
    Other,              // anything else
};

// Lower-case description of a kind, used when an error carries no number
// and no message of its own.
std::string_view kind_description(ErrorKind kind) noexcept;
ErrorKind kind_from_errno(int error_number) noexcept;

struct IoError {
    ErrorKind kind = ErrorKind::Other;
    int os_errno = 0;       // the system error number; 0 when there is none
    std::string message;    // a constant or wrapped text; empty for a bare kind

    static IoError from_errno(int error_number);
    static IoError with_message(ErrorKind kind, std::string message);
    static IoError bare(ErrorKind kind) { return IoError{kind, 0, {}}; }
    // This error told in a message of its own, kind and number kept.
    IoError retold(std::string text) const { return IoError{kind, os_errno, std::move(text)}; }

    bool has_errno() const noexcept { return os_errno != 0; }
    // The message, "<strerror> (os error N)", or the kind's description.
    std::string text() const;
};

inline constexpr std::string_view kNulInPath = "file name contained an unexpected NUL byte";

}  // namespace zarno::io
