#pragma once
// The one door to the file system: opening, positioned and sequential
// reads and writes with EINTR handled, temporary files, removal. Everything
// reports failures as IoError values; nothing here throws.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "io/io_error.hpp"

namespace zarno::io {

template <class T>
using Result = std::expected<T, IoError>;

// Device and inode of an open file, to recognise it again by path later;
// and whether it is a regular file (outputs that are devices or pipes are
// never to be deleted).
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool regular = false;
    bool operator==(const FileIdentity&) const = default;
};

// Size and last modification of an open file: what a rewrite in place
// changes (best effort: a rewrite of the same length within the clock's
// resolution goes unseen).
struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t modified_seconds = 0;
    std::int64_t modified_nanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};

// An owned file descriptor, closed on destruction (failures ignored there;
// call close() to learn about them).
class File {
public:
    File() = default;
    explicit File(int fd) noexcept : fd_(fd) {}
    File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    int fd() const noexcept { return fd_; }
    bool is_open() const noexcept { return fd_ >= 0; }

    // Reads up to buffer.size() bytes; 0 at end of file. EINTR is retried.
    Result<std::size_t> read_some(std::span<char> buffer);
    // One read(2), EINTR included as a failure: for scans with no overall
    // bound, which must stay interruptible.
    Result<std::size_t> read_once(std::span<char> buffer);
    // Moves the file offset: to `offset` from the start, or by `delta` from
    // the current position or the end. Returns the new offset.
    Result<std::uint64_t> seek_to(std::uint64_t offset);
    Result<std::uint64_t> seek_by(std::int64_t delta);
    Result<std::uint64_t> seek_from_end(std::int64_t delta);
    // Reads exactly buffer.size() bytes at offset or fails with
    // "failed to fill whole buffer" at end of file.
    Result<void> read_exact_at(std::span<char> buffer, std::uint64_t offset);
    // Up to buffer.size() bytes at offset, the file offset untouched (so
    // that several readers may share one descriptor); 0 at end of file.
    // EINTR is retried.
    Result<std::size_t> read_some_at(std::span<char> buffer, std::uint64_t offset) const;
    // Writes all bytes, sequentially or at offset; a write that transfers
    // nothing fails with "failed to write whole buffer".
    Result<void> write_all(std::span<const char> bytes);
    Result<void> write_all_at(std::span<const char> bytes, std::uint64_t offset);
    Result<void> truncate(std::uint64_t size);
    // Makes the file at least `length` bytes long with its blocks reserved,
    // so that a full device shows here rather than at a later write. Where
    // the file system cannot reserve, only the length is set.
    Result<void> reserve(std::uint64_t length);
    Result<FileIdentity> identity() const;
    Result<FileStamp> stamp() const;
    // Closes and reports a failing close(2); EINTR counts as closed, and the
    // call is never repeated (the descriptor is gone either way on Linux).
    Result<void> close();

private:
    int fd_ = -1;
};

// Fails with kNulInPath before any system call when the path holds NUL.
Result<void> check_path(std::string_view path);
Result<File> open_for_reading(std::string_view path);
// Opening and reading never block (a FIFO without a writer opens at once and
// reads as empty); regular files read as usual.
Result<File> open_for_reading_nonblocking(std::string_view path);
// Creates or truncates in place.
Result<File> open_for_writing(std::string_view path);
// An anonymous read-write file in TMPDIR (else /tmp), already unlinked,
// close-on-exec. A bare system error would read as if the caller's own file
// were at fault: a failure names the directory, "{dir}: cannot create a
// temporary file: {system text}", and keeps its kind and number.
Result<File> create_temporary_file();
Result<void> remove_file(std::string_view path);
Result<FileIdentity> identity_of_path(std::string_view path);
// Whether a failure to examine or remove a path means that nothing is there
// by that name any more: the file is missing, a directory on the way is not
// one, or symbolic links loop.
bool path_is_gone(const IoError& error) noexcept;
// Empties the file that `path` leads to (through any link) when it is the
// regular file `expected`; any other file is neither opened for long nor
// changed. Opening never blocks, so a pipe put in its place is harmless.
Result<void> empty_if_same_file(std::string_view path, const FileIdentity& expected);

// Whether `path` leads to the very file `opened` is open on (same device
// and inode), through any spelling or link. A path that does not exist or
// cannot be examined leads elsewhere. Writers that create or truncate their
// output ask this first, so that they never destroy the input they read.
bool path_names_open_file(std::string_view path, const File& opened);

// Copies all of `source` from its current offset into the file at `path`,
// created or truncated, which then gets the source's permission bits exactly
// (the umask aside), also when it existed. The kernel copies where it can;
// otherwise the bytes go through a buffer. A failing close is an error too.
// Returns the number of bytes copied.
Result<std::uint64_t> copy_to_path(File& source, std::string_view path);

// A test seam for failures the system will not produce on demand. While a
// hook is set on a thread, it is asked before each positioned read or write,
// reservation and temporary-file creation of that thread: 0 lets the call
// through, an error number fails it with that error as the system would.
// The product never sets one.
enum class FaultPoint { PositionedRead, PositionedWrite, Reserve, CreateTemporary };
using FaultHook = std::function<int(FaultPoint)>;
// Installs hook (empty: none) and returns the one it replaces.
FaultHook exchange_fault_hook(FaultHook hook);

}  // namespace zarno::io
