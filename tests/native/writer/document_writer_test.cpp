/*
 * Exercises the document writer from header to close, both into strings and into real files. Much
 * of it concerns which failures leave the writer open and which make it failed for good: a unit
 * refused during validation can be followed by others, while an error during output cannot. Sinks
 * that fail on demand stand in for full disks and bad closes. The file tests also pin when an
 * output file is removed after a failed start, and read a written document back through the
 * parser.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "io/file.hpp"
#include "parser/document_fixture.hpp"
#include "parser/document_reader.hpp"
#include "parser/rich_unit.hpp"
#include "parser/unit_block.hpp"
#include "registry/registry_fixture.hpp"
#include "registry/unit_id_registry.hpp"
#include "writer/document_writer.hpp"
#include "writer/unit_key_validation.hpp"

namespace zarno::writer {
namespace {

DocumentHeader english() {
    DocumentHeader header;
    header.source_locale = "en";
    return header;
}

// The exact bytes of a header with nothing after it; finishing adds none. Expected documents are
// built by appending to this, each unit starting with a blank line, and its size also tells one
// sink where to start failing.
const std::string kEmptyDocument = "@zarno 1\ndocument {\n  source_locale = \"en\"\n}\n";

UnitData unit_with_source(std::string source) {
    UnitData unit;
    unit.source = std::move(source);
    return unit;
}

// Success becomes "ok", so a call that should have failed shows up as a text mismatch instead of
// reading an error that is not there.
std::string error_text(const WriteResult& result) { return result ? "ok" : result.error().message(); }

// A writer over a string, header written.
struct StringWriter {
    // Passes fail_after on to the sink, which then refuses bytes past that count; without a value
    // the sink has no such limit.
    explicit StringWriter(std::optional<std::size_t> fail_after = std::nullopt)
        : writer(std::make_unique<testing::StringSink>(bytes, fail_after)) {
        // EXPECT rather than ASSERT, because a fatal assertion returns from the function and
        // cannot be used in a constructor.
        EXPECT_TRUE(writer.write_header(english()));
    }
    // Must stay declared before the writer: the sink is built over this string, and a writer that
    // is destroyed still writes out its buffered bytes, so the string has to outlive it.
    std::string bytes;
    DocumentWriter writer;
};

// A call in the wrong state is an answer, not a failure: New stays New and Finished stays
// Finished, where an output error would move the writer to Failed.
TEST(DocumentWriter, WrongStatesAreRefusedAndLeaveTheStateAlone) {
    std::string bytes;
    DocumentWriter fresh(std::make_unique<testing::StringSink>(bytes));
    EXPECT_EQ(error_text(fresh.write_unit("u", UnitData{})), "cannot write a unit while writer is new");
    EXPECT_EQ(error_text(fresh.finish()), "cannot finish while writer is new");
    EXPECT_EQ(fresh.state(), WriterState::New);

    StringWriter done;
    ASSERT_TRUE(done.writer.finish());
    EXPECT_EQ(done.writer.state(), WriterState::Finished);
    EXPECT_EQ(error_text(done.writer.write_unit("u", UnitData{})), "cannot write a unit while writer is finished");
    EXPECT_EQ(error_text(done.writer.finish()), "cannot finish while writer is finished");
    EXPECT_EQ(done.writer.state(), WriterState::Finished);
    // The refused calls after finish have added no bytes.
    EXPECT_EQ(done.bytes, kEmptyDocument);
}

TEST(DocumentWriter, RepeatedIdentifierLeavesTheWriterOpen) {
    StringWriter out;
    ASSERT_TRUE(out.writer.write_unit("u1", unit_with_source("a")));
    EXPECT_EQ(error_text(out.writer.write_unit("u1", unit_with_source("b"))), "duplicate key \"u1\" in document.units");
    EXPECT_EQ(out.writer.state(), WriterState::Open);
    // The repeated identifier is reported before a repeated key inside.
    UnitData spoiled = unit_with_source("d");
    // The unit now has two faults, a used identifier and a repeated key, so the message shows
    // which one is looked for first.
    spoiled.extensions.append("k", "1");
    spoiled.extensions.append("k", "2");
    EXPECT_EQ(error_text(out.writer.write_unit("u1", spoiled)), "duplicate key \"u1\" in document.units");
    ASSERT_TRUE(out.writer.write_unit("u2", unit_with_source("c")));
    ASSERT_TRUE(out.writer.finish());
    // Neither refused attempt left a trace: u1 keeps its first source, and u2 follows directly.
    EXPECT_EQ(out.bytes, kEmptyDocument + "\nunit \"u1\" {\n  source = \"a\"\n}\n\nunit \"u2\" {\n  source = \"c\"\n}\n");
}

TEST(DocumentWriter, FailedValidationWritesNothingAndRegistersNothing) {
    StringWriter out;
    UnitData twice = unit_with_source("x");
    twice.targets.resize(2);
    twice.targets[0].locale = twice.targets[1].locale = "fr";
    // Two targets share a locale, so the whole unit is refused before any of its lines are
    // written.
    EXPECT_EQ(error_text(out.writer.write_unit("u", twice)), "duplicate key \"fr\" in unit \"u\".targets");
    EXPECT_EQ(out.writer.state(), WriterState::Open);
    // Keys are compared exactly, so "fr" and "FR" are two targets. Using the identifier "u" again
    // also proves that the refused attempt did not register it; otherwise this write would report
    // a duplicate.
    twice.targets[1].locale = "FR";
    ASSERT_TRUE(out.writer.write_unit("u", twice));
    ASSERT_TRUE(out.writer.finish());
    EXPECT_EQ(out.bytes, kEmptyDocument +
                             "\nunit \"u\" {\n  source = \"x\"\n  target \"fr\" {\n  }\n  target \"FR\" {\n  }\n}\n");
}

TEST(DocumentWriter, RepeatedKeysAreReportedWithTheirListsPath) {
    // Plants the same repeated key in whichever list it is given, so the cases differ in the path
    // alone.
    const auto pair = [](ExtensionList& list) {
        list.append("k", "1");
        list.append("k", "2");
    };
    const auto tag = [](std::string key) {
        InlineTag made;
        made.key = std::move(key);
        return made;
    };
    struct Case {
        const char* name;
        // Receives a blank unit and builds just enough of it to hold the fault.
        std::function<void(UnitData&)> spoil;
        std::string expected;
    };
    // Paths name comments by position but tags and targets by their quoted key, as in comments[1]
    // against targets["fr"]. The rows holding two faults fix the order of checking, since the
    // first one found is the one reported.
    const std::vector<Case> cases = {
        {"unit extensions", [&](UnitData& u) { pair(u.extensions); }, "duplicate key \"k\" in unit \"u\".extensions"},
        {"plural", [&](UnitData& u) { pair(u.plural.emplace().extensions); },
         "duplicate key \"k\" in unit \"u\".plural.extensions"},
        {"meta", [&](UnitData& u) { pair(u.meta.extensions); }, "duplicate key \"k\" in unit \"u\".meta.extensions"},
        {"second comment", [&](UnitData& u) { u.comments.resize(2); pair(u.comments[1].extensions); },
         "duplicate key \"k\" in unit \"u\".comments[1].extensions"},
        {"comment origin", [&](UnitData& u) { u.comments.resize(1); pair(u.comments[0].origin.emplace().extensions); },
         "duplicate key \"k\" in unit \"u\".comments[0].origin.extensions"},
        {"previous context", [&](UnitData& u) { pair(u.previous_context.emplace().extensions); },
         "duplicate key \"k\" in unit \"u\".previous_context.extensions"},
        {"next context", [&](UnitData& u) { pair(u.next_context.emplace().extensions); },
         "duplicate key \"k\" in unit \"u\".next_context.extensions"},
        {"source tag keys", [&](UnitData& u) { u.tags.emplace().source_tag_map = {tag("t"), tag("t")}; },
         "duplicate key \"t\" in unit \"u\".tags.source_tag_map"},
        {"target tag keys", [&](UnitData& u) { u.tags.emplace().target_tag_map = {tag("t"), tag("t")}; },
         "duplicate key \"t\" in unit \"u\".tags.target_tag_map"},
        {"source tag attributes",
         [&](UnitData& u) {
             // A key containing a quote shows that the path escapes it, giving
             // source_tag_map["a\"b"].
             u.tags.emplace().source_tag_map = {tag("a\"b")};
             pair(u.tags->source_tag_map[0].attributes);
         },
         "duplicate key \"k\" in unit \"u\".tags.source_tag_map[\"a\\\"b\"].attributes"},
        {"target tag attributes",
         [&](UnitData& u) {
             u.tags.emplace().target_tag_map = {tag("t")};
             pair(u.tags->target_tag_map[0].attributes);
         },
         "duplicate key \"k\" in unit \"u\".tags.target_tag_map[\"t\"].attributes"},
        {"target extensions",
         [&](UnitData& u) {
             u.targets.resize(1);
             u.targets[0].locale = "fr";
             pair(u.targets[0].extensions);
         },
         "duplicate key \"k\" in unit \"u\".targets[\"fr\"].extensions"},
        {"target second comment origin",
         [&](UnitData& u) {
             // Combines both kinds of step in one path: the target by its locale, then the second
             // of its comments by index.
             u.targets.resize(1);
             u.targets[0].locale = "de";
             u.targets[0].comments.resize(2);
             pair(u.targets[0].comments[1].origin.emplace().extensions);
         },
         "duplicate key \"k\" in unit \"u\".targets[\"de\"].comments[1].origin.extensions"},
        {"target meta, plural and tags",
         [&](UnitData& u) {
             u.targets.resize(1);
             // The repeated tag keys are there to be passed over: the plural's extensions come
             // earlier in the order and are reported instead. With no locale set, the target is
             // labelled by an empty quoted string.
             u.targets[0].tags.emplace().tag_map = {tag("x"), tag("x")};
             pair(u.targets[0].plural.emplace().extensions);
         },
         "duplicate key \"k\" in unit \"u\".targets[\"\"].plural.extensions"},
        {"target tag keys",
         [&](UnitData& u) {
             u.targets.resize(1);
             // The same repeated tags as in the case above, now without the plural, so this time
             // they are reported.
             u.targets[0].tags.emplace().tag_map = {tag("x"), tag("x")};
         },
         "duplicate key \"x\" in unit \"u\".targets[\"\"].tags.tag_map"},
        {"target tag attributes",
         [&](UnitData& u) {
             u.targets.resize(1);
             u.targets[0].tags.emplace().tag_map = {tag("x")};
             pair(u.targets[0].tags->tag_map[0].attributes);
         },
         "duplicate key \"k\" in unit \"u\".targets[\"\"].tags.tag_map[\"x\"].attributes"},
        {"lists in order: unit extensions before tags",
         [&](UnitData& u) {
             // The tags are spoiled first here, yet the unit's extensions are expected, so the
             // order comes from the validator and not from how the unit was filled.
             u.tags.emplace().source_tag_map = {tag("t"), tag("t")};
             pair(u.extensions);
         },
         "duplicate key \"k\" in unit \"u\".extensions"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UnitData unit;
        c.spoil(unit);
        // The caller supplies the start of the path, already quoted, and the validator just
        // extends it.
        EXPECT_EQ(error_text(validate_unit_keys(unit, "unit \"u\"")), c.expected);
        // The writer validates only the units this finds worth it.
        EXPECT_TRUE(may_repeat_keys(unit));
    }
    // The identifier in the base label is in quoted form.
    StringWriter out;
    UnitData unit;
    pair(unit.extensions);
    EXPECT_EQ(error_text(out.writer.write_unit("a\"b\nc", unit)),
              "duplicate key \"k\" in unit \"a\\\"b\\nc\".extensions");
}

TEST(DocumentWriter, OverlongLineMakesTheWriterFailed) {
    StringWriter out;
    ASSERT_TRUE(out.writer.write_unit("u1", unit_with_source("a")));
    ASSERT_TRUE(out.writer.write_unit("u2", unit_with_source("b")));
    // The reported length is the value plus 13 bytes: two spaces, source, the equals sign with its
    // spaces, and two quotes. That makes 1,048,576 + 13 = 1,048,589, with the line's newline not
    // counted.
    EXPECT_EQ(error_text(out.writer.write_unit("u3", unit_with_source(std::string(kDocumentLineLimit, 'x')))),
              "canonical line is 1048589 bytes; maximum is 1048576 bytes");
    EXPECT_EQ(out.writer.state(), WriterState::Failed);
    // Unlike a refused validation this is final; even an empty unit is turned away, and finish as
    // well.
    EXPECT_EQ(error_text(out.writer.write_unit("u4", UnitData{})), "cannot write a unit while writer is failed");
    EXPECT_EQ(error_text(out.writer.finish()), "cannot finish while writer is failed");
    EXPECT_EQ(out.writer.state(), WriterState::Failed);
}

TEST(DocumentWriter, UnitBlocksStayWithinTheBoundOfTheirInput) {
    // Past 8 MiB the unit blocks may take 100 times the text added as
    // input; the block that passes that makes the writer failed. The header
    // counts for neither side.
    const UnitData unit = unit_with_source(std::string(1'000'000, 'x'));
    // An input of 1,000 allows 100,000 bytes by the factor, so the 8 MiB allowance decides. An
    // input of 1,000,000 allows 100,000,000, far above the ten blocks of about a million bytes
    // each.
    for (const std::uint64_t input : {std::uint64_t{1000}, std::uint64_t{1'000'000}}) {
        SCOPED_TRACE(input);
        StringWriter out;
        out.writer.set_input(input);
        int written = 0;
        WriteResult result;
        for (; written < 10; ++written) {
            // Each block needs its own identifier, or the second would be refused as a duplicate
            // before the bound came into play.
            result = out.writer.write_unit("u" + std::to_string(written), unit);
            if (!result) break;
        }
        if (input == 1000) {
            // Eight blocks take a little over 8,000,000 bytes, still under 8,388,608; a ninth
            // brings the total past 9,000,000.
            EXPECT_EQ(written, 8);  // the ninth block passes 8 MiB
            EXPECT_EQ(error_text(result), "Zarno document: output exceeds 100 times the input");
            EXPECT_EQ(out.writer.state(), WriterState::Failed);
        } else {
            EXPECT_EQ(written, 10);
        }
    }
}

TEST(DocumentWriter, OutputFailureWhileEmittingMakesTheWriterFailed) {
    // The sink takes the header; the unit overflows the buffer and fails.
    StringWriter out(kEmptyDocument.size());
    // 70,000 bytes is far below the line limit, so the refusal can come only from the sink.
    EXPECT_EQ(error_text(out.writer.write_unit("u", unit_with_source(std::string(70'000, 'x')))),
              "failed to write Zarno document: No space left on device (os error 28)");
    EXPECT_EQ(out.writer.state(), WriterState::Failed);
    EXPECT_EQ(error_text(out.writer.write_unit("v", UnitData{})), "cannot write a unit while writer is failed");
}

// Accepts nothing: every write transfers zero bytes.
class ZeroSink final : public io::ByteSink {
public:
    // The text given here differs from the one the test expects, which shows that the writer's
    // message is not a plain copy of the sink's.
    io::Result<void> write_all(std::span<const char>) override {
        return std::unexpected(io::IoError::with_message(io::ErrorKind::WriteZero, "failed to write whole buffer"));
    }
};

// Takes everything; closing fails as on a full network file system.
class FailingCloseSink final : public io::ByteSink {
public:
    explicit FailingCloseSink(int error_number) : error_number_(error_number) {}
    // Accepts all data, so a failure seen through this sink must come from close.
    io::Result<void> write_all(std::span<const char>) override { return {}; }
    io::Result<void> close() override {
        // Counted before failing, so that a second attempt to close would show.
        ++closes;
        return std::unexpected(io::IoError::from_errno(error_number_));
    }
    int closes = 0;

private:
    int error_number_;
};

TEST(DocumentWriter, FinishAndCloseReportWhatTheOutputRefused) {
    DocumentWriter zero(std::make_unique<ZeroSink>());
    ASSERT_TRUE(zero.write_header(english()));  // still buffered
    // The header was accepted into the buffer, so the sink's refusal first surfaces when finish
    // pushes it out.
    EXPECT_EQ(error_text(zero.finish()), "failed to write Zarno document: failed to write the buffered data");
    EXPECT_EQ(zero.state(), WriterState::Failed);

    // Errors that an operating system may hold back until a file is closed; ignoring close would
    // lose them.
    for (const int error_number : {EIO, ENOSPC, EDQUOT}) {
        auto sink = std::make_unique<FailingCloseSink>(error_number);
        // Kept to read the counter after ownership has moved to the writer. It stays valid because
        // the writer holds on to the sink object even after closing it.
        FailingCloseSink* raw = sink.get();
        DocumentWriter writer(std::move(sink));
        ASSERT_TRUE(writer.write_header(english()));
        const WriteResult closed = writer.close();
        ASSERT_FALSE(closed);
        const auto* failure = std::get_if<WriteIoFailure>(&closed.error().detail);
        ASSERT_NE(failure, nullptr);
        // The system's error number has to survive the wrapping, not just a message text.
        EXPECT_EQ(failure->error.os_errno, error_number);
        EXPECT_EQ(writer.state(), WriterState::Failed);
        // A repeated close succeeds although the state is Failed, while a first close on a failed
        // writer reports that state.
        EXPECT_TRUE(writer.close());  // released already: nothing more to report
        EXPECT_EQ(raw->closes, 1);
    }
}

TEST(DocumentWriter, RegistryFailuresOfValidationAndOfWrittenIdentifiersDiffer) {
    // TMPDIR names a directory that does not exist: a registry that has to
    // move to disk fails.
    registry::testing::ScopedTmpdir tmpdir("/nonexistent/zarno-tmp");
    // One byte more than a registry may keep in memory, so this single key is enough to force it
    // to disk.
    const std::string huge(registry::kMemoryByteLimit + 1, 'k');
    StringWriter out;

    // A validation registry fails: the writer stays open, nothing of the
    // unit is written and its identifier is free.
    UnitData spilling = unit_with_source("a");
    spilling.extensions.append(huge, "1");
    // A different second key: the list holds no duplicate, so the registry itself is the thing
    // that fails. A list of one entry would have nothing to compare.
    spilling.extensions.append("k", "2");
    const WriteResult refused = out.writer.write_unit("u", spilling);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(std::holds_alternative<WriteIoFailure>(refused.error().detail));
    EXPECT_EQ(out.writer.state(), WriterState::Open);
    // Succeeds under the identifier that was just refused, so the failed validation had not
    // claimed it.
    ASSERT_TRUE(out.writer.write_unit("u", unit_with_source("a")));

    // The registry of written identifiers fails: the writer is failed.
    const WriteResult failed = out.writer.write_unit(huge, unit_with_source("b"));
    ASSERT_FALSE(failed);
    EXPECT_TRUE(std::holds_alternative<WriteIoFailure>(failed.error().detail));
    EXPECT_EQ(out.writer.state(), WriterState::Failed);
    EXPECT_EQ(error_text(out.writer.close()), "cannot finish while writer is failed");
    // The unit accepted before the failure still reaches the output, and nothing of the refused
    // ones does.
    EXPECT_EQ(out.bytes, kEmptyDocument + "\nunit \"u\" {\n  source = \"a\"\n}\n");
}

// A fresh directory for one test, removed with all its contents at the end. Declare it before any
// writer or reader that uses it, so that those are destroyed first.
class TempDir {
public:
    TempDir() {
        // A writable array, because mkdtemp replaces the X characters in place; the resulting name
        // is then copied into path.
        char name[] = "/tmp/zarno-writer-XXXXXX";
        path = mkdtemp(name);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    bool exists(const std::string& name) const {
        // The struct keyword is needed because the function stat hides the type of the same name.
        // Anything found counts as existing, so pipes and directories do too.
        struct stat info;
        return ::stat((path + "/" + name).c_str(), &info) == 0;
    }
    std::string path;
};

TEST(DocumentWriter, FailedHeaderLeavesNoFileAndAMissingDirectoryCreatesNothing) {
    TempDir dir;
    DocumentHeader repeated = english();
    repeated.extensions.append("k", "1");
    repeated.extensions.append("k", "2");
    // The header is written as part of creation, so its faults come back from here and the caller
    // gets no writer at all.
    auto refused = create_document_writer(dir.path + "/out.zarno", repeated);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "duplicate key \"k\" in document.extensions");
    EXPECT_FALSE(dir.exists("out.zarno"));

    DocumentHeader overlong = english();
    // Too long for one line whatever surrounds it, which gives a header failure of another kind
    // than a repeated key.
    overlong.export_origin = std::string(kDocumentLineLimit, 'o');
    auto too_long = create_document_writer(dir.path + "/long.zarno", overlong);
    ASSERT_FALSE(too_long);
    EXPECT_TRUE(std::holds_alternative<LineTooLong>(too_long.error().detail));
    EXPECT_FALSE(dir.exists("long.zarno"));

    auto missing = create_document_writer(dir.path + "/missing/out.zarno", english());
    ASSERT_FALSE(missing);
    const auto* failure = std::get_if<WriteIoFailure>(&missing.error().detail);
    ASSERT_NE(failure, nullptr);
    // Missing parent directories are reported, not made.
    EXPECT_EQ(failure->error.kind, io::ErrorKind::NotFound);
    EXPECT_FALSE(dir.exists("missing"));

    // A file that cannot be opened is not deleted.
    ASSERT_EQ(::mkdir((dir.path + "/taken").c_str(), 0777), 0);
    auto directory = create_document_writer(dir.path + "/taken", english());
    ASSERT_FALSE(directory);
    EXPECT_TRUE(dir.exists("taken"));
}

TEST(DocumentWriter, OnlyTheRegularFileThatWasOpenedIsDeleted) {
    TempDir dir;
    DocumentHeader overlong = english();
    overlong.export_origin = std::string(kDocumentLineLimit, 'o');

    // A pipe given as the output stays.
    const std::string fifo = dir.path + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    // A reader has to exist first, because opening a pipe for writing would otherwise wait for
    // one. O_NONBLOCK lets this read end open at once without a writer.
    const int read_end = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(read_end, 0);
    // The pipe can be opened, and the overlong header then fails, which for a regular file would
    // lead to its removal.
    auto refused = create_document_writer(fifo, overlong);
    ::close(read_end);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(dir.exists("pipe"));

    // A file put in the place of the one opened stays.
    const std::string path = dir.path + "/out.zarno";
    auto opened = io::open_for_writing(path);
    ASSERT_TRUE(opened);
    // Taken from the open file rather than from its path, so it goes on naming that file whatever
    // happens to the path.
    const auto identity = opened->identity();
    ASSERT_TRUE(identity && identity->regular);
    // Renaming moves the name but not the file, so "moved" still matches the identity taken above.
    ASSERT_EQ(::rename(path.c_str(), (dir.path + "/moved").c_str()), 0);
    // Creates a second file under the old name and closes it again straight away.
    ASSERT_TRUE(io::open_for_writing(path));
    remove_output_file(path, *identity);
    EXPECT_TRUE(dir.exists("out.zarno"));
    // The same identity under the new name does match, so this one is deleted. The pair of calls
    // shows that the identity decides, not the name.
    remove_output_file(dir.path + "/moved", *identity);
    EXPECT_FALSE(dir.exists("moved"));
}

TEST(DocumentWriter, FileWrittenClosedAndReadBack) {
    TempDir dir;
    const std::string path = dir.path + "/doc.zarno";
    auto created = create_document_writer(path, english());
    ASSERT_TRUE(created) << created.error().message();
    DocumentWriter& writer = **created;
    ASSERT_TRUE(writer.identity());
    // The file the writer holds and the file found by its path must be the same one.
    EXPECT_EQ(*writer.identity(), *io::identity_of_path(path));

    auto rich_reader = testing::reader_over(testing::kRichUnit);
    // Takes the block's opening line off the reader; decode_unit_block then carries on from there.
    ASSERT_TRUE(parser::next_document_line(rich_reader));
    auto rich = parser::decode_unit_block(rich_reader);
    ASSERT_TRUE(rich);
    std::vector<KeyedUnit> units;
    // The content is the same throughout, so the distinct identifiers are what reveals a lost or
    // swapped unit when reading back.
    for (int i = 0; i < 2000; ++i) units.push_back(KeyedUnit{"unit " + std::to_string(i), *rich});
    for (const KeyedUnit& unit : units) ASSERT_TRUE(writer.write_unit(unit.unit_id, unit.unit));
    // Close also finishes the document. Without it, the last bytes could still sit in the buffer
    // when the file is opened for reading below.
    ASSERT_TRUE(writer.close());
    EXPECT_EQ(writer.state(), WriterState::Finished);

    auto reader = parser::open_document_reader(path);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->header, english());
    for (const KeyedUnit& expected : units) {
        auto next = parser::read_next_unit(*reader);
        // Two layers to check: the outer one holds a read error, the inner one is empty at the end
        // of the document.
        ASSERT_TRUE(next && next->has_value());
        ASSERT_EQ(**next, expected);
    }
    // The end is a successful read without a unit, not an error.
    auto end = parser::read_next_unit(*reader);
    ASSERT_TRUE(end);
    EXPECT_FALSE(end->has_value());
}

TEST(DocumentWriter, ReleasingWritesOutTheBufferedRest) {
    TempDir dir;
    const std::string path = dir.path + "/dropped.zarno";
    {
        // Calls neither finish nor close; leaving this scope destroys the writer, and that alone
        // must bring the unit to the file. The reader therefore has to be opened after the brace.
        auto created = create_document_writer(path, english());
        ASSERT_TRUE(created);
        ASSERT_TRUE((*created)->write_unit("u", unit_with_source("a")));
    }
    auto reader = parser::open_document_reader(path);
    ASSERT_TRUE(reader);
    auto unit = parser::read_next_unit(*reader);
    ASSERT_TRUE(unit && unit->has_value());
    EXPECT_EQ((*unit)->unit_id, "u");
}

}  // namespace
}  // namespace zarno::writer
