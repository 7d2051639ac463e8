/*
 * Exercises the file layer against the real file system: opening, reading and writing by offset or
 * by position, reserving space, comparing file identities and copying. Tests that need one file
 * use a temporary file, and those that need several paths or links mostly build them in a
 * ScratchDir, which removes them when the test ends. Some tests change state that outlives them,
 * such as TMPDIR, the umask or the fault hook, and have to put it back for the tests that follow.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <string_view>

#include "io/file.hpp"

namespace zarno::io {
namespace {

TEST(FileIo, PathWithNulIsRefusedBeforeAnySystemCall) {
    using namespace std::string_literals;
    // The s suffix keeps the NUL inside the string; a plain literal would pass just "a". An errno
    // in the error would mean that a system call had been made after all.
    auto reading = open_for_reading("a\0b"s);
    auto writing = open_for_writing("/tmp/x\0y"s);
    for (const auto* result : {&reading, &writing}) {
        ASSERT_FALSE(*result);
        EXPECT_EQ(result->error().text(), "file name contained an unexpected NUL byte");
        EXPECT_FALSE(result->error().has_errno());
    }
}

TEST(FileIo, MissingFileCarriesErrnoText) {
    auto result = open_for_reading("/nonexistent-dir/zarno-test");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::NotFound);
    // 2 is ENOENT. The system's own wording can vary, so the text is checked only for its ending
    // with this number.
    EXPECT_EQ(result.error().os_errno, 2);
    EXPECT_TRUE(result.error().text().ends_with(" (os error 2)")) << result.error().text();
}

TEST(FileIo, TemporaryFileRoundTripAndShortRead) {
    auto file = create_temporary_file();
    ASSERT_TRUE(file) << file.error().text();
    std::string data = "hello";
    // Writing 5 bytes at position 10 of an empty file makes it 15 bytes long, so the later request
    // for 6 bytes from position 10 runs one byte past the end and must fail as a whole.
    ASSERT_TRUE(file->write_all_at(data, 10));
    std::string back(5, '\0');
    ASSERT_TRUE(file->read_exact_at(back, 10));
    EXPECT_EQ(back, "hello");
    std::string more(6, '\0');
    auto short_read = file->read_exact_at(more, 10);
    ASSERT_FALSE(short_read);
    EXPECT_EQ(short_read.error().text(), "failed to fill whole buffer");
}

TEST(FileIo, TemporaryFileInMissingDirectoryFails) {
    const char* old = std::getenv("TMPDIR");
    // Copied first because setenv may invalidate the pointer that getenv returned; after that, old
    // just tells whether the variable was set.
    std::string saved = old ? old : "";
    setenv("TMPDIR", "/nonexistent-zarno-dir", 1);
    auto file = create_temporary_file();
    // Restored before the first assertion, since a failing ASSERT returns at once and would leave
    // the bad directory to later tests.
    if (old) setenv("TMPDIR", saved.c_str(), 1); else unsetenv("TMPDIR");
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().kind, ErrorKind::NotFound);
    EXPECT_TRUE(file.error().text().starts_with("/nonexistent-zarno-dir: cannot create a temporary file: "))
        << file.error().text();
}

TEST(FileIo, SeekMovesTheOffsetBothWays) {
    auto file = create_temporary_file();
    ASSERT_TRUE(file) << file.error().text();
    ASSERT_TRUE(file->write_all(std::string("0123456789")));
    ASSERT_EQ(file->seek_to(2), 2u);
    std::string two(2, '\0');
    ASSERT_EQ(file->read_once(two), 2u);
    EXPECT_EQ(two, "23");
    // The read of "23" left the offset at 4, so moving by -3 gives 1, and the next two bytes are
    // "12".
    ASSERT_EQ(file->seek_by(-3), 1u);
    ASSERT_EQ(file->read_some(two), 2u);
    EXPECT_EQ(two, "12");
    // The offset is now 3, so -10 would lead to -7, which the system refuses with EINVAL.
    auto before_start = file->seek_by(-10);
    ASSERT_FALSE(before_start);
    EXPECT_EQ(before_start.error().os_errno, EINVAL);
}

TEST(FileIo, NonblockingOpenOfAFifoDoesNotWait) {
    std::string path = "/tmp/zarno-fifo-" + std::to_string(::getpid());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // A plain open of a FIFO for reading waits until a writer appears. The name is unlinked before
    // the result is checked, so a failure leaves nothing in /tmp; the open descriptor works on
    // without it.
    auto file = open_for_reading_nonblocking(path);
    ::unlink(path.c_str());
    ASSERT_TRUE(file) << file.error().text();
    std::string buffer(4, '\0');
    EXPECT_EQ(file->read_once(buffer), 0u);  // no writer: empty, not blocked
    // A FIFO has no offset to move, so seeking must report an error.
    EXPECT_FALSE(file->seek_to(0));
}

TEST(FileIo, ReserveExtendsAndNeverShrinks) {
    auto file = create_temporary_file();
    ASSERT_TRUE(file) << file.error().text();
    auto length = [&] {
        struct stat st {};
        ::fstat(file->fd(), &st);
        return static_cast<std::uint64_t>(st.st_size);
    };
    ASSERT_TRUE(file->reserve(10'000));
    EXPECT_EQ(length(), 10'000u);
    // Filled with x so that the zeros compared below can only have come from the file.
    std::string zeros(10'000, 'x');
    ASSERT_TRUE(file->read_exact_at(zeros, 0));
    EXPECT_EQ(zeros, std::string(10'000, '\0'));
    ASSERT_TRUE(file->reserve(100));
    EXPECT_EQ(length(), 10'000u);
}

// The seam fails exactly the calls of its point while it is set.
TEST(FileIo, FaultHookFailsItsPointOnly) {
    auto file = create_temporary_file();
    ASSERT_TRUE(file) << file.error().text();
    // The hook returns the errno to fail with, or 0 to let the call go ahead. It hits
    // write_all_at, while reserve passes another point and succeeds.
    auto previous = exchange_fault_hook([](FaultPoint point) { return point == FaultPoint::PositionedWrite ? EIO : 0; });
    auto write = file->write_all_at(std::string("abc"), 0);
    auto reserve = file->reserve(3);
    exchange_fault_hook(std::move(previous));
    ASSERT_FALSE(write);
    EXPECT_EQ(write.error().os_errno, EIO);
    EXPECT_TRUE(reserve);
    EXPECT_TRUE(file->write_all_at(std::string("abc"), 0));
}

// A scratch directory of its own, removed with what it holds.
struct ScratchDir {
    std::string path;
    ScratchDir() {
        // mkdtemp writes the final name over the six X characters, so this has to be a writable
        // array.
        char name[] = "/tmp/zarno-io-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~ScratchDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string file(std::string_view name) const { return path + "/" + std::string(name); }
};

// A failing ASSERT leaves this helper, not the test that called it.
void write_text(const std::string& path, std::string_view text) {
    auto file = open_for_writing(path);
    ASSERT_TRUE(file) << file.error().text();
    ASSERT_TRUE(file->write_all(text));
}

std::string read_text(const std::string& path) {
    auto file = open_for_reading(path);
    if (!file) return "<missing>";
    std::string text;
    char buffer[4096];
    // An error ends the loop like the end of the file does, and the text read so far is returned.
    while (auto n = file->read_some(buffer)) {
        if (*n == 0) break;
        text.append(buffer, *n);
    }
    return text;
}

unsigned permission_bits(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    // The mask drops the file type: a regular file's mode 0100664 becomes 0664.
    return st.st_mode & 07777;
}

TEST(FileIo, PathNamesOpenFileThroughAnySpellingOrLink) {
    ScratchDir dir;
    const std::string source = dir.file("source");
    write_text(source, "x");
    write_text(dir.file("other"), "x");
    ASSERT_EQ(::symlink(source.c_str(), dir.file("symlink").c_str()), 0);
    ASSERT_EQ(::link(source.c_str(), dir.file("hardlink").c_str()), 0);
    // sub must exist for "sub/../source" to resolve.
    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0700), 0);
    auto opened = open_for_reading(source);
    ASSERT_TRUE(opened);
    struct Case {
        std::string path;
        bool same;
    };
    // "other" holds the same byte as source, so a comparison of contents would wrongly match it. A
    // missing path gives false, not an error.
    const Case cases[] = {
        {source, true},          {dir.file("sub/../source"), true}, {dir.file("symlink"), true},
        {dir.file("hardlink"), true}, {dir.file("other"), false},   {dir.file("missing"), false},
    };
    for (const Case& c : cases) EXPECT_EQ(path_names_open_file(c.path, *opened), c.same) << c.path;
}

// Only the very file recorded is emptied, through whatever link; another
// file at the path, or a recorded identity that is no regular file, leaves
// the contents alone.
TEST(FileIo, EmptyIfSameFileTouchesOnlyTheRecordedRegularFile) {
    ScratchDir dir;
    const std::string own = dir.file("own");
    const std::string other = dir.file("other");
    ASSERT_EQ(::symlink(own.c_str(), dir.file("link").c_str()), 0);
    struct Case {
        std::string path;
        bool regular;
        std::string left;
    };
    const Case cases[] = {
        {dir.file("link"), true, ""},
        {other, true, "text"},
        {own, false, "text"},
    };
    for (const Case& c : cases) {
        write_text(own, "text");
        write_text(other, "text");
        // Taken anew in each round, after the contents are written back, because the first row
        // empties own.
        auto identity = identity_of_path(own);
        ASSERT_TRUE(identity);
        // Overriding the flag stands for a recorded pipe or device without having to create one.
        identity->regular = c.regular;
        // Leaving a different file alone counts as success; only the contents show whether
        // something was emptied.
        EXPECT_TRUE(empty_if_same_file(c.path, *identity)) << c.path;
        EXPECT_EQ(read_text(own), c.left) << c.path;
        EXPECT_EQ(read_text(other), "text") << c.path;
    }
    auto identity = identity_of_path(own);
    ASSERT_TRUE(identity);
    EXPECT_EQ(empty_if_same_file(dir.file("missing"), *identity).error().kind, ErrorKind::NotFound);
}

// Failures that mean nothing is at the path any more, and one that does not.
TEST(FileIo, PathIsGoneForMissingNotADirectoryAndLinkLoops) {
    ScratchDir dir;
    write_text(dir.file("file"), "x");
    // The target is relative to the link's own directory, so the link points to itself and
    // resolving it fails with ELOOP.
    ASSERT_EQ(::symlink("loop", dir.file("loop").c_str()), 0);
    struct Case {
        std::string path;
        bool gone;
    };
    const Case cases[] = {
        {dir.file("missing"), true},
        {dir.file("file/below"), true},
        {dir.file("loop/below"), true},
        {dir.file("loop"), true},
    };
    for (const Case& c : cases) {
        auto result = identity_of_path(c.path);
        ASSERT_FALSE(result) << c.path;
        EXPECT_EQ(path_is_gone(result.error()), c.gone) << c.path;
    }
    // Denied access says nothing about whether the file still exists.
    EXPECT_FALSE(path_is_gone(IoError::from_errno(EACCES)));
}

// The copy takes the source's permission bits exactly, whatever the umask
// and whatever bits an existing target had.
TEST(FileIo, CopyToPathTakesBytesAndPermissionBits) {
    ScratchDir dir;
    const std::string source = dir.file("source");
    const std::string target = dir.file("target");
    std::string bytes(300'000, '\0');
    // The values repeat every 256 bytes and include NUL, so lost or shifted blocks show unless the
    // shift is a multiple of 256.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    write_text(source, bytes);
    ASSERT_EQ(::chmod(source.c_str(), 0664), 0);
    write_text(target, "old contents that are longer than nothing");
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    // Under this umask a file created with 0664 would get 0600, which is also what the target has
    // already. The 0664 expected below can thus only come from setting the bits explicitly.
    const mode_t saved = ::umask(077);
    auto opened = open_for_reading(source);
    ASSERT_TRUE(opened);
    auto copied = copy_to_path(*opened, target);
    ::umask(saved);
    ASSERT_TRUE(copied) << copied.error().text();
    EXPECT_EQ(*copied, bytes.size());
    EXPECT_EQ(read_text(target), bytes);
    EXPECT_EQ(permission_bits(target), 0664u);
}

// A pipe cannot be copied by the kernel: the bytes go through the buffer.
TEST(FileIo, CopyToPathFromAPipeCopiesByHand) {
    ScratchDir dir;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    File read_end(fds[0]);
    {
        // The inner block closes the write end. While it stayed open, the copy would wait for more
        // bytes and never see the end of the pipe. The 11 bytes fit in the pipe's buffer, so
        // writing them before there is a read does not block.
        File write_end(fds[1]);
        ASSERT_TRUE(write_end.write_all(std::string_view("piped bytes")));
    }
    auto copied = copy_to_path(read_end, dir.file("target"));
    ASSERT_TRUE(copied) << copied.error().text();
    EXPECT_EQ(*copied, 11u);
    EXPECT_EQ(read_text(dir.file("target")), "piped bytes");
}

TEST(FileIo, CopyToPathInMissingDirectoryFails) {
    auto source = create_temporary_file();
    ASSERT_TRUE(source);
    auto copied = copy_to_path(*source, "/nonexistent-dir/zarno-copy");
    ASSERT_FALSE(copied);
    // The source is open already, so ENOENT can only concern the target's directory.
    EXPECT_EQ(copied.error().os_errno, ENOENT);
}

}  // namespace
}  // namespace zarno::io
