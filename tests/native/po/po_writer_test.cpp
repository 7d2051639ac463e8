#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "parser/document_fixture.hpp"
#include "po/po_fixture.hpp"
#include "po/po_interchange_fixture.hpp"
#include "po/po_writer.hpp"

namespace zarno::po {
namespace {

using zarno::testing::output_into;

std::string entry_text(const PoEntry& entry, std::optional<std::uint32_t> nplurals = std::nullopt) {
    std::string text;
    io::BufferedOutput out = output_into(text);
    EXPECT_TRUE(write_po_entry(out, entry, nplurals));
    EXPECT_TRUE(out.flush());
    return text;
}

std::string header_text(const PoHeader& header) {
    std::string text;
    io::BufferedOutput out = output_into(text);
    EXPECT_TRUE(write_po_header_entry(out, header));
    EXPECT_TRUE(out.flush());
    return text;
}

PoEntry with_msgid(std::string msgid) {
    PoEntry entry;
    entry.msgid = std::move(msgid);
    return entry;
}

TEST(PoWriter, EscapesOnlyTheNineCharacters) {
    EXPECT_EQ(escape_po_string("\a\b\t\n\v\f\r\"\\"), "\\a\\b\\t\\n\\v\\f\\r\\\"\\\\");
    // Other controls, DEL and non-ASCII text stay as they are.
    EXPECT_EQ(escape_po_string(std::string("\x01\x7F\x00\x1B", 4) + "é😀'"), std::string("\x01\x7F\x00\x1B", 4) + "é😀'");
    EXPECT_EQ(escape_po_string(""), "");
}

TEST(PoWriter, EntriesAsExactBytes) {
    struct Case {
        const char* name;
        PoEntry entry;
        std::string expected;
    };
    PoEntry full;
    full.translator_comments = {"two\nlines", ""};
    full.extracted_comments = {"", "ends\n"};
    full.reference_list = {{"a.c", "1"}, {"b.c", ""}, {"dir with:colon", "7"}};
    full.flag_list = {"fuzzy", "c-format"};
    full.previous_lines = {"msgid \"old\""};
    full.msgctxt = "menu";
    full.msgid = "file";
    full.msgid_plural = "files";
    full.msgstr = "ignored for a plural entry";
    full.msgstr_forms = {{0, "Datei"}, {2, "Dateien"}};
    full.msgid_line = 9;
    full.is_obsolete = true;  // not looked at

    PoEntry singular = with_msgid("a");
    singular.msgstr = "b";
    singular.msgstr_forms = {{1, "not written"}};
    singular.msgctxt = "";

    const Case cases[] = {
        {"bare", with_msgid("a"), "msgid \"a\"\nmsgstr \"\"\n\n"},
        {"escaped", with_msgid("q\"b\\t\tn\n\x01\x7F" "é"),
         "msgid \"q\\\"b\\\\t\\tn\\n\x01\x7F" "é\"\nmsgstr \"\"\n\n"},
        {"every line", full,
         "# two\n# lines\n# \n"
         "#. \n#. ends\n#. \n"
         "#: a.c:1 b.c dir with:colon:7\n"
         "#, fuzzy, c-format\n"
         "#| msgid \"old\"\n"
         "msgctxt \"menu\"\nmsgid \"file\"\nmsgid_plural \"files\"\n"
         "msgstr[0] \"Datei\"\nmsgstr[1] \"\"\nmsgstr[2] \"Dateien\"\n\n"},
        {"empty msgctxt, forms of a singular entry", singular, "msgctxt \"\"\nmsgid \"a\"\nmsgstr \"b\"\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(entry_text(c.entry), c.expected);
    }
}

PoEntry plural(std::map<std::uint32_t, std::string> forms) {
    PoEntry entry = with_msgid("file");
    entry.msgid_plural = "files";
    entry.msgstr_forms = std::move(forms);
    return entry;
}

TEST(PoWriter, PluralFormsRunFromZeroWithoutAGap) {
    // gettext refuses a gap and keeps forms past nplurals: every form from
    // msgstr[0] to the highest present or to nplurals - 1, empty where the
    // entry has none. A translated entry leaves out the empty forms past
    // both nplurals - 1 and its last translated form: gettext refuses them
    // beside a msgid that ends in a line break.
    struct Case {
        const char* name;
        std::map<std::uint32_t, std::string> forms;
        std::optional<std::uint32_t> nplurals;
        std::string form_lines;
    };
    const Case cases[] = {
        {"a gap", {{0, "a"}, {2, "c"}}, std::nullopt, "msgstr[0] \"a\"\nmsgstr[1] \"\"\nmsgstr[2] \"c\"\n"},
        {"no form zero", {{1, "b"}}, std::nullopt, "msgstr[0] \"\"\nmsgstr[1] \"b\"\n"},
        {"up to nplurals", {{0, "a"}}, 3, "msgstr[0] \"a\"\nmsgstr[1] \"\"\nmsgstr[2] \"\"\n"},
        {"past nplurals", {{0, "a"}, {1, "b"}}, 1, "msgstr[0] \"a\"\nmsgstr[1] \"b\"\n"},
        {"nplurals 0", {{0, "a"}}, 0, "msgstr[0] \"a\"\n"},
        {"no form at all", {}, std::nullopt, "msgstr[0] \"\"\n"},
        {"empty past nplurals", {{0, "a"}, {1, ""}, {3, ""}}, 1, "msgstr[0] \"a\"\n"},
        {"empty past the last translated", {{0, ""}, {1, "b"}, {2, ""}}, std::nullopt,
         "msgstr[0] \"\"\nmsgstr[1] \"b\"\n"},
        {"empty below nplurals", {{0, "a"}, {1, ""}}, 3, "msgstr[0] \"a\"\nmsgstr[1] \"\"\nmsgstr[2] \"\"\n"},
        {"untranslated past nplurals", {{0, ""}, {1, ""}}, 1, "msgstr[0] \"\"\nmsgstr[1] \"\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string written = entry_text(plural(c.forms), c.nplurals);
        EXPECT_EQ(written, "msgid \"file\"\nmsgid_plural \"files\"\n" + c.form_lines + "\n");
        testing::Entries read = testing::read_entries(written);
        ASSERT_FALSE(read.error) << *read.error;
        ASSERT_EQ(read.entries.size(), 1u);
        EXPECT_EQ(read.entries[0].msgstr_forms.size(),
                  static_cast<std::size_t>(std::count(c.form_lines.begin(), c.form_lines.end(), '\n')));
    }
    // Beside a msgid or msgid_plural with a line break at an edge, gettext
    // wants one in every form of a translated entry: no empty form is added
    // after the last translated one, though a gap is still filled.
    const Case line_break_cases[] = {
        {"not padded", {{0, "a\n"}, {1, "b\n"}}, 3, "msgstr[0] \"a\\n\"\nmsgstr[1] \"b\\n\"\n"},
        {"trailing empty left out", {{0, "a\n"}, {1, ""}, {2, ""}}, 3, "msgstr[0] \"a\\n\"\n"},
        {"untranslated padded", {{0, ""}}, 2, "msgstr[0] \"\"\nmsgstr[1] \"\"\n"},
    };
    for (const Case& c : line_break_cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [msgid, msgid_plural] : {std::pair{"file\n", "files"}, std::pair{"file", "\nfiles"}}) {
            PoEntry entry = plural(c.forms);
            entry.msgid = msgid;
            entry.msgid_plural = msgid_plural;
            const std::string written = entry_text(entry, c.nplurals);
            EXPECT_TRUE(written.ends_with("\n" + c.form_lines + "\n")) << written;
            EXPECT_EQ(written.find("msgstr["), written.find("\n" + c.form_lines) + 1) << written;
        }
    }
    // A singular entry has no forms to fill.
    EXPECT_EQ(entry_text(with_msgid("a"), 3), "msgid \"a\"\nmsgstr \"\"\n\n");
}

TEST(PoWriter, EntrySizesAreWhatTheReaderCounts) {
    // Every line with its LF, continuation lines included, not the empty
    // line after the entry.
    PoEntry full = plural({{0, std::string(kPoLineLimit + 3, 'x')}, {3, "\"\n\t"}, {12, "z"}});
    full.msgctxt = "c";
    full.translator_comments = {"a\r\nb", ""};
    full.extracted_comments = {"e"};
    full.reference_list = {{"a.c", "1"}, {"b.c", ""}};
    full.flag_list = {"fuzzy", " c-format\n", "\r"};
    full.previous_lines = {"msgid \"p\""};
    PoEntry flags = with_msgid("f");
    for (int i = 0; i < 120'000; ++i) flags.flag_list.push_back("flag-" + std::to_string(i));
    struct Case {
        const char* name;
        PoEntry entry;
        std::optional<std::uint32_t> nplurals;
    };
    const Case cases[] = {
        {"bare", with_msgid("a"), std::nullopt},
        {"every line, continued, padded", full, std::nullopt},
        {"padded to nplurals", full, 40},
        {"flags over several lines", flags, std::nullopt},
        {"many padded forms", plural({{123'456, "x"}}), 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(po_entry_size(c.entry, c.nplurals), entry_text(c.entry, c.nplurals).size() - 1);
    }
    PoHeader header;
    header.header_fields = {{"X-Long", std::string(kPoLineLimit, 'v')}, {"Language", "de"}};
    header.translator_comments = {"t\nu"};
    header.flag_list = {"fuzzy"};
    EXPECT_EQ(po_header_entry_size(header), header_text(header).size() - 1);

    // At the limit the reader takes the entry; one byte more it refuses it,
    // and so does the check. Lines of "#. " and 1000 bytes, then one to fill.
    for (const std::uint64_t size : {kPoEntryLimit, kPoEntryLimit + 1}) {
        SCOPED_TRACE(size);
        PoEntry entry = with_msgid("m");
        const std::uint64_t around = std::string_view("msgid \"m\"\nmsgstr \"\"\n").size();
        std::uint64_t left = size - around;
        while (left > 0) {
            const std::uint64_t piece = std::min<std::uint64_t>(left - 4, 1000);
            entry.extracted_comments.push_back(std::string(piece, 'c'));
            left -= piece + 4;
        }
        ASSERT_EQ(po_entry_size(entry, std::nullopt), size);
        EXPECT_EQ(oversized_po_entry(entry, std::nullopt),
                  size > kPoEntryLimit ? std::optional<std::uint64_t>(size) : std::nullopt);
        testing::Entries read = testing::read_entries(entry_text(entry));
        EXPECT_EQ(read.error.has_value(), size > kPoEntryLimit);
    }
    // A form index far out is counted, not walked.
    EXPECT_GT(oversized_po_entry(plural({{4'000'000'000u, ""}}), std::nullopt).value_or(0), 48'000'000'000u);
    EXPECT_EQ(po_entry_too_large(PoEntryName::unit(std::string(200, 'k')), 20'000'000).display_text(),
              "unit \"" + std::string(128, 'k') + "\xE2\x80\xA6\" needs a PO entry of 20000000 bytes, more than the "
              "16777216-byte entry limit");
}

TEST(PoWriter, LineBreaksInCommentsFlagsAndPreviousLinesNeverReachTheFile) {
    PoEntry entry = with_msgid("m");
    // A lone CR and CR LF break a comment as LF does.
    entry.translator_comments = {"a\rmsgid \"x\"", "b\r\nc", "d\r"};
    entry.extracted_comments = {"e\n\rf"};
    entry.previous_lines = {"msgctxt \"p\"\rmsgid \"q\""};
    // A flag is cut at CR and LF, trimmed, and empty pieces are dropped.
    entry.flag_list = {"c-format\nmsgid \"x\"", " \r\n ", "", " no-wrap\r"};
    EXPECT_EQ(entry_text(entry),
              "# a\n# msgid \"x\"\n# b\n# c\n# d\n# \n"
              "#. e\n#. \n#. f\n"
              "#, c-format, msgid, \"x\", no-wrap\n"
              "#| msgctxt \"p\"\n#| msgid \"q\"\n"
              "msgid \"m\"\nmsgstr \"\"\n\n");

    entry = with_msgid("m");
    entry.flag_list = {"\r", " ", "\n\n"};
    EXPECT_EQ(entry_text(entry), "msgid \"m\"\nmsgstr \"\"\n\n");

    // Read back, the flags are the pieces (split at white space too, as
    // gettext splits them) and no line was forged.
    entry = with_msgid("m");
    entry.flag_list = {"c-format\nmsgid \"x\""};
    entry.translator_comments = {"a\rmsgid \"x\""};
    testing::Entries read = testing::read_entries(entry_text(entry));
    ASSERT_FALSE(read.error) << *read.error;
    ASSERT_EQ(read.entries.size(), 1u);
    EXPECT_EQ(read.entries[0].flag_list, (std::vector<std::string>{"c-format", "msgid", "\"x\""}));
    EXPECT_EQ(read.entries[0].translator_comments, (std::vector<std::string>{"a", "msgid \"x\""}));
    EXPECT_EQ(read.entries[0].msgid, "m");
}

TEST(PoWriter, HeaderEntriesAsExactBytes) {
    EXPECT_EQ(header_text(PoHeader{}), "msgid \"\"\nmsgstr \"\"\n\n");
    PoHeader header;
    header.header_fields = {{"Project-Id-Version", "p \"1\""}, {"Content-Type", "text/plain; charset=UTF-8"}};
    header.translator_comments = {"t"};
    header.extracted_comments = {"e\rx"};
    header.flag_list = {"fuzzy", "a\r", ""};
    header.previous_lines = {"p"};
    EXPECT_EQ(header_text(header),
              "# t\n#. e\n#. x\n#, fuzzy, a\n#| p\nmsgid \"\"\nmsgstr \"\"\n"
              "\"Project-Id-Version: p \\\"1\\\"\\n\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n");
}

// A line feed in a field would begin a field of its own (another
// Content-Type, say); a carriage return stays inside its field.
TEST(PoWriter, AHeaderFieldHoldsNoLineFeed) {
    struct Case {
        HeaderField field;
        const char* message;  // nullptr: written
    };
    const Case cases[] = {
        {{"A-Note", "x\nContent-Type: text/plain; charset=ISO-8859-1"},
         "the PO header has a line feed in the value of its field \"A-Note\", where gettext would begin another "
         "field"},
        {{"Language", "de\n"}, "the PO header has a line feed in the value of its field \"Language\", where gettext "
                               "would begin another field"},
        {{"A\nB", "x"}, "the PO header has a line feed in the name of its field \"A\\nB\", where gettext would begin "
                        "another field"},
        {{"A-Note", "x\rContent-Type: y"}, nullptr},
        {{"A\rB", "\r"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field.first + ": " + c.field.second);
        PoHeader header;
        header.header_fields = {{"Project-Id-Version", "p"}, c.field};
        const auto checked = check_written_po_header(header);
        EXPECT_EQ(checked ? "" : checked.error().display_text(), c.message ? c.message : "");
    }
}

TEST(PoWriter, JoinsReferencesWithOneSpace) {
    EXPECT_EQ(join_po_references(PoReferenceList{{"a.c", "1"}, {"b.c", ""}, {"c d", "x"}}), "a.c:1 b.c c d:x");
    EXPECT_EQ(join_po_references(PoReferenceList{}), "");
}

// Every line of `text` is within the reader's limit.
void expect_lines_within_limit(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        ASSERT_LE(end - start, kPoLineLimit);
        start = end + 1;
    }
}

TEST(PoWriter, OnlyStringsPastTheLineLimitAreContinued) {
    // `msgid "` and `"` around the text: 8 bytes.
    const std::string at_limit(kPoLineLimit - 8, 'x');
    EXPECT_EQ(entry_text(with_msgid(at_limit)), "msgid \"" + at_limit + "\"\nmsgstr \"\"\n\n");

    const std::string over = at_limit + "y";
    EXPECT_EQ(entry_text(with_msgid(over)), "msgid \"\"\n\"" + over + "\"\nmsgstr \"\"\n\n");
    // A continuation line holds up to the limit, its quotes included.
    const std::string room(kPoLineLimit - 2, 'x');
    EXPECT_EQ(entry_text(with_msgid(room + "yz")), "msgid \"\"\n\"" + room + "\"\n\"yz\"\nmsgstr \"\"\n\n");

    // Escapes and multi-byte characters are never cut, whatever their
    // place at the limit; the reader takes the text back whole.
    for (const std::string& unit : {std::string("\""), std::string("é"), std::string("😀"), std::string("a\n")}) {
        for (std::size_t shift = 0; shift < unit.size() + 1; ++shift) {
            SCOPED_TRACE(unit + " shifted by " + std::to_string(shift));
            std::string text(shift, 'x');
            while (text.size() < kPoLineLimit + 5) text += unit;
            PoEntry entry = with_msgid("m");
            entry.msgid_plural = "ms";
            entry.msgstr_forms = {{3, text}};
            const std::string written = entry_text(entry);
            expect_lines_within_limit(written);
            testing::Entries read = testing::read_entries(written);
            ASSERT_FALSE(read.error) << *read.error;
            ASSERT_EQ(read.entries.size(), 1u);
            EXPECT_EQ(read.entries[0].msgstr_forms.at(3), text);
        }
    }

    PoHeader header;
    header.header_fields = {{"X-Long", std::string(kPoLineLimit, 'v')}, {"X-Short", "s"}};
    const std::string written = header_text(header);
    expect_lines_within_limit(written);
    PoInput input = testing::raw_input(written);
    auto first = read_po_entry(input);
    ASSERT_TRUE(first && *first);
    EXPECT_EQ((*first)->msgstr, "X-Long: " + std::string(kPoLineLimit, 'v') + "\nX-Short: s\n");
}

// Takes everything; closing fails with the given error.
class FailingCloseSink final : public io::ByteSink {
public:
    explicit FailingCloseSink(std::string& into, int error_number) : into_(into), error_number_(error_number) {}
    io::Result<void> write_all(std::span<const char> bytes) override {
        into_.append(bytes.data(), bytes.size());
        return {};
    }
    io::Result<void> close() override { return std::unexpected(io::IoError::from_errno(error_number_)); }

private:
    std::string& into_;
    int error_number_;
};

// `comment` bytes of an extracted comment in each entry.
PoFileContent sample_content(std::size_t entries, std::size_t comment = 0) {
    PoFileContent content;
    content.header.header_fields = {{"Content-Type", "text/plain; charset=UTF-8"}};
    for (std::size_t i = 0; i < entries; ++i) {
        PoEntry entry = with_msgid("message " + std::to_string(i) + std::string(100, 'm'));
        entry.msgstr = "translation " + std::to_string(i);
        if (comment != 0) entry.extracted_comments.push_back(std::string(comment, 'c'));
        content.entries.push_back(std::move(entry));
    }
    return content;
}

TEST(PoWriter, TheFileSizeIsChargedBeforeTheFileExists) {
    // 100 entries with a 100 KB comment each: about 10 MB of PO. The sizes
    // found without a walk (about four times that) settle a large input;
    // a smaller one has the entries measured.
    const PoFileContent content = sample_content(100, 100'000);
    struct Case {
        std::uint64_t input;
        const char* message;  // nullptr: within the bound
    };
    const Case cases[] = {
        {1'000'000, nullptr},  // settled without a walk
        {120'000, nullptr},    // measured: about 10 MB against 12 MB
        {90'000, "PO file: output exceeds 100 times the input"},
        {0, "PO file: output exceeds 100 times the input"},
    };
    for (const Case& c : cases) {
        const auto checked = check_po_file_size(content, c.input);
        EXPECT_EQ(checked ? "" : checked.error().display_text(), c.message ? c.message : "") << c.input;
    }
    EXPECT_TRUE(check_po_file_size(sample_content(3), 0));  // within the floor
}

TEST(PoWriter, AFailingCloseIsAnError) {
    for (const int error_number : {EIO, ENOSPC, EDQUOT}) {
        std::string written;
        io::BufferedOutput out(std::make_unique<FailingCloseSink>(written, error_number));
        const PoWriteResult result = write_po_file_content(out, sample_content(3));
        ASSERT_FALSE(result);
        ASSERT_EQ(result.error().kind(), io::InterchangeError::Kind::Io);
        EXPECT_EQ(result.error().io_error().os_errno, error_number);
        EXPECT_TRUE(written.ends_with("msgstr \"translation 2\"\n\n"));  // everything was handed over
    }
}

TEST(PoWriter, AWriteFailureLeavesWhatWasWrittenAndWritesNothingTwice) {
    std::string whole;
    io::BufferedOutput out = output_into(whole);
    ASSERT_TRUE(write_po_file_content(out, sample_content(2000)));
    ASSERT_GT(whole.size(), 3 * 65536u);

    for (const std::size_t fail_after : {std::size_t{0}, std::size_t{65536}, std::size_t{150'000}, whole.size() - 1}) {
        SCOPED_TRACE(fail_after);
        std::string partial;
        io::BufferedOutput failing = output_into(partial, fail_after);
        const PoWriteResult result = write_po_file_content(failing, sample_content(2000));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().display_text(), "No space left on device (os error 28)");
        EXPECT_LE(partial.size(), fail_after);
        EXPECT_TRUE(whole.starts_with(partial));
    }
}

// A unit of a host document: no PO facts, a comment of a note that many
// units share.
KeyedUnit host_unit(std::string id, std::string source, std::optional<std::string> target,
                    std::optional<std::string> plural = std::nullopt) {
    KeyedUnit keyed;
    keyed.unit_id = std::move(id);
    keyed.unit.source = std::move(source);
    keyed.unit.target = std::move(target);
    if (plural) keyed.unit.plural.emplace().variant = *plural;
    keyed.unit.comments.emplace_back().context = std::string(5000, 'n');
    return keyed;
}

// A document through the PO writer with its entries in memory, and with
// each entry moved to disk as soon as its unit is added: the same bytes or
// the same refusal, which leaves the target as it was.
TEST(PoWriter, EntriesOnDiskWriteTheSameFile) {
    const std::string catalogue =
        "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
        "# translator\n#. extracted\n#: a.c:1 b.c\n#, c-format\n#| msgid \"old\"\n"
        "msgctxt \"menu\"\nmsgid \"Open\"\nmsgstr \"\xC3\x96" "ffnen\"\n\n"
        "#, fuzzy\nmsgid \"%d file\"\nmsgid_plural \"%d files\"\nmsgstr[0] \"%d Datei\"\nmsgstr[1] \"%d Dateien\"\n\n"
        "msgid \"Open\"\nmsgstr \"Offen\"\n\nmsgid \"Open\"\nmsgstr \"Auf\"\n";
    struct Case {
        const char* name;
        std::vector<KeyedUnit> late;  // after the document's units
        const char* message;          // nullptr: written
    };
    const Case cases[] = {
        {"written", {}, nullptr},
        {"an empty source at the end", {host_unit("e", "", "E")},
         "unit \"e\" has an empty source, which PO cannot carry"},
        {"NUL in a late translation", {host_unit("z", "z", std::string("a\0b", 3))},
         "unit \"z\" has U+0000 in its msgstr, where gettext would cut the text short"},
        {"a form given twice", {host_unit("n[1]", "many", "2", "")},
         "unit \"n[1]\" is plural form 1 of an entry that has a unit of that form already"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string written[2];
        for (const std::uint64_t memory_limit : {kPoEntryMemoryLimit, std::uint64_t{0}}) {
            auto input = testing::open_ok(catalogue);
            testing::Units read = testing::read_all_units(*input);
            ASSERT_FALSE(read.error) << *read.error;
            // A family whose forms stand apart (its entry comes back from
            // disk), a source that another unit has, a shared note.
            std::vector<KeyedUnit> units = std::move(read.units);
            units.push_back(host_unit("n[0]", "one", "1", ""));
            units.push_back(host_unit("Save", "Save", "Sichern"));
            units.push_back(host_unit("save.again", "Save", "Speichern"));
            units.push_back(host_unit("n[1]", "many", "2", ""));
            for (const KeyedUnit& unit : c.late) units.push_back(unit);

            const std::string path = testing::write_temp_file("on-disk.po", "kept");
            PoFileExportRequest request;
            request.target_path = path;
            request.target_locale = "de";
            request.extensions = input->reader_header.extensions;
            PoEntryFeed fed(request.mode, PoEntryOutput::PoFile, 0, memory_limit);
            // Fed in two batches, as a host document is read.
            std::vector<PoEntryUnit> batch;
            for (std::size_t i = 0; i < units.size(); ++i) {
                batch.push_back(to_po_entry_unit(std::move(units[i]), request.target_locale));
                if (i == 3) fed.add(batch);
            }
            fed.add(batch);
            auto result = write_po_file(std::move(request), fed);
            written[memory_limit == 0] = testing::read_temp_file(path);
            if (c.message == nullptr) {
                ASSERT_TRUE(result) << result.error().display_text();
                EXPECT_EQ(*result, 7u);
            } else {
                ASSERT_FALSE(result);
                EXPECT_EQ(result.error().display_text(), c.message);
                EXPECT_EQ(written[memory_limit == 0], "kept");
            }
        }
        EXPECT_EQ(written[0], written[1]);
    }
}

}  // namespace
}  // namespace zarno::po
