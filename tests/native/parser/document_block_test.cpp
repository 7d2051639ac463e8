/*
 * Checks how the opening of a document, the magic line and the document block, is read into a
 * DocumentHeader and written back to bytes. Malformed input goes through read_header and error_of,
 * which reduce the outcome to one string that must match an exact display text, line and column
 * included. The writing tests send a header through written into a string, and the round trips
 * feed those bytes to read_header again, so reader and writer must agree on defaults and escapes.
 * The last test takes the same path through a real file. Each test builds its own reader, header
 * and output.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "parser/document_fixture.hpp"
#include "parser/document_opening.hpp"
#include "writer/document_block_writer.hpp"

namespace zarno::parser {
namespace {

// The reader lives only for this call, so a test that needs to see what follows the document block
// has to build its own reader and call read_document_header directly.
ParseResult<DocumentHeader> read_header(const std::string& text) {
    auto reader = testing::reader_over(text);
    return read_document_header(reader);
}

// An empty string stands for success, which lets valid and malformed inputs share one table and
// one comparison.
std::string error_of(const std::string& text) {
    auto header = read_header(text);
    return header ? "" : header.error().display_text();
}

// The document opening around the given lines of the document block.
std::string document(const std::string& items) { return "@zarno 1\ndocument {\n" + items + "}\n"; }

// One row of the table. The name serves only to identify the row in a failure message; text is the
// complete input, not just the line under test.
struct Case {
    const char* name;
    std::string text;
    std::string expected;  // display text, or "" when the header reads
};

TEST(DocumentOpening, MalformedDocumentsGiveTheirDisplayTexts) {
    // A valid block, so the row that uses it shows that comments, blank lines, trailing spaces and
    // a carriage return around the magic line are all accepted.
    const std::string ok_block = "document {\n  source_locale = \"en\"\n}\n";
    const std::vector<Case> cases = {
        // The magic line.
        {"empty file", "", "ZRN005 at line 1, column 1: missing Zarno magic line"},
        {"only comments", "# a\n\n  \n", "ZRN005 at line 4, column 1: missing Zarno magic line"},
        {"comments before", "# c\n\n\t# tab\n@zarno 1  \r\n" + ok_block, ""},
        {"leading zero", "@zarno 01\n", "ZRN005 at line 1, column 1: expected magic line \"@zarno 1\""},
        {"plus sign", "@zarno +1\n", "ZRN005 at line 1, column 1: expected magic line \"@zarno 1\""},
        {"no space", "@zarno1\n", "ZRN005 at line 1, column 1: expected magic line \"@zarno 1\""},
        {"word only", "@zarno \n", "ZRN005 at line 1, column 1: expected magic line \"@zarno 1\""},
        {"byte-order mark", "\xef\xbb\xbf@zarno 1\n",
         "ZRN005 at line 1, column 1: expected magic line \"@zarno 1\""},
        {"other text", "zarno 1\n", "ZRN005 at line 1, column 1: expected magic line \"@zarno 1\""},
        {"version 2", "@zarno 2\n", "ZRN006 at line 1, column 1: unsupported Zarno schema version \"2\""},
        {"version 0", "@zarno 0\n", "ZRN006 at line 1, column 1: unsupported Zarno schema version \"0\""},
        {"negative", "@zarno -1\n", "ZRN006 at line 1, column 1: unsupported Zarno schema version \"-1\""},
        {"plus alone", "@zarno +\n", "ZRN006 at line 1, column 1: unsupported Zarno schema version \"+\""},
        {"past 32 bits", "@zarno 4294967297\n",
         "ZRN006 at line 1, column 1: unsupported Zarno schema version \"4294967297\""},
        {"two spaces", "@zarno  1\n", "ZRN006 at line 1, column 1: unsupported Zarno schema version \" 1\""},
        {"version with text", "@zarno 1.0\n",
         "ZRN006 at line 1, column 1: unsupported Zarno schema version \"1.0\""},
        {"indented magic", "  @zarno 1\n", "ZRN004 at line 1, column 3: expected 0 spaces of indentation, found 2"},
        // The document block header.
        {"only the magic line", "@zarno 1\n", "ZRN007 at line 2, column 1: missing document block"},
        {"named document", "@zarno 1\ndocument \"x\" {\n",
         "ZRN007 at line 2, column 1: expected `document {` after the magic line"},
        {"document property", "@zarno 1\ndocument = 1\n",
         "ZRN007 at line 2, column 1: expected `document {` after the magic line"},
        {"unit first", "@zarno 1\nunit \"u\" {\n",
         "ZRN007 at line 2, column 1: expected `document {` after the magic line"},
        {"stray brace", "@zarno 1\n}\n", "ZRN014 at line 2, column 1: expected identifier"},
        {"indented document", "@zarno 1\n  document {\n",
         "ZRN004 at line 2, column 3: expected 0 spaces of indentation, found 2"},
        // Physical lines inside the block.
        {"tab indentation", document("  \tsource_locale = \"en\"\n"),
         "ZRN004 at line 3, column 3: tab characters are not permitted in indentation"},
        {"odd indentation", document("   source_locale = \"en\"\n"),
         "ZRN004 at line 3, column 4: indentation must use multiples of two spaces"},
        {"depth 17", document(std::string(34, ' ') + "x = 1\n"),
         "ZRN016 at line 3, column 35: nesting depth 17 exceeds configured limit 16"},
        {"too deep", document("    source_locale = \"en\"\n"),
         "ZRN004 at line 3, column 5: expected 2 spaces of indentation, found 4"},
        {"too shallow", document("source_locale = \"en\"\n"),
         "ZRN004 at line 3, column 1: expected 2 spaces of indentation, found 0"},
        {"deep brace", "@zarno 1\ndocument {\n  source_locale = \"en\"\n  }\n",
         "ZRN004 at line 4, column 3: closing brace for document has the wrong indentation"},
        {"unclosed", "@zarno 1\ndocument {\n  source_locale = \"en\"\n",
         "ZRN015 at line 4, column 1: unclosed document block"},
        {"bad escape", document("  source_locale = \"\\x\"\n"),
         "ZRN011 at line 3, column 20: invalid JSON escape `\\x`"},
        {"lone surrogate", document("  source_locale = \"\\udc00\"\n"),
         "ZRN011 at line 3, column 20: lone low surrogate is invalid"},
        {"integer out of range", document("  source_locale = 99999999999999999999\n"),
         "ZRN012 at line 3, column 19: integer is outside the signed 64-bit range"},
        {"trailing content", document("  source_locale = \"en\" x\n"),
         "ZRN014 at line 3, column 24: unexpected trailing content"},
        // Fields.
        {"missing source_locale", document("  target_locale = \"fr\"\n  export_origin = \"x\"\n"),
         "ZRN008 at line 5, column 1: document block is missing required field \"source_locale\""},
        {"missing in empty block", document(""),
         "ZRN008 at line 3, column 1: document block is missing required field \"source_locale\""},
        {"repeated field", document("  source_locale = \"en\"\n  source_locale = \"de\"\n"),
         "ZRN009 at line 4, column 3: duplicate field \"source_locale\""},
        {"repeat as block", document("  source_locale = \"en\"\n  source_locale {\n"),
         "ZRN009 at line 4, column 3: duplicate field \"source_locale\""},
        {"repeat as named property", document("  target_locales = []\n  target_locales \"k\" = 1\n"),
         "ZRN009 at line 4, column 3: duplicate field \"target_locales\""},
        {"field as block", document("  source_locale {\n"),
         "ZRN014 at line 3, column 3: source_locale must be a property"},
        {"field as named block", document("  export_origin \"x\" {\n"),
         "ZRN014 at line 3, column 3: export_origin must be a property"},
        {"identifier for text", document("  source_locale = en\n"),
         "ZRN017 at line 3, column 3: source_locale requires a quoted string"},
        {"integer for text", document("  export_timestamp = 12\n"),
         "ZRN017 at line 3, column 3: export_timestamp requires a quoted string"},
        {"array for text", document("  target_language = [\"a\"]\n"),
         "ZRN017 at line 3, column 3: target_language requires a quoted string"},
        {"text for array", document("  target_locales = \"fr\"\n"),
         "ZRN017 at line 3, column 3: target_locales requires a JSON string array"},
        {"array trailing comma", document("  target_locales = [\"fr\", ]\n"),
         "ZRN017 at line 3, column 27: string arrays may contain only quoted strings"},
        {"array of integers", document("  target_languages = [1]\n"),
         "ZRN017 at line 3, column 23: string arrays may contain only quoted strings"},
        {"array without comma", document("  target_locales = [\"a\" \"b\"]\n"),
         "ZRN014 at line 3, column 25: expected `,` or `]` in string array"},
        {"unknown property", document("  source_locale = \"en\"\n  sourceLocale = \"en\"\n"),
         "ZRN010 at line 4, column 3: unknown field or block \"sourceLocale\" in document"},
        {"unknown block", document("  meta {\n"), "ZRN010 at line 3, column 3: unknown field or block \"meta\" in document"},
        // Map lines.
        {"repeated map key",
         document("  extension \"k\" = \"a\"\n  source_locale = \"en\"\n  extension \"k\" = 1\n"),
         "ZRN009 at line 5, column 3: duplicate map key \"k\""},
        {"map key quoted form", document("  extension \"a\\tb\" = \"a\"\n  extension \"a\\tb\" = \"b\"\n"),
         "ZRN009 at line 4, column 3: duplicate map key \"a\\tb\""},
        {"map line as property", document("  extension = \"x\"\n"),
         "ZRN014 at line 3, column 3: extension must be a named property"},
        {"map line as block", document("  extension {\n"),
         "ZRN014 at line 3, column 3: extension must be a named property"},
        {"map value integer", document("  extension \"k\" = 3\n"),
         "ZRN017 at line 3, column 3: map value requires a quoted string"},
        {"map value identifier", document("  extension \"k\" = yes\n"),
         "ZRN017 at line 3, column 3: map value requires a quoted string"},
    };
    // The columns matter as much as the codes. A value of the wrong kind for its field is reported
    // at the field name, column 3, while a bad character or array element is reported where it
    // stands. For source_locale, two spaces, the name and " = " fill columns 1 to 18, so the
    // opening quote is at 19 and a bad escape right after it at 20.
    for (const auto& c : cases) {
        // Without the trace a failure would show two display texts but not which row they belong
        // to, as every row fails at the same source line.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_of(c.text), c.expected);
    }
}

// The display text shows only line and column, so this test compares whole spans to cover the byte
// offset as well.
TEST(DocumentOpening, ErrorsAtTheEndPointPastTheLastLine) {
    auto header = read_header("@zarno 1\n# c\n");
    ASSERT_FALSE(header);
    // The offset is the size of the input: 9 bytes for the magic line and 4 for the comment, line
    // feeds included, make 13.
    EXPECT_EQ(header.error().span, SourceSpan::at(SourcePosition{3, 1, 13}));
    auto unclosed = read_header("@zarno 1\ndocument {\n  source_locale = \"x\"");
    ASSERT_FALSE(unclosed);
    EXPECT_EQ(unclosed.error().span, SourceSpan::at(SourcePosition{4, 1, 41}));
}

TEST(DocumentBlock, ValuesAndDefaults) {
    auto minimal = read_header(document("  source_locale = \"en\"\n"));
    ASSERT_TRUE(minimal) << minimal.error().display_text();
    // Comparing the whole struct checks every field the input left out: each must still hold the
    // value a default-constructed header has, so a reader that filled in something else would fail
    // here.
    DocumentHeader expected;
    expected.source_locale = "en";
    EXPECT_EQ(*minimal, expected);

    // Reverse order, map lines among the fields, explicit defaults.
    auto full = read_header(document(
        "  extension \"z\" = \"1\"\n"
        "  target_languages = [\"fr\", \"\", \"fr\"]\n"
        "  target_language = \"\"\n"
        "  source_language = \"English\"\n"
        "  export_timestamp = \"\"\n"
        "  extension \"\" = \"empty key\"\n"
        "  export_origin = \"tool\"\n"
        "  format_version = \"0.1\"\n"
        "  target_locales = []\n"
        "  target_locale = \"\"\n"
        "  source_locale = \"\"\n"
        "  extension \"a\" = \"2\"\n"));
    // Has to be a fatal check, because the lines below dereference the result.
    ASSERT_TRUE(full) << full.error().display_text();
    EXPECT_EQ(full->source_locale, "");
    // The expected value is an optional holding an empty string, not an empty optional. A field
    // written as "" must stay distinct from a field that is absent.
    EXPECT_EQ(full->target_locale, std::optional<std::string>(""));
    EXPECT_TRUE(full->target_locales.empty());
    EXPECT_EQ(full->format_version, "0.1");
    EXPECT_EQ(full->export_origin, "tool");
    EXPECT_EQ(full->export_timestamp, "");
    EXPECT_EQ(full->source_language, std::optional<std::string>("English"));
    EXPECT_EQ(full->target_language, std::optional<std::string>(""));
    // List elements are kept as written: the repeated "fr" and the empty string both survive, in
    // their order.
    EXPECT_EQ(full->target_languages, (std::vector<std::string>{"fr", "", "fr"}));
    // Pairs keep the order of their lines even with other fields between them, and they are not
    // sorted, since "z" comes first. An empty key is a valid key.
    EXPECT_EQ(full->extensions.pairs,
              (std::vector<std::pair<std::string, std::string>>{{"z", "1"}, {"", "empty key"}, {"a", "2"}}));
}

// Guards the handover from header to units: read_document_header must consume the closing brace
// and nothing after it, or the first unit header would be lost to the next caller.
TEST(DocumentBlock, ReaderStopsAfterTheClosingBrace) {
    auto reader = testing::reader_over(document("  source_locale = \"en\"\n") + "\nunit \"u1\" {\n");
    ASSERT_TRUE(read_document_header(reader));
    auto next = next_document_line(reader);
    ASSERT_TRUE(next && next->has_value());
    EXPECT_EQ(line_content(**next), "unit \"u1\" {");
    // The opening takes four lines and the blank line is the fifth. Blank lines are skipped but
    // still counted, which gives 6.
    EXPECT_EQ((*next)->line_number, 6u);
}

// Uses EXPECT checks throughout, because the fatal ASSERT macros need a function that returns
// void.
std::string written(const DocumentHeader& header) {
    // Must be declared before the output, whose sink keeps a reference to this string and appends
    // to it.
    std::string bytes;
    auto out = testing::output_into(bytes);
    EXPECT_TRUE(writer::write_magic_line(out));
    // The magic line comes from its own call, which must go first; emit_document_block writes only
    // the block.
    auto emitted = writer::emit_document_block(out, header);
    EXPECT_TRUE(emitted) << emitted.error().message();
    // The output is buffered, so the string is complete only after the flush.
    EXPECT_TRUE(out.flush());
    return bytes;
}

TEST(DocumentBlock, WrittenInCanonicalOrderWithDefaultsLeftOut) {
    DocumentHeader minimal;
    minimal.source_locale = "en";
    // Fields still at their default are left out, so a header with just a source locale gives a
    // block with one line.
    EXPECT_EQ(written(minimal), "@zarno 1\ndocument {\n  source_locale = \"en\"\n}\n");

    // Empty is not the same as default. target_locale and format_version are written as "" because
    // they were set to something other than their defaults, while source_locale is written
    // although it was never set, since the reader requires that field.
    DocumentHeader empty_values;
    empty_values.format_version = "";
    empty_values.target_locale = "";
    EXPECT_EQ(written(empty_values),
              "@zarno 1\ndocument {\n  source_locale = \"\"\n  target_locale = \"\"\n  format_version = \"\"\n}\n");

    DocumentHeader full;
    full.source_locale = "en-US";
    full.target_locale = "fr";
    full.target_locales = {"fr", "", "fr"};
    // The leading space must reach the output unchanged; the writer may not trim values.
    full.format_version = " 0.1";
    full.export_origin = "tool";
    full.export_timestamp = "2024-01-01T00:00:00Z";
    full.source_language = "English";
    full.target_language = "";
    // The tab and the quotes have to come out as escapes, or the quotes would end the string
    // early.
    full.target_languages = {"French\t\"x\""};
    // Appended in an order that sorting would change, as the empty key would come before "b". The
    // expected bytes therefore show that the writer keeps insertion order.
    full.extensions.append("b", "2");
    full.extensions.append("", "\x01/\x7f\xc3\xa9");
    const std::string bytes = written(full);
    EXPECT_EQ(bytes,
              "@zarno 1\n"
              "document {\n"
              "  source_locale = \"en-US\"\n"
              "  target_locale = \"fr\"\n"
              "  target_locales = [\"fr\", \"\", \"fr\"]\n"
              "  format_version = \" 0.1\"\n"
              "  export_origin = \"tool\"\n"
              "  export_timestamp = \"2024-01-01T00:00:00Z\"\n"
              "  source_language = \"English\"\n"
              "  target_language = \"\"\n"
              "  target_languages = [\"French\\t\\\"x\\\"\"]\n"
              "  extension \"b\" = \"2\"\n"
              "  extension \"\" = \"\\u0001/\x7f\xc3\xa9\"\n"
              "}\n");

    // Written, read back and written again: the same header, the same bytes.
    for (const DocumentHeader* header : {&minimal, &empty_values, &full}) {
        const std::string first = written(*header);
        auto back = read_header(first);
        ASSERT_TRUE(back) << back.error().display_text();
        // For empty_values this also proves that a target locale set to "" comes back as set, not
        // as absent.
        EXPECT_EQ(*back, *header);
        EXPECT_EQ(written(*back), first);
    }
}

TEST(DocumentBlock, WrittenToAFileAndReadBackFromIt) {
    DocumentHeader header;
    header.source_locale = "de";
    header.target_locales = {"fr", "it"};
    // The value ends in a line feed, which must be escaped on the way out, as a raw one would
    // split the property over two lines of the file.
    header.extensions.append("k", "v\n");
    // The process id keeps test processes that run at the same time from using the same file.
    const std::string path = "/tmp/zarno-document-block-" + std::to_string(::getpid()) + ".zarno";
    {
        // This scope ends the life of the output, and of the file it owns, before the path is
        // opened again for reading.
        auto file = io::open_for_writing(path);
        ASSERT_TRUE(file) << file.error().text();
        io::BufferedOutput out(std::make_unique<io::FileSink>(std::move(*file)));
        ASSERT_TRUE(writer::write_magic_line(out));
        ASSERT_TRUE(writer::emit_document_block(out, header));
        // Flushed explicitly so that a failed write shows up as a result that can be checked.
        ASSERT_TRUE(out.flush());
    }
    auto file = io::open_for_reading(path);
    ASSERT_TRUE(file) << file.error().text();
    LineReader reader(std::make_unique<io::FileSource>(std::move(*file)));
    auto back = read_document_header(reader);
    // Removed before the fatal check below, so a failed read leaves no file behind. The reader can
    // go on, because on POSIX systems an open descriptor keeps an unlinked file readable.
    EXPECT_TRUE(io::remove_file(path));
    ASSERT_TRUE(back) << back.error().display_text();
    EXPECT_EQ(*back, header);
    auto end = next_document_line(reader);
    ASSERT_TRUE(end);
    // A successful result holding an empty optional is the sign for end of input, as opposed to an
    // error.
    EXPECT_FALSE(end->has_value());
}

}  // namespace
}  // namespace zarno::parser
