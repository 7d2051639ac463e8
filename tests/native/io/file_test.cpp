#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <string>

#include "io/file.hpp"

namespace zarno::io {
namespace {

TEST(FileIo, PathWithNulIsRefusedBeforeAnySystemCall) {
    using namespace std::string_literals;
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
    EXPECT_EQ(result.error().os_errno, 2);
    EXPECT_TRUE(result.error().text().ends_with(" (os error 2)")) << result.error().text();
}

TEST(FileIo, TemporaryFileRoundTripAndShortRead) {
    auto file = create_temporary_file();
    ASSERT_TRUE(file) << file.error().text();
    std::string data = "hello";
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
    std::string saved = old ? old : "";
    setenv("TMPDIR", "/nonexistent-zarno-dir", 1);
    auto file = create_temporary_file();
    if (old) setenv("TMPDIR", saved.c_str(), 1); else unsetenv("TMPDIR");
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().kind, ErrorKind::NotFound);
}

TEST(FileIo, SeekMovesTheOffsetBothWays) {
    auto file = create_temporary_file();
    ASSERT_TRUE(file) << file.error().text();
    ASSERT_TRUE(file->write_all(std::string("0123456789")));
    ASSERT_EQ(file->seek_to(2), 2u);
    std::string two(2, '\0');
    ASSERT_EQ(file->read_once(two), 2u);
    EXPECT_EQ(two, "23");
    ASSERT_EQ(file->seek_by(-3), 1u);
    ASSERT_EQ(file->read_some(two), 2u);
    EXPECT_EQ(two, "12");
    auto before_start = file->seek_by(-10);
    ASSERT_FALSE(before_start);
    EXPECT_EQ(before_start.error().os_errno, EINVAL);
}

TEST(FileIo, NonblockingOpenOfAFifoDoesNotWait) {
    std::string path = "/tmp/zarno-fifo-" + std::to_string(::getpid());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    auto file = open_for_reading_nonblocking(path);
    ::unlink(path.c_str());
    ASSERT_TRUE(file) << file.error().text();
    std::string buffer(4, '\0');
    EXPECT_EQ(file->read_once(buffer), 0u);  // no writer: empty, not blocked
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
    auto previous = exchange_fault_hook([](FaultPoint point) { return point == FaultPoint::PositionedWrite ? EIO : 0; });
    auto write = file->write_all_at(std::string("abc"), 0);
    auto reserve = file->reserve(3);
    exchange_fault_hook(std::move(previous));
    ASSERT_FALSE(write);
    EXPECT_EQ(write.error().os_errno, EIO);
    EXPECT_TRUE(reserve);
    EXPECT_TRUE(file->write_all_at(std::string("abc"), 0));
}

}  // namespace
}  // namespace zarno::io
