/*
 * Checks CsvRecordSource::read_record on two scales. Short inputs go through source_over and
 * read_all, which flattens a whole run into a list of records with an error as its last entry, so
 * one comparison covers records, end and failure. Inputs near the 64 MiB mark come from
 * source_of_runs and are read one record at a time, pairing an input that just fits with one that
 * just exceeds it. A successful read holds either a record or nothing at the end, so tests check
 * both layers before using a record.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "csv/csv_record_source.hpp"
#include "csv_fixture.hpp"

namespace zarno::csv::testing {
namespace {

using Records = std::vector<std::vector<std::string>>;

struct Case {
    const char* name;
    std::string input;
    Records expected;  // an error as a last record {"!message"}
};

// The leading "!" is the mark read_all puts before an error's text. This must stay defined above
// kCases, whose initializers append to it.
const std::string kInvalid = "!CSV row contains invalid UTF-8: ";

// Error indexes run over the record's field bytes joined together, without delimiters, enclosing
// quotes or line ends: in "ab,c\xC3,\xA9" the bytes a, b, c take 0 to 2, so the split character is
// reported at 3. When adding input, keep hex digits from directly following a \x escape, which
// would absorb them, and give an explicit length to text holding a NUL.
const Case kCases[] = {
    {"empty file", "", {}},
    {"only line ends", "\r\n\n\r\r\n\n", {}},
    {"CRLF, LF and no line end", "a,b\r\nc\nd", {{"a", "b"}, {"c"}, {"d"}}},
    {"a CR alone ends a record", "a\rb\r\rc\r", {{"a"}, {"b"}, {"c"}}},
    {"blank lines between and before", "\n\r\na\n\n\nb\n", {{"a"}, {"b"}}},
    {"trailing delimiter", "a,\n,\n", {{"a", ""}, {"", ""}}},
    {"trailing delimiter at the end", "a,", {{"a", ""}}},
    {"quoted empty field", "\"\"\n\"\",\"\"", {{""}, {"", ""}}},
    {"quoted delimiter and doubled quotes", "\"x,\"\"y\"\"\"\n", {{"x,\"y\""}}},
    {"line ends inside quotes", "\"a\r\nb\rc\nd\",e\r\nf", {{"a\r\nb\rc\nd", "e"}, {"f"}}},
    {"byte-order mark is content", "\xEF\xBB\xBFid,text\n", {{"\xEF\xBB\xBFid", "text"}}},
    {"no trimming", " a , \" b\" \n", {{" a ", " \" b\" "}}},
    {"text after a closing quote", "\"ab\"cd,e\n\"ab\"c\"d\n", {{"abcd", "e"}, {"abc\"d"}}},
    {"quote inside an unquoted field", "a\"b\",c\"\n", {{"a\"b\"", "c\""}}},
    {"quoted field open at the end", "x,\"ab\r\n", {{"x", "ab\r\n"}}},
    {"lone opening quote at the end", "a,\"", {{"a", ""}}},
    {"NUL is content", std::string("a\0b\n", 4), {{std::string("a\0b", 3)}}},
    {"non-ASCII", "é,\"日本\"\n", {{"é", "日本"}}},
    {"C3 and A9 across a comma", "ok\n\xC3,\xA9\n",
     {{"ok"}, {kInvalid + "incomplete utf-8 byte sequence from index 0"}}},
    {"a four-byte character split across quoted fields", "\"x\xF0\x9F\",\"\x98\x80\"\n",
     {{kInvalid + "incomplete utf-8 byte sequence from index 1"}}},
    {"a split in a later field counts from the record's first field byte", "ab,c\xC3,\xA9\n",
     {{kInvalid + "incomplete utf-8 byte sequence from index 3"}}},
    {"a quote kept in an unquoted field is content", "x\xF0\x9F\"\x98\x80\n",
     {{kInvalid + "invalid utf-8 sequence of 2 bytes from index 1"}}},
    {"index counts field bytes only", "\"ab\",c\xE0\x80\n",
     {{kInvalid + "invalid utf-8 sequence of 1 bytes from index 3"}}},
    {"sequence of two bytes", "\"a\",\"\",b\xE2\x82x\n",
     {{kInvalid + "invalid utf-8 sequence of 2 bytes from index 2"}}},
    {"cut off by the end of the file", "a,\"b\xE2\x82", {{kInvalid + "incomplete utf-8 byte sequence from index 2"}}},
    {"a surrogate", "\xED\xA0\x80\n", {{kInvalid + "invalid utf-8 sequence of 1 bytes from index 0"}}},
};

// Chunks of 1, 2 and 3 bytes put read edges between CR and LF, between doubled quotes and inside
// multi-byte characters, while 65536 exceeds every input here. The records and error indexes must
// not depend on where the edges fall.
TEST(CsvRecordSource, RecordsInEveryChunking) {
    for (const Case& c : kCases) {
        for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{65536}}) {
            SCOPED_TRACE(std::string(c.name) + ", chunk " + std::to_string(chunk));
            CsvRecordSource source = source_over(c.input, chunk);
            EXPECT_EQ(read_all(source), c.expected);
        }
    }
}

// The record completed before the failure must still be delivered; the next read reports the error
// instead of an end or a partial record.
TEST(CsvRecordSource, ReadFailureIsAnIoError) {
    CsvRecordSource source(std::make_unique<StringSource>("a\nb,c\n", 65536, 3));
    auto first = source.read_record();
    ASSERT_TRUE(first && first->has_value());
    EXPECT_EQ((*first)->fields(), std::vector<std::string>{"a"});
    auto second = source.read_record();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind(), io::InterchangeError::Kind::Io);
    EXPECT_EQ(second.error().display_text(), "Input/output error (os error 5)");
}

// Pass and fail on either side of each measure's exact boundary.
struct Boundary {
    const char* name;
    std::vector<RunSource::Run> passing;
    std::vector<RunSource::Run> failing;
    std::size_t passing_fields;
};

constexpr std::size_t kLimit = 67'108'864;
// 56 per field: 1,198,372 * 56 <= 64 MiB < 1,198,373 * 56.
constexpr std::size_t kMostEmptyFields = 1'198'372;
// 3 per byte plus 56 for the one field: 3 * 22,369,602 + 56 = 64 MiB - 2.
constexpr std::size_t kLongestField = 22'369'602;

TEST(CsvRecordSource, BothMeasuresAtTheirExactBoundaries) {
    // Commas separate fields, so kMostEmptyFields - 1 of them make kMostEmptyFields fields. In the
    // blank-line rows, kLimit - 2 line ends plus the two bytes of "a\n" come to exactly kLimit and
    // pass; one more fails.
    const Boundary boundaries[] = {
        {"empty fields", {{",", kMostEmptyFields - 1}, {"\n"}}, {{",", kMostEmptyFields}, {"\n"}}, kMostEmptyFields},
        {"one long field", {{"x", kLongestField}, {"\n"}}, {{"x", kLongestField + 1}, {"\n"}}, 1},
        {"one long quoted field never closed", {{"\""}, {"x", kLongestField}}, {{"\""}, {"x", kLongestField + 1}}, 1},
        // Only skipped blank lines bring the consumed count to the mark: the
        // record "a" and its own line end count too.
        {"blank lines, then a LF record", {{"\n", kLimit - 2}, {"a\n"}}, {{"\n", kLimit - 1}, {"a\n"}}, 1},
        {"blank lines, then a CR LF record", {{"\n", kLimit - 3}, {"a\r\n"}}, {{"\n", kLimit - 2}, {"a\r\n"}}, 1},
        {"blank lines, then a record at the end", {{"\n", kLimit - 1}, {"a"}}, {{"\n", kLimit}, {"a"}}, 1},
    };
    for (const Boundary& b : boundaries) {
        SCOPED_TRACE(b.name);
        CsvRecordSource passing = source_of_runs(b.passing);
        auto record = passing.read_record();
        ASSERT_TRUE(record && record->has_value());
        EXPECT_EQ((*record)->field_count(), b.passing_fields);
        CsvRecordSource failing = source_of_runs(b.failing);
        auto refused = failing.read_record();
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().display_text(), kRowTooLarge);
    }
}

// The kLimit - 2 blank lines plus "b\n" make exactly kLimit, so even a single byte carried over
// from the first record's CR LF would turn the second read into an error.
TEST(CsvRecordSource, ALineEndCountsTowardItsOwnRecordNotTheNext) {
    // After "a\r\n", the next record starts afresh: blank lines up to the
    // mark, then "b\n", pass.
    CsvRecordSource source = source_of_runs({{"a\r\n"}, {"\n", kLimit - 2}, {"b\n"}});
    auto first = source.read_record();
    ASSERT_TRUE(first && first->has_value());
    auto second = source.read_record();
    ASSERT_TRUE(second && second->has_value());
    EXPECT_EQ((*second)->fields(), std::vector<std::string>{"b"});
}

TEST(CsvRecordSource, LineEndsPastTheMarkAtTheEndFailInsteadOfEnding) {
    // kLimit / 2 pairs of two bytes are exactly kLimit, which is still allowed, so the read
    // succeeds with no record.
    CsvRecordSource at_mark = source_of_runs({{"a\n"}, {"\r\n", kLimit / 2}});
    ASSERT_TRUE(at_mark.read_record());
    auto end = at_mark.read_record();
    ASSERT_TRUE(end);
    EXPECT_FALSE(end->has_value());

    // One extra LF makes kLimit + 1 skipped bytes, and the size error takes precedence over the
    // end although no record follows.
    CsvRecordSource past = source_of_runs({{"a\n"}, {"\r\n", kLimit / 2}, {"\n"}});
    ASSERT_TRUE(past.read_record());
    auto refused = past.read_record();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display_text(), kRowTooLarge);
}

}  // namespace
}  // namespace zarno::csv::testing
