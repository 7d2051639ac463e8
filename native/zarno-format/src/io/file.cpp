/*
 * Wraps the POSIX file calls so that failures come back as IoError values built from errno. File
 * owns one descriptor, and the sequential and positioned transfers share one loop that finishes
 * partial reads and writes. The path functions check for NUL, then make a terminated copy for the
 * system call. Identity checks compare device and inode, which lets callers recognise a file
 * behind any name. Copying tries the kernel first and falls back to a buffer. The only state
 * outside File is the fault hook, one for each thread.
 */
#include "io/file.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace zarno::io {
namespace {

constexpr std::string_view kFillWhole = "failed to fill whole buffer";
constexpr std::string_view kWriteWhole = "failed to write whole buffer";

// Has to run straight after the failing call, before anything else can overwrite errno.
IoError last_error() { return IoError::from_errno(errno); }

thread_local FaultHook t_fault_hook;

// The error number the test seam injects at this point; 0 for none.
int injected_fault(FaultPoint point) {
    // Calling an empty std::function would throw, so the unset hook is ruled out first.
    if (!t_fault_hook) [[likely]] return 0;
    return t_fault_hook(point);
}

std::string temporary_directory() {
    const char* dir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    if (dir != nullptr && *dir != '\0') return dir;
    return "/tmp";
}

}  // namespace

File& File::operator=(File&& other) noexcept {
    // Without this test a self-assignment would close the descriptor and then lose it.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

File::~File() {
    if (fd_ >= 0) ::close(fd_);
}

Result<std::size_t> File::read_some(std::span<char> buffer) {
    for (;;) {
        ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(last_error());
    }
}

Result<std::size_t> File::read_once(std::span<char> buffer) {
    ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n < 0) return std::unexpected(last_error());
    return static_cast<std::size_t>(n);
}

Result<std::uint64_t> File::seek_to(std::uint64_t offset) {
    // off_t is signed, so a larger value could turn negative in the cast below. It is refused with
    // EINVAL instead.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        return std::unexpected(IoError::from_errno(EINVAL));
    off_t position = ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET);
    if (position < 0) return std::unexpected(last_error());
    return static_cast<std::uint64_t>(position);
}

Result<std::uint64_t> File::seek_by(std::int64_t delta) {
    // A move to before the start of the file fails in lseek and leaves the offset where it was.
    off_t position = ::lseek(fd_, static_cast<off_t>(delta), SEEK_CUR);
    if (position < 0) return std::unexpected(last_error());
    return static_cast<std::uint64_t>(position);
}

Result<std::uint64_t> File::seek_from_end(std::int64_t delta) {
    off_t position = ::lseek(fd_, static_cast<off_t>(delta), SEEK_END);
    if (position < 0) return std::unexpected(last_error());
    return static_cast<std::uint64_t>(position);
}

namespace {
// Repeats a transfer until `size` bytes moved: EINTR is retried, and a
// transfer of nothing ends with `short_message` rather than looping.
template <class Transfer>
Result<void> transfer_all(std::size_t size, ErrorKind short_kind, std::string_view short_message,
                          Transfer transfer) {
    // Counts the bytes moved so far, which the callback uses to find the rest. If a write of 10
    // bytes moves 6, the next round asks for 4 starting at byte 6. A size of 0 succeeds without
    // calling the callback.
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = transfer(done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        if (n == 0) return std::unexpected(IoError::with_message(short_kind, std::string(short_message)));
        done += static_cast<std::size_t>(n);
    }
    return {};
}
}  // namespace

Result<void> File::read_exact_at(std::span<char> buffer, std::uint64_t offset) {
    // The hook is asked once for the whole request, not for each pread in the loop.
    if (int error = injected_fault(FaultPoint::PositionedRead)) return std::unexpected(IoError::from_errno(error));
    return transfer_all(buffer.size(), ErrorKind::UnexpectedEof, kFillWhole, [&](std::size_t done) {
        // Buffer position and file offset advance together by the same count. pread leaves the
        // descriptor's own offset alone, so sequential reads are not disturbed.
        return ::pread(fd_, buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset + done));
    });
}

Result<std::size_t> File::read_some_at(std::span<char> buffer, std::uint64_t offset) const {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        return std::unexpected(IoError::from_errno(EINVAL));
    for (;;) {
        ssize_t n = ::pread(fd_, buffer.data(), buffer.size(), static_cast<off_t>(offset));
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(last_error());
    }
}

Result<void> File::write_all(std::span<const char> bytes) {
    return transfer_all(bytes.size(), ErrorKind::WriteZero, kWriteWhole, [&](std::size_t done) {
        // Each round continues at the file offset the last write left behind. After a failure,
        // part of the bytes may already be in the file.
        return ::write(fd_, bytes.data() + done, bytes.size() - done);
    });
}

Result<void> File::write_all_at(std::span<const char> bytes, std::uint64_t offset) {
    if (int error = injected_fault(FaultPoint::PositionedWrite)) return std::unexpected(IoError::from_errno(error));
    return transfer_all(bytes.size(), ErrorKind::WriteZero, kWriteWhole, [&](std::size_t done) {
        return ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    });
}

Result<void> File::truncate(std::uint64_t size) {
    for (;;) {
        if (::ftruncate(fd_, static_cast<off_t>(size)) == 0) return {};
        if (errno != EINTR) return std::unexpected(last_error());
    }
}

Result<void> File::reserve(std::uint64_t length) {
    if (int error = injected_fault(FaultPoint::Reserve)) return std::unexpected(IoError::from_errno(error));
    // Checked before the cast to off_t, and reported as a file that is too big.
    if (length > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        return std::unexpected(IoError::from_errno(EFBIG));
    // fallocate rejects a length of zero, while here it simply asks for nothing.
    if (length == 0) return {};
    for (;;) {
        // Mode 0 reserves the blocks and also extends the file when it is shorter than the length;
        // a longer file keeps its size.
        if (::fallocate(fd_, 0, 0, static_cast<off_t>(length)) == 0) return {};
        if (errno == EINTR) continue;
        // Just these two errors mean that reservation is unavailable. Others, such as a full
        // device, go to the caller, because falling back would hide them.
        if (errno != EOPNOTSUPP && errno != ENOSYS) return std::unexpected(last_error());
        break;
    }
    // No reservation on this file system: extend it (never shrink it).
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return std::unexpected(last_error());
    // ftruncate would cut a longer file, so a file that already has the length is left alone.
    if (static_cast<std::uint64_t>(st.st_size) >= length) return {};
    return truncate(length);
}

Result<FileIdentity> File::identity() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return std::unexpected(last_error());
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                        S_ISREG(st.st_mode)};
}

Result<FileStamp> File::stamp() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return std::unexpected(last_error());
    return FileStamp{static_cast<std::uint64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
                     static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

Result<void> File::close() {
    int fd = fd_;
    // Cleared before the close so that the destructor cannot close the same number again, when it
    // may already belong to another file. A second close() finds -1 and succeeds.
    fd_ = -1;
    if (fd < 0) return {};
    if (::close(fd) != 0 && errno != EINTR) return std::unexpected(last_error());
    return {};
}

Result<void> check_path(std::string_view path) {
    // The system calls take C strings and would stop at the NUL: a path of "a", NUL, "b" would
    // reach the file "a".
    if (path.find('\0') != std::string_view::npos)
        return std::unexpected(IoError::with_message(ErrorKind::InvalidInput, std::string(kNulInPath)));
    return {};
}

namespace {
Result<File> open_with(std::string_view path, int flags, mode_t mode) {
    if (auto ok = check_path(path); !ok) return std::unexpected(ok.error());
    // A string_view need not end in NUL, so the path is copied for c_str().
    std::string owned(path);
    for (;;) {
        // Setting close-on-exec within the open leaves no moment in which a program started by
        // another thread could inherit the descriptor.
        int fd = ::open(owned.c_str(), flags | O_CLOEXEC, mode);
        if (fd >= 0) return File(fd);
        if (errno != EINTR) return std::unexpected(last_error());
    }
}
}  // namespace

Result<File> open_for_reading(std::string_view path) { return open_with(path, O_RDONLY, 0); }

// Regular files ignore the flag; a FIFO's reads then end at once instead of
// waiting for a writer.
Result<File> open_for_reading_nonblocking(std::string_view path) {
    return open_with(path, O_RDONLY | O_NONBLOCK, 0);
}

Result<File> open_for_writing(std::string_view path) {
    // The umask takes its bits away from 0666 when the file is created.
    return open_with(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
}

namespace {
Result<File> create_temporary_file_in(const std::string& dir) {
    if (int error = injected_fault(FaultPoint::CreateTemporary)) return std::unexpected(IoError::from_errno(error));
    if (auto ok = check_path(dir); !ok) return std::unexpected(ok.error());
    for (;;) {
        // O_TMPFILE takes the directory and yields a file that never has a name, so nothing is
        // left behind if the process dies.
        int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) return File(fd);
        if (errno == EINTR) continue;
        // A kernel that does not know the flag sees a directory opened for writing and answers
        // EISDIR.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return std::unexpected(last_error());
        break;  // the file system has no O_TMPFILE: fall back to a named file
    }
    std::random_device random;
    // The number of tries is bounded, so a run of name collisions ends in an error. An interrupted
    // open uses up a try as well.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = dir + "/.zarno-" + std::to_string(random()) + std::to_string(random());
        // O_EXCL makes the open fail if the name exists, even as a symbolic link, so another file
        // is never opened by mistake.
        int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST || errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        ::unlink(name.c_str());
        // The name is gone by now; the open descriptor keeps the data alive until it is closed.
        return File(fd);
    }
    return std::unexpected(IoError::from_errno(EEXIST));
}
}  // namespace

Result<File> create_temporary_file() {
    const std::string dir = temporary_directory();
    auto file = create_temporary_file_in(dir);
    if (!file) {
        return std::unexpected(file.error().retold(dir + ": cannot create a temporary file: " + file.error().text()));
    }
    return file;
}

Result<void> remove_file(std::string_view path) {
    if (auto ok = check_path(path); !ok) return std::unexpected(ok.error());
    std::string owned(path);
    // unlink removes a symbolic link itself, not the file it points to.
    if (::unlink(owned.c_str()) != 0) return std::unexpected(last_error());
    return {};
}

Result<FileIdentity> identity_of_path(std::string_view path) {
    if (auto ok = check_path(path); !ok) return std::unexpected(ok.error());
    std::string owned(path);
    struct stat st {};
    // stat follows symbolic links, so this identifies the file that opening the path would reach.
    if (::stat(owned.c_str(), &st) != 0) return std::unexpected(last_error());
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                        S_ISREG(st.st_mode)};
}

bool path_is_gone(const IoError& error) noexcept {
    return error.kind == ErrorKind::NotFound || error.kind == ErrorKind::NotADirectory || error.os_errno == ELOOP;
}

Result<void> empty_if_same_file(std::string_view path, const FileIdentity& expected) {
    // O_TRUNC is left out because the file must be identified before it is changed. O_NOCTTY keeps
    // a terminal at this path from becoming the controlling one.
    auto file = open_with(path, O_WRONLY | O_NONBLOCK | O_NOCTTY, 0);
    if (!file) return std::unexpected(std::move(file.error()));
    // Asked of the descriptor rather than the path, so the file checked is the file emptied even
    // if the path is replaced in between.
    auto opened = file->identity();
    if (!opened) return std::unexpected(std::move(opened.error()));
    // A different file is not an error: the caller gets success and the file stays as it was.
    if (!expected.regular || *opened != expected) return {};
    if (auto emptied = file->truncate(0); !emptied) return emptied;
    return file->close();
}

bool path_names_open_file(std::string_view path, const File& opened) {
    auto target = identity_of_path(path);
    if (!target) return false;
    auto source = opened.identity();
    // Only device and inode are compared, so this also works for devices and pipes.
    return source && source->device == target->device && source->inode == target->inode;
}

namespace {

// The kernel's copy of the rest of `from` into `to`; nothing when it cannot
// copy between these two files at all (the caller copies by hand then).
std::optional<Result<std::uint64_t>> kernel_copy(int from, int to) {
    std::uint64_t copied = 0;
    for (;;) {
        // Null offsets make the kernel use and advance both descriptors' own offsets, so each
        // round goes on where the last one ended, with at most 1 GiB requested at a time.
        ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, std::size_t{1} << 30, 0);
        if (n > 0) {
            copied += static_cast<std::uint64_t>(n);
            continue;
        }
        if (n == 0) return Result<std::uint64_t>(copied);
        if (errno == EINTR) continue;
        const bool unsupported = errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                                 errno == ETXTBSY || errno == EBADF;
        // The caller may switch to the buffer only while nothing has been copied. After that, the
        // same errors are reported as failures.
        if (unsupported && copied == 0) return std::nullopt;
        return Result<std::uint64_t>(std::unexpected(last_error()));
    }
}

Result<std::uint64_t> buffered_copy(File& from, File& to) {
    constexpr std::size_t kCopyBuffer = 256 * 1024;
    auto buffer = std::make_unique<char[]>(kCopyBuffer);
    std::uint64_t copied = 0;
    for (;;) {
        auto n = from.read_some(std::span<char>(buffer.get(), kCopyBuffer));
        if (!n) return std::unexpected(std::move(n.error()));
        // A read of zero bytes is the end of the source, and the total is returned.
        if (*n == 0) return copied;
        if (auto written = to.write_all(std::span<const char>(buffer.get(), *n)); !written)
            return std::unexpected(std::move(written.error()));
        copied += *n;
    }
}

}  // namespace

Result<std::uint64_t> copy_to_path(File& source, std::string_view path) {
    struct stat st {};
    // The mode is read before the target is opened, so a failure here leaves the target path
    // untouched.
    if (::fstat(source.fd(), &st) != 0) return std::unexpected(last_error());
    auto target = open_for_writing(path);
    if (!target) return std::unexpected(std::move(target.error()));
    // The creation mode went through the umask, and an existing file kept
    // its own bits: the copy gets the source's.
    if (::fchmod(target->fd(), st.st_mode & 07777) != 0) return std::unexpected(last_error());
    auto copied = kernel_copy(source.fd(), target->fd());
    // An empty optional selects the buffered copy. A real failure of the kernel copy is a filled
    // optional holding an error, and it is returned below without a second attempt.
    if (!copied) copied = buffered_copy(source, *target);
    if (!*copied) return std::unexpected(std::move(copied->error()));
    if (auto closed = target->close(); !closed) return std::unexpected(std::move(closed.error()));
    // The first star opens the optional, the second the result inside it.
    return **copied;
}

// A caller can restore the earlier hook by passing the returned one back in.
FaultHook exchange_fault_hook(FaultHook hook) { return std::exchange(t_fault_hook, std::move(hook)); }

}  // namespace zarno::io
