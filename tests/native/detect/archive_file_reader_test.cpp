/*
 * Checks how ArchiveFileReader keeps its logical position apart from the descriptor's offset while
 * it reads through an 8192-byte buffer, and how ArchiveByteCursor bounds its seeks over bytes in
 * memory. The file tests write a known pattern to a file, mix seeks and reads, and compare the
 * result with a substring of that pattern. Watching the descriptor's offset or the buffer's fill
 * tells which reads and seeks reached the file.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <string>

#include "detect/archive_file_reader.hpp"
#include "io/file.hpp"
#include "zip_fixture.hpp"

namespace zarno::detect {
namespace {

// The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, while byte 256
// is 1793 mod 256, which is 1. A read from a wrong offset therefore shows up in the comparison.
std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    return bytes;
}

// Seeking by 0 reports the offset without moving it, so the check does not disturb the reader.
off_t descriptor_offset(const ArchiveFileReader& reader) { return ::lseek(reader.file().fd(), 0, SEEK_CUR); }

// Makes a single read call and trims the result to the count returned, so a short read stays
// visible to the caller.
std::string read_n(ArchiveFileReader& reader, std::size_t n) {
    std::string out(n, '\0');
    auto count = reader.read(out);
    EXPECT_TRUE(count);
    out.resize(count ? *count : 0);
    return out;
}

TEST(ArchiveFileReader, StartsAtTheFilesOffset) {
    auto file = io::create_temporary_file();
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write_all(pattern(100)));
    ASSERT_TRUE(file->seek_to(40));
    auto reader = ArchiveFileReader::make(std::move(*file));
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->position(), 40u);
    EXPECT_EQ(read_n(*reader, 5), pattern(100).substr(40, 5));
}

TEST(ArchiveFileReader, SeekBelowZeroFailsAndKeepsThePosition) {
    ArchiveFileReader reader = testing::file_reader_over(pattern(100));
    auto moved = reader.seek_from_current(-1);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().kind, io::ErrorKind::InvalidInput);
    EXPECT_EQ(moved.error().text(), "Invalid archive seek");
    EXPECT_EQ(reader.position(), 0u);
    // INT64_MIN has no positive counterpart in 64 bits, so a plain negation of the distance would
    // overflow.
    EXPECT_FALSE(reader.seek_from_current(INT64_MIN));
    EXPECT_EQ(reader.position(), 0u);
}

TEST(ArchiveByteCursor, SeeksStayWithin64Bits) {
    ArchiveByteCursor cursor("abc");
    EXPECT_FALSE(cursor.seek_from_current(-1));
    EXPECT_FALSE(cursor.seek_from_end(-4));
    // A position past the end is allowed, up to the largest 64-bit value. One step further would
    // wrap to 0, so that seek must fail and leave the position alone.
    ASSERT_TRUE(cursor.seek_from_start(UINT64_MAX));
    EXPECT_FALSE(cursor.seek_from_current(1));
    EXPECT_EQ(cursor.position(), UINT64_MAX);
    char byte = 0;
    EXPECT_EQ(cursor.read(std::span<char>(&byte, 1)), 0u);  // past the end: nothing
    ASSERT_TRUE(cursor.seek_from_end(-1));
    EXPECT_EQ(cursor.read(std::span<char>(&byte, 1)), 1u);
    EXPECT_EQ(byte, 'c');
}

TEST(ArchiveFileReader, SeekInsideTheBufferMakesNoSystemCall) {
    const std::string bytes = pattern(20'000);
    ArchiveFileReader reader = testing::file_reader_over(bytes);
    EXPECT_EQ(read_n(reader, 10), bytes.substr(0, 10));
    const off_t offset = descriptor_offset(reader);
    EXPECT_EQ(offset, 8192);  // read ahead by one buffer
    ASSERT_TRUE(reader.seek_from_current(-10));
    EXPECT_EQ(descriptor_offset(reader), offset);
    EXPECT_EQ(read_n(reader, 10), bytes.substr(0, 10));
    // The position is 10 again, so this lands on 8010, inside the buffer, with 8192 - 8010 = 182
    // bytes left.
    ASSERT_TRUE(reader.seek_from_current(8000));
    EXPECT_EQ(descriptor_offset(reader), offset);
    EXPECT_EQ(read_n(reader, 200), bytes.substr(8010, 182));  // the rest of the buffer only
    EXPECT_EQ(read_n(reader, 100), bytes.substr(8192, 100));  // a refill
}

TEST(ArchiveFileReader, LargeReadFromAnEmptyBufferGoesStraightToTheFile) {
    const std::string bytes = pattern(20'000);
    ArchiveFileReader reader = testing::file_reader_over(bytes);
    EXPECT_EQ(read_n(reader, 8192), bytes.substr(0, 8192));
    EXPECT_EQ(reader.buffer_filled(), 0u);
    // One byte under the buffer size, so this read goes through the buffer and ends at 16383, one
    // byte before the buffered range does.
    EXPECT_EQ(read_n(reader, 8191), bytes.substr(8192, 8191));
    EXPECT_EQ(reader.buffer_filled(), 8192u);  // a smaller one refills the buffer
    EXPECT_EQ(read_n(reader, 9000), bytes.substr(16383, 1));  // never spans a refill
}

TEST(ArchiveFileReader, SeeksOutsideTheBufferKeepThePositionTrue) {
    const std::string bytes = pattern(30'000);
    ArchiveFileReader reader = testing::file_reader_over(bytes);
    struct Step {
        const char* what;
        std::int64_t from_current;
        std::uint64_t position;
    };
    ASSERT_EQ(read_n(reader, 1), bytes.substr(0, 1));
    // Each distance starts after the 3 bytes read in the step before: 20,001 + 3 - 15,000 = 5,004,
    // then 5,004 + 3 - 5,007 = 0.
    for (const Step& step : {Step{"forward past the buffer", 20'000, 20'001}, Step{"back past the buffer", -15'000, 5'004},
                             Step{"back to the start", -5'007, 0}}) {
        SCOPED_TRACE(step.what);
        auto moved = reader.seek_from_current(step.from_current);
        ASSERT_TRUE(moved);
        EXPECT_EQ(*moved, step.position);
        EXPECT_EQ(read_n(reader, 3), bytes.substr(step.position, 3));
    }
    auto end = reader.seek_from_end(-4);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, bytes.size() - 4);
    EXPECT_EQ(read_n(reader, 10), bytes.substr(bytes.size() - 4));
    EXPECT_EQ(read_n(reader, 10), "");
    ASSERT_TRUE(reader.seek_from_start(12'345));
    EXPECT_EQ(read_n(reader, 2), bytes.substr(12'345, 2));
    // Beyond what a signed offset reaches: one absolute seek, refused by the system.
    EXPECT_FALSE(reader.seek_from_start(UINT64_MAX - 1));
    // The refused seek leaves the position at 12,345 plus the 2 bytes just read.
    EXPECT_EQ(reader.position(), 12'347u);
}

}  // namespace
}  // namespace zarno::detect
