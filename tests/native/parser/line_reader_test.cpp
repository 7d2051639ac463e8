/*
 * Checks how raw bytes become logical lines and how failures on the way are reported. A LineReader
 * pulls chunks from a source, and repeated calls of next_document_line give the next content line,
 * an empty optional at the end of input, or an error; read_all drives that loop to its end.
 * StringSource counts its reads, so the tests can also prove when the reader stops asking for
 * bytes. The cases cover line ends, indentation and depth, UTF-8, the length limit, failing reads
 * and the display of errors.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/file.hpp"
#include "parser/document_fixture.hpp"
#include "parser/line_reader.hpp"
#include "parser/parse_error.hpp"

namespace zarno::parser {
namespace {

using testing::reader_over;
using testing::StringSource;

struct SeenLine {
    // An owned copy of the content, because the DocumentLine it came from is gone at the end of
    // each turn of the loop in read_all.
    std::string content;
    std::uint64_t line_number;
    std::uint64_t start_offset;
    std::uint64_t end_offset;
    std::uint64_t depth;
    bool operator==(const SeenLine&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print lines when a comparison
// fails.
void PrintTo(const SeenLine& line, std::ostream* os) {
    *os << "{\"" << line.content << "\", " << line.line_number << ", " << line.start_offset << ", "
        << line.end_offset << ", " << line.depth << "}";
}

// Every logical line up to the end, or the display text of the first error.
std::vector<SeenLine> read_all(LineReader& reader, std::string* error = nullptr) {
    std::vector<SeenLine> lines;
    for (;;) {
        auto next = next_document_line(reader);
        if (!next) {
            // Written only on failure. A caller that passes an empty string and finds it still
            // empty knows that the input was read to its end; the lines read before an error are
            // returned in both cases.
            if (error) *error = next.error().display_text();
            return lines;
        }
        if (!next->has_value()) return lines;
        const DocumentLine& line = **next;
        lines.push_back({std::string(line_content(line)), line.line_number, line.start_offset,
                         line.end_offset, line.depth});
    }
}

TEST(LineReader, LineEndsCommentsAndBlankLinesAtEveryChunkSize) {
    // CR LF and a CR at the very end lose their CR; any other CR is content.
    // Comment lines (also behind a tab or odd spaces) and blank lines are
    // skipped but counted; trailing spaces leave the content.
    const std::string text =
        "# c\r\n"
        "a\r\n"
        "\t# tabbed comment\n"
        "   # odd comment\n"
        "b\rc  \n"
        "\n"
        "    \n"
        "  x = 1 # kept\r\r\n"
        "d\r";
    // The start offset includes the indentation, and the end offset includes trailing spaces but
    // not the line end. The line with `b` starts at byte 43, holds three content bytes and two
    // spaces, and so ends at 48. The line with `x` runs from 55 to 70: of its two CRs only the one
    // before the LF is dropped, and its two spaces of indentation give depth 1.
    const std::vector<SeenLine> expected = {
        {"a", 2, 5, 6, 0},
        {"b\rc", 5, 43, 48, 0},
        {"x = 1 # kept\r", 8, 55, 70, 1},
        {"d", 9, 72, 73, 0},
    };
    // Small chunks make CR and LF arrive in separate reads, so the reader must carry its state
    // from one chunk to the next; the largest size delivers the whole text at once.
    for (const std::size_t chunk : {1u, 2u, 3u, 7u, 65536u}) {
        SCOPED_TRACE(chunk);
        auto reader = reader_over(text, chunk);
        std::string error;
        EXPECT_EQ(read_all(reader, &error), expected);
        EXPECT_EQ(error, "");
        EXPECT_EQ(reader.line_count, 9u);
        EXPECT_EQ(reader.byte_offset, text.size());
    }
}

TEST(LineReader, EndOfInputIsStableAndNotReadTwice) {
    auto source = std::make_unique<StringSource>("a");
    // The reader takes ownership of the source, so this pointer serves only to look at the counter
    // and is valid only while the reader lives.
    StringSource* raw = source.get();
    LineReader reader(std::move(source));
    ASSERT_EQ(read_all(reader).size(), 1u);
    const int reads = raw->reads;
    auto again = next_document_line(reader);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->has_value());
    EXPECT_EQ(raw->reads, reads);
    EXPECT_EQ(end_of_input_position(reader), (SourcePosition{2, 1, 1}));
}

struct LineCase {
    const char* name;
    std::string text;
    std::string expected;  // display text of the error, or "" when every line reads
};

TEST(LineReader, MalformedPhysicalLines) {
    // Blank lines obey the indentation rules too: three spaces are refused, four pass, and 34
    // spaces are depth 17 even with nothing behind them. A tab in the indentation is reported
    // ahead of an odd number of spaces. Comments must still be valid UTF-8. Columns count whole
    // characters, so a bad byte after a two-byte and a three-byte character stands at column 3.
    const std::vector<LineCase> cases = {
        {"three spaces", "a\n   \n", "ZRN004 at line 2, column 4: indentation must use multiples of two spaces"},
        {"four spaces are blank", "a\n    \nb", ""},
        {"34 spaces", std::string(34, ' ') + "\n",
         "ZRN016 at line 1, column 35: nesting depth 17 exceeds configured limit 16"},
        {"depth 17 item", std::string(34, ' ') + "a = 1\n",
         "ZRN016 at line 1, column 35: nesting depth 17 exceeds configured limit 16"},
        {"depth 16 item", std::string(32, ' ') + "a = 1\n", ""},
        {"tab after spaces", "a\nb\n  \tc = 1\n",
         "ZRN004 at line 3, column 3: tab characters are not permitted in indentation"},
        {"tab alone", "\t\n", "ZRN004 at line 1, column 1: tab characters are not permitted in indentation"},
        {"odd before tab", "   \tx\n", "ZRN004 at line 1, column 4: tab characters are not permitted in indentation"},
        {"tab inside content", "a\tb = 1\n", ""},
        {"bad byte in comment", "ok\n# caf\xc3\n", "ZRN002 at line 2, column 6: input is not valid UTF-8"},
        {"column counts characters", "\xc3\xa9\xe2\x82\xac\xff", "ZRN002 at line 1, column 3: input is not valid UTF-8"},
        {"overlong form", "a\xc0\xaf", "ZRN002 at line 1, column 2: input is not valid UTF-8"},
        {"encoded surrogate", "\xed\xa0\x80", "ZRN002 at line 1, column 1: input is not valid UTF-8"},
        {"byte-order mark stays content", "\xef\xbb\xbf@zarno 1\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = reader_over(c.text, 5);
        std::string error;
        read_all(reader, &error);
        EXPECT_EQ(error, c.expected);
    }
}

TEST(LineReader, ErrorsCarryOffsetsOfTheFile) {
    auto reader = reader_over("a\r\n  \tb\n");
    auto line = next_document_line(reader);
    ASSERT_TRUE(line);
    auto failed = next_document_line(reader);
    ASSERT_FALSE(failed);
    // The offset counts from the start of the input and includes the dropped CR: three bytes for
    // the first line and two spaces give 5, while the column starts anew at each line.
    EXPECT_EQ(failed.error().span, SourceSpan::at(SourcePosition{2, 3, 5}));
}

// Builds a property line of exactly the given length: five bytes up to the opening quote, the
// filler, and the closing quote. The length must be at least 6, or the unsigned subtraction wraps
// around.
std::string line_of(std::size_t bytes) {
    std::string text = "a = \"";
    text.append(bytes - text.size() - 1, 'x');
    text += '"';
    return text;
}

TEST(LineReader, LineLimitCountsACarriageReturnBeforeTheLineFeed) {
    const std::string exact = line_of(1'048'576);
    ASSERT_EQ(exact.size(), 1'048'576u);
    // Followed by LF, and as a last line without one.
    for (const std::string& text : {exact + "\nb\n", exact}) {
        auto reader = reader_over(text);
        std::string error;
        const auto lines = read_all(reader, &error);
        EXPECT_EQ(error, "");
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0].content.size(), 1'048'576u);
        EXPECT_EQ(lines.size(), text.size() == exact.size() ? 1u : 2u);
    }
    // The limit applies before the CR is dropped, so 1048576 bytes followed by CR LF are one byte
    // too many, although the content alone would fit.
    const std::vector<LineCase> cases = {
        {"exact then CR LF", exact + "\r\nb\n", "ZRN003 at line 1, column 1048577: line exceeds 1048576 bytes"},
        {"one byte more", "# first\n" + line_of(1'048'577) + "\n",
         "ZRN003 at line 2, column 1048577: line exceeds 1048576 bytes"},
        {"exact then CR at the end", exact + "\r", "ZRN003 at line 1, column 1048577: line exceeds 1048576 bytes"},
        // The limit cuts a two-byte character in half: the error stands
        // after the last whole character.
        {"cut character", std::string(1'048'575, 'x') + "\xc3\xa9" + "\n",
         "ZRN003 at line 1, column 1048576: line exceeds 1048576 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The added tail leaves plenty of input behind the refused line, which gives the read
        // count below something to prove.
        auto source = std::make_unique<StringSource>(c.text + std::string(300'000, 'z'));
        StringSource* raw = source.get();
        LineReader reader(std::move(source));
        std::string error;
        read_all(reader, &error);
        EXPECT_EQ(error, c.expected);
        // The rest of a runaway line is not read.
        EXPECT_LE(raw->reads, 18);
    }
}

TEST(LineReader, FailedReadEndsWithKindIoAtTheLineBeingRead) {
    auto source = std::make_unique<StringSource>("a\nbcd\nmore\n", 2, 4);
    StringSource* raw = source.get();
    LineReader reader(std::move(source));
    std::string error;
    const auto lines = read_all(reader, &error);
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_EQ(error, "ZRN001 at line 2, column 1: Input/output error (os error 5)");
    const int reads = raw->reads;
    auto failed = next_document_line(reader);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, ParseErrorKind::io);
    ASSERT_TRUE(failed.error().io_error.has_value());
    EXPECT_EQ(failed.error().io_error->os_errno, 5);
    // A failed read is not remembered as an end of input: a further call asks the source once more
    // and fails again.
    EXPECT_EQ(raw->reads, reads + 1);
}

TEST(LineReader, ReadingADirectoryFailsAtLineOneColumnOne) {
    // On Linux a directory can be opened for reading; only the read itself fails, so the error
    // appears with the first line and not here.
    auto directory = io::open_for_reading("/tmp");
    ASSERT_TRUE(directory) << directory.error().text();
    LineReader reader(std::make_unique<io::FileSource>(std::move(*directory)));
    auto failed = next_document_line(reader);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().display_text(), "ZRN001 at line 1, column 1: Is a directory (os error 21)");
    EXPECT_EQ(failed.error().io_error->kind, io::ErrorKind::IsADirectory);
}

TEST(ParseError, CodesAndDisplay) {
    for (std::size_t k = 0; k < kParseErrorKindCount; ++k) {
        char expected[8];
        // The code is the position of the kind in its enumeration plus one, padded to three
        // digits, so reordering the kinds would change the published codes. Seven characters and
        // the terminating NUL fill the buffer of 8.
        std::snprintf(expected, sizeof expected, "ZRN%03zu", k + 1);
        EXPECT_EQ(error_code(static_cast<ParseErrorKind>(k)), expected);
    }
    const auto error = make_parse_error(ParseErrorKind::indentation, "m",
                                        SourceSpan{0, 9, {12, 5, 0}, {13, 7, 9}});
    EXPECT_EQ(error.display_text(), "ZRN004 at line 12, column 5: m");

    const auto registry = registry_error_to_parse_error(
        error.span, io::IoError::with_message(io::ErrorKind::Other, "unit ID registry is unavailable after an I/O failure"));
    EXPECT_EQ(registry.display_text(),
              "ZRN001 at line 12, column 5: unit ID registry is unavailable after an I/O failure");
}

}  // namespace
}  // namespace zarno::parser
