/*
 * Runs whole documents through open_document_reader and read_next_unit and checks the units, the
 * errors and their positions. Opening reads the header; the units then follow one call at a time,
 * each identifier being checked against the earlier ones. stream_of flattens such a run into a
 * list of strings, so a test can compare its whole course at once. Other tests count source reads
 * and open descriptors, push the identifier registry past its memory limit, or send a document
 * through DocumentWriter and compare the bytes.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "io/file.hpp"
#include "parser/document_fixture.hpp"
#include "parser/document_reader.hpp"
#include "parser/rich_unit.hpp"
#include "registry/registry_fixture.hpp"
#include "registry/unit_id_registry.hpp"
#include "writer/document_writer.hpp"

namespace zarno::parser {
namespace {

const std::string kOpening = "@zarno 1\ndocument {\n  source_locale = \"en\"\n}\n";  // lines 1-4

ParseResult<DocumentReader> open_over(std::string text) {
    return open_document_reader(std::make_unique<testing::StringSource>(std::move(text)));
}

// The identifiers read, then "end" or the error's display text.
std::vector<std::string> stream_of(const std::string& text) {
    std::vector<std::string> seen;
    auto reader = open_over(text);
    // The prefix keeps a failure in the opening apart from one in the first unit, which would also
    // be the only entry.
    if (!reader) return {"open: " + reader.error().display_text()};
    for (;;) {
        // Three outcomes: an error, an empty optional at the end of input, or a unit. The first
        // two end the list, so an error text can only be the last entry.
        auto unit = read_next_unit(*reader);
        if (!unit) {
            seen.push_back(unit.error().display_text());
            return seen;
        }
        if (!unit->has_value()) {
            seen.push_back("end");
            return seen;
        }
        seen.push_back((*unit)->unit_id);
    }
}

// Always three lines, which the line arithmetic of the tests relies on. The identifier goes in
// unescaped, so it must not contain quotes or backslashes.
std::string unit(const std::string& id) { return "unit \"" + id + "\" {\n  source = \"\"\n}\n"; }

TEST(DocumentReader, UnitStreamCases) {
    struct Case {
        const char* name;
        std::string units;  // after the opening, from line 5
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"no units", "", {"end"}},
        {"blank and comment lines around units", "\n# note\n" + unit("a") + "\n  \n  # x\n" + unit("b") + "\n#\n",
         {"a", "b", "end"}},
        {"last line without line feed", unit("a") + "unit \"b\" {\n  source = \"\"\n}", {"a", "b", "end"}},
        {"indented header", "  unit \"a\" {\n",
         {"ZRN004 at line 5, column 3: expected 0 spaces of indentation, found 2"}},
        {"top-level property", unit("a") + "name = \"x\"\n",
         {"a", "ZRN014 at line 8, column 1: expected a top-level `unit \"id\" {` block"}},
        {"other block", "target \"fr\" {\n",
         {"ZRN014 at line 5, column 1: expected a top-level `unit \"id\" {` block"}},
        {"unit plain block", "unit {\n", {"ZRN014 at line 5, column 1: unit must be a named block"}},
        {"unit named property", "unit \"a\" = \"x\"\n", {"ZRN014 at line 5, column 1: unit must be a named block"}},
        {"stray brace", "}\n", {"ZRN014 at line 5, column 1: expected identifier"}},
        {"repeated identifier", unit("u1") + unit("U1") + "\n" + unit("u1"),
         {"u1", "U1", "ZRN009 at line 12, column 1: duplicate unit id \"u1\""}},
        {"identifier stays registered after a bad block", "unit \"a\" {\n}\n" + unit("a"),
         {"ZRN008 at line 6, column 1: unit block is missing required field \"source\""}},
        {"input ends inside a unit", unit("a") + "unit \"b\" {\n  source = \"\"\n",
         {"a", "ZRN015 at line 10, column 1: unclosed unit block"}},
        {"error inside a unit", unit("a") + "unit \"b\" {\n  source = 1\n}\n" + unit("c"),
         {"a", "ZRN017 at line 9, column 3: source requires a quoted string"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stream_of(kOpening + c.units), c.expected);
    }
}

TEST(DocumentReader, EndOfInputIsStickyAndReadsNothingMore) {
    auto source = std::make_unique<testing::StringSource>(kOpening + unit("a"));
    // Ownership moves into the reader on the next line; this pointer only watches the read counter
    // and is valid as long as the reader holds the source.
    testing::StringSource* raw = source.get();
    auto reader = open_document_reader(std::move(source));
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->header.source_locale, "en");
    ASSERT_TRUE(read_next_unit(*reader));
    for (int i = 0; i < 3; ++i) {
        auto next = read_next_unit(*reader);
        ASSERT_TRUE(next);
        EXPECT_FALSE(next->has_value());
    }
    // Taken after the end has been reported, so reads needed to discover the end do not count.
    // From here on, another call must not touch the source.
    const int reads = raw->reads;
    EXPECT_TRUE(read_next_unit(*reader));
    EXPECT_EQ(raw->reads, reads);
}

TEST(DocumentReader, DuplicatesAreFoundPastTheMemoryLimitOfTheRegistry) {
    std::string text = kOpening;
    // Enough units to push the registry past its limit, with some more registered afterwards.
    const std::uint64_t count = registry::kMemoryEntryLimit + 20;
    for (std::uint64_t i = 0; i < count; ++i) text += "unit \"" + std::to_string(i) + "\" {\n  source = \"\"\n}\n";
    // Repeats one of the earliest identifiers, so the lookup has to cover entries made before the
    // limit was passed.
    text += unit("7");
    const std::vector<std::string> seen = stream_of(text);
    // One entry per unit plus the error; there is no "end", since the error stops the list.
    ASSERT_EQ(seen.size(), count + 1);
    EXPECT_EQ(seen[count - 1], std::to_string(count - 1));
    EXPECT_EQ(seen.back(), "ZRN009 at line " + std::to_string(5 + 3 * count) + ", column 1: duplicate unit id \"7\"");
}

TEST(DocumentReader, ARegistryFailureIsAnIoErrorAtTheHeaderLine) {
    // TMPDIR names a directory that does not exist: a registry that has to
    // move to disk fails.
    registry::testing::ScopedTmpdir tmpdir("/nonexistent/zarno-tmp");
    std::string text = kOpening;
    // One more than fits in memory, so only the last unit triggers the move.
    const std::uint64_t count = registry::kMemoryEntryLimit + 1;
    for (std::uint64_t i = 0; i < count; ++i) text += unit(std::to_string(i));
    const std::vector<std::string> seen = stream_of(text);
    // The last identifier would move the registry to disk, which fails.
    ASSERT_EQ(seen.size(), count);
    // The last unit has count - 1 units before it, hence the line. Only the prefix is compared,
    // and the size check below makes sure that some message follows it.
    const std::string prefix = "ZRN001 at line " + std::to_string(5 + 3 * (count - 1)) + ", column 1: ";
    EXPECT_TRUE(seen.back().starts_with(prefix)) << seen.back();
    EXPECT_GT(seen.back().size(), prefix.size());
}

// Counts the entries of /proc/self/fd, a Linux facility, without "." and "..". The descriptor
// opened for the listing is counted too, but equally in every call, so results can be compared
// with each other.
std::size_t open_descriptors() {
    std::size_t count = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
    closedir(dir);
    return count;
}

// Owns a fresh directory and deletes it with its contents on destruction, also when a fatal check
// leaves the test early. Not to be copied, as the first copy destroyed would remove the directory
// for the other.
class TempDir {
public:
    TempDir() {
        // A writable array, because mkdtemp replaces the X characters in place.
        char name[] = "/tmp/zarno-reader-XXXXXX";
        path = mkdtemp(name);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string file(const std::string& name, const std::string& text) const {
        const std::string full = path + "/" + name;
        auto out = io::open_for_writing(full);
        EXPECT_TRUE(out && out->write_all(text));
        return full;
    }
    std::string path;
};

TEST(DocumentReader, OpeningFailuresCloseTheFile) {
    TempDir dir;
    const std::size_t before = open_descriptors();
    // Each text fails at a different point: the version, the missing block, a field value and the
    // unclosed block.
    const std::vector<std::string> bad = {"@zarno 2\n", "@zarno 1\n", "@zarno 1\ndocument {\n  source_locale = 1\n}\n",
                                          "@zarno 1\ndocument {\n  source_locale = \"en\"\n"};
    for (const std::string& text : bad) {
        auto reader = open_document_reader(dir.file("bad.zarno", text));
        ASSERT_FALSE(reader);
        EXPECT_TRUE(std::holds_alternative<DocumentParseError>(reader.error()));
        // Counted while the failed result is still alive, so the error itself may not keep the
        // file open either.
        EXPECT_EQ(open_descriptors(), before) << text;
    }

    auto missing = open_document_reader(dir.path + "/missing.zarno");
    ASSERT_FALSE(missing);
    // A file that cannot be opened gives a different alternative from bad contents, one that
    // carries the path and the I/O error instead of a position.
    const auto* failure = std::get_if<DocumentOpenFailure>(&missing.error());
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->error.kind, io::ErrorKind::NotFound);
    EXPECT_EQ(failure->path, dir.path + "/missing.zarno");

    // The explicit length matters: without it the string would stop at the NUL and name a plain
    // file "a".
    auto nul = open_document_reader(std::string("a\0b", 3));
    ASSERT_FALSE(nul);
    ASSERT_TRUE(std::holds_alternative<DocumentOpenFailure>(nul.error()));
    EXPECT_EQ(std::get<DocumentOpenFailure>(nul.error()).error.text(), io::kNulInPath);
}

// Reads every unit of a document and writes header and units again.
std::string reread_and_rewritten(const std::string& text) {
    auto reader = open_over(text);
    EXPECT_TRUE(reader) << reader.error().display_text();
    if (!reader) return "";
    std::string bytes;
    {
        // The inner scope destroys the writer, whose sink refers to bytes, before the string is
        // returned.
        writer::DocumentWriter out(std::make_unique<testing::StringSink>(bytes));
        EXPECT_TRUE(out.write_header(reader->header));
        for (;;) {
            auto next = read_next_unit(*reader);
            EXPECT_TRUE(next) << next.error().display_text();
            // Leaves on an error as well as at the end, since neither holds a unit to write; the
            // check above has already reported an error.
            if (!next || !next->has_value()) break;
            auto written = out.write_unit((*next)->unit_id, (*next)->unit);
            EXPECT_TRUE(written) << written.error().message();
        }
        EXPECT_TRUE(out.finish());
    }
    return bytes;
}

TEST(DocumentReader, RichDocumentIsReadAndWrittenBackByteIdentical) {
    // Identical bytes are possible only because this text already has the writer's form, with its
    // field order and blank lines between units. The empty tags block and the empty identifier
    // must survive rather than be dropped.
    const std::string document =
        "@zarno 1\n"
        "document {\n"
        "  source_locale = \"en\"\n"
        "  target_locale = \"fr\"\n"
        "  target_locales = [\"fr\", \"de\"]\n"
        "  format_version = \"0.2\"\n"
        "  extension \"\" = \"empty key\"\n"
        "  extension \"tool\" = \"x\"\n"
        "}\n" +
        testing::kRichUnit +
        "\n"
        "unit \"u2\" {\n"
        "  source = \"\"\n"
        "  tags {\n"
        "  }\n"
        "}\n"
        "\n"
        "unit \"\" {\n"
        "  source = \"empty id\"\n"
        "  status = new\n"
        "}\n";
    EXPECT_EQ(reread_and_rewritten(document), document);
}

}  // namespace
}  // namespace zarno::parser
