/*
 * Tests the functions that turn single values into the lines of a document. Small cases compare
 * exact text, and round trips feed the written bytes to the parser to show that both sides agree
 * on escaping. The length limit is probed from both sides, one byte over and exactly at it, for
 * each kind of line that carries free text or a number. The last tests separate errors met while
 * writing a line from those that appear at the flush.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "parser/document_fixture.hpp"
#include "parser/line_lexer.hpp"
#include "parser/line_reader.hpp"
#include "writer/line_writer.hpp"
#include "writer/map_lines.hpp"

namespace zarno::writer {
namespace {

using testing::output_into;

// Runs one line writer into a fresh output and returns the bytes, or the
// error message.
template <class Write>
std::string write_with(Write&& write) {
    // Declared before the output that writes into it, so it is still there when the output is
    // destroyed.
    std::string bytes;
    auto out = output_into(bytes);
    auto result = write(out);
    // Has to come before bytes is returned, since short results would still sit in the buffer.
    EXPECT_TRUE(out.flush());
    if (!result) return "error: " + result.error().message();
    return bytes;
}

TEST(LineWriter, QuotedStringsAreCanonical) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"", R"("")"},
        {"plain text", R"("plain text")"},
        {"\"\\", R"("\"\\")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("\0\x01\x0b\x1b\x1f", 5), R"("\u0000\u0001\u000b\u001b\u001f")"},
        {"/\x7f", "\"/\x7f\""},
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
        {"a\x1f" "b", R"("a\u001fb")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(write_with([&](io::BufferedOutput& out) { return write_quoted_string(out, c.text); }), c.expected);
        // The length is computed without writing and includes both quotes, so an empty text counts
        // 2 and a, 0x1f, b counts 2 + 1 + 6 + 1 = 10.
        EXPECT_EQ(quoted_length(c.text), c.expected.size());
    }
}

// Writes `text` as a string property and reads it back as a value.
std::string round_trip(const std::string& text) {
    const std::string bytes =
        write_with([&](io::BufferedOutput& out) { return write_string_property_line(out, 1, "a", text); });
    auto reader = testing::reader_over(bytes);
    auto line = parser::next_document_line(reader);
    EXPECT_TRUE(line && line->has_value()) << bytes;
    // EXPECT does not stop the function, and a fatal assertion cannot be used where a string is
    // returned, so this leaves by hand before the line is dereferenced.
    if (!line || !line->has_value()) return "no line";
    auto entry = parser::parse_block_header(std::move(**line));
    EXPECT_TRUE(entry) << entry.error().display_text();
    if (!entry) return "no entry";
    return entry->value->text;
}

TEST(LineWriter, EveryCharacterReadsBackUnchanged) {
    std::string all_ascii;
    // Covers all 128 ASCII values, among them the newline, which would cut the line in two if it
    // were written unescaped.
    for (int c = 0; c < 0x80; ++c) all_ascii += static_cast<char>(c);
    const std::vector<std::string> texts = {
        all_ascii,
        std::string(3, '\0'),
        "/\\/\x7f",
        "caf\xc3\xa9 \xe2\x80\x8b \xf0\x9f\x98\x80 \xef\xbf\xbf",
        "\r\n trailing spaces   ",
        "   ",
    };
    for (const auto& text : texts) EXPECT_EQ(round_trip(text), text);
}

// Each level of depth adds two spaces. The array form takes no depth and writes at the first
// level.
TEST(LineWriter, LineForms) {
    EXPECT_EQ(write_with([](auto& out) { return write_block_header_line(out, 0, "document", std::nullopt); }),
              "document {\n");
    EXPECT_EQ(write_with([](auto& out) { return write_block_header_line(out, 2, "target", "f\"r"); }),
              "    target \"f\\\"r\" {\n");
    EXPECT_EQ(write_with([](auto& out) { return write_block_end_line(out, 1); }), "  }\n");
    // The smallest 64-bit value has no positive counterpart, so a writer that negated it before
    // printing would overflow.
    EXPECT_EQ(write_with([](auto& out) { return write_integer_property_line(out, 3, "n", INT64_MIN); }),
              "      n = -9223372036854775808\n");
    EXPECT_EQ(write_with([](auto& out) { return write_integer_property_line(out, 1, "n", 0); }), "  n = 0\n");
    EXPECT_EQ(write_with([](auto& out) { return write_raw_property_line(out, 1, "status", "translated"); }),
              "  status = translated\n");
    const std::vector<std::string> texts = {"a", "", "\n"};
    EXPECT_EQ(write_with([&](auto& out) { return write_string_array_line(out, "k", texts); }),
              "  k = [\"a\", \"\", \"\\n\"]\n");
    // Entries come out in the order they were added, one line each, and an empty key is written
    // like any other.
    ExtensionList list;
    list.append("k", "v");
    list.append("", "");
    EXPECT_EQ(write_with([&](auto& out) { return write_extension_lines(out, 2, "attribute", list); }),
              "    attribute \"k\" = \"v\"\n    attribute \"\" = \"\"\n");
}

// A value whose quoted form is `quoted` bytes long, with escaped characters
// mixed in so that the measure has to count escapes.
std::string value_quoted_as(std::uint64_t quoted) {
    // These two characters grow to 8 bytes, so a limit check that counted raw characters would
    // come out 6 short.
    std::string value = "\x01\"";  // 6 + 2 bytes when written
    // Takes off the two quotes and the 8 escaped bytes. For 20 it adds 10 letters: 2 + 8 + 10 =
    // 20. Requests below 10 would wrap around, as the type is unsigned.
    value.append(quoted - 2 - 8, 'v');
    return value;
}

TEST(LineWriter, LinesAreMeasuredAndRefusedWholePastTheLimit) {
    // Each form writes one line of exactly `length` bytes.
    using Form = std::function<WriteResult(io::BufferedOutput&, std::uint64_t length)>;
    // Each form subtracts the fixed bytes of its own line, newline excluded. The string property
    // has 6 for the indent, the name and the equals sign; the block header has 11 before its label
    // and 2 after it. A change in a line's layout means changing the matching number here.
    const std::vector<std::pair<const char*, Form>> forms = {
        {"string property",
         [](io::BufferedOutput& out, std::uint64_t length) {
             return write_string_property_line(out, 1, "a", value_quoted_as(length - 6));
         }},
        {"block header",
         [](io::BufferedOutput& out, std::uint64_t length) {
             return write_block_header_line(out, 2, "target", value_quoted_as(length - 13));
         }},
        {"array",
         [](io::BufferedOutput& out, std::uint64_t length) {
             // The fixed part is 13 bytes: 6 up to the equals sign and its space, two brackets,
             // the quoted x with 3, and the comma with its space.
             const std::vector<std::string> texts = {"x", value_quoted_as(length - 13)};
             return write_string_array_line(out, "a", texts);
         }},
        {"extension line",
         [](io::BufferedOutput& out, std::uint64_t length) {
             ExtensionList list;
             // Here it is 18: two spaces, extension and a space, the quoted k with 3, and the
             // equals sign with its spaces.
             list.append("k", value_quoted_as(length - 18));
             return write_extension_lines(out, 1, "extension", list);
         }},
        {"integer property",
         [](io::BufferedOutput& out, std::uint64_t length) {
             // The name carries the length this time; the remaining 7 are the indent, the equals
             // sign with its spaces, and -1.
             return write_integer_property_line(out, 1, std::string(length - 7, 'k'), -1);
         }},
        {"raw property",
         [](io::BufferedOutput& out, std::uint64_t length) {
             return write_raw_property_line(out, 1, "a", std::string(length - 6, 'r'));
         }},
    };
    for (const auto& [name, write] : forms) {
        SCOPED_TRACE(name);
        std::string bytes;
        auto out = output_into(bytes);
        // Seven bytes already in the buffer, to show that a refused line leaves earlier output
        // untouched.
        ASSERT_TRUE(out.write("before\n"));

        auto refused = write(out, 1'048'577);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), "canonical line is 1048577 bytes; maximum is 1048576 bytes");
        // Still just those seven, so the length was checked before any part of the line was
        // written.
        EXPECT_EQ(out.buffered(), 7u);
        EXPECT_EQ(bytes, "");

        // The same output goes on working after the refusal and accepts a line exactly at the
        // limit.
        ASSERT_TRUE(write(out, 1'048'576));
        ASSERT_TRUE(out.flush());
        // The earlier line, the full-length line and its newline, which does not count towards the
        // limit.
        ASSERT_EQ(bytes.size(), 7u + 1'048'576u + 1u);
        // What the writer accepts, the reader accepts.
        auto reader = testing::reader_over(bytes);
        auto first = parser::next_document_line(reader);
        auto second = parser::next_document_line(reader);
        ASSERT_TRUE(first && second) << second.error().display_text();
        ASSERT_TRUE(second->has_value());
        EXPECT_EQ((*second)->text.size(), 1'048'576u);
    }
}

TEST(LineWriter, OutputFailuresAreReportedAsIoErrors) {
    std::string bytes;
    io::BufferedOutput out(std::make_unique<testing::StringSink>(bytes, 10));
    // Too big for the buffer, so the sink's refusal already comes back from the write itself.
    auto big = write_string_property_line(out, 1, "a", std::string(70'000, 'x'));
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().message(), "failed to write Zarno document: No space left on device (os error 28)");

    std::string small_bytes;
    io::BufferedOutput small(std::make_unique<testing::StringSink>(small_bytes, 10));
    // The line has 19 bytes, more than the 10 the sink takes, yet it succeeds because it is merely
    // buffered. A successful write therefore says nothing about the output until the flush.
    ASSERT_TRUE(write_string_property_line(small, 1, "a", "0123456789"));
    auto flushed = small.flush();
    ASSERT_FALSE(flushed);
    EXPECT_EQ(flushed.error().os_errno, 28);
    // The failed flush leaves nothing behind, so a later one does not offer the same bytes again.
    EXPECT_EQ(small.buffered(), 0u);
}

// The key is passed raw and quoted by the message, while the path is used as given and must arrive
// already quoted.
TEST(DocumentWriteError, Messages) {
    EXPECT_EQ(DocumentWriteError::duplicate_key("unit \"u\".extensions", "a\"b").message(),
              "duplicate key \"a\\\"b\" in unit \"u\".extensions");
    EXPECT_EQ(DocumentWriteError::wrong_state("write a unit", "finished").message(),
              "cannot write a unit while writer is finished");
}

}  // namespace
}  // namespace zarno::writer
