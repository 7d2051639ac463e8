/*
 * Checks what opening a PO text settles before any unit is read: the mode, the header entry and
 * the locales. Opening reads as far as the first live entry and either turns it into the header or
 * holds it back for the reader. The mode then decides whether the Language field gives the source
 * locale, the target locale or neither. Most tests open a string through the fixture and inspect
 * the input; those about later errors go on to read messages or units, since opening alone does
 * not reach them.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "model/locale_tag.hpp"
#include "model/unit_model.hpp"
#include "po/po_fixture.hpp"
#include "po/po_header.hpp"
#include "po/po_mode.hpp"

namespace zarno::po {
namespace {

using testing::open_ok;
using testing::open_text;
using testing::OpenOptions;

// Copies into an ordered map, so that comparisons do not depend on the order in which ExtensionMap
// keeps its keys.
std::map<std::string, std::string> sorted(const ExtensionMap& map) { return {map.begin(), map.end()}; }

TEST(PoMode, ParsesExactTextsAndAliases) {
    // Two texts are aliases: msgid_as_source means the gettext mode, and msgid_as_id means
    // target_as_source.
    const std::pair<const char*, PoMode> accepted[] = {
        {"auto", PoMode::Auto},       {"gettext", PoMode::Gettext},           {"msgid_as_source", PoMode::Gettext},
        {"source", PoMode::Source},   {"target_as_source", PoMode::TargetAsSource}, {"msgid_as_id", PoMode::TargetAsSource},
    };
    for (const auto& [text, mode] : accepted) EXPECT_EQ(parse_po_mode(text), mode) << text;
    const std::pair<const char*, const char*> refused[] = {
        {"Auto", "\"Auto\""}, {"gettext ", "\"gettext \""}, {"", "\"\""}, {"a\tb\xE2\x80\x8B", "\"a\\tb\\u{200b}\""}};
    for (const auto& [text, shown] : refused) {
        auto parsed = parse_po_mode(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error().display_text(),
                  std::string("PO mode must be 'auto', 'gettext', 'source', or 'target_as_source', got ") + shown);
    }
    // The fallback stands in only for a text that is absent. A text that is present is parsed, and
    // if it is bad its error is returned even though a fallback exists.
    EXPECT_EQ(parse_optional_po_mode(std::nullopt, PoMode::Source), PoMode::Source);
    EXPECT_EQ(parse_optional_po_mode("msgid_as_id", PoMode::Source), PoMode::TargetAsSource);
    // The fallback may itself be an error, which is then passed on unchanged.
    auto fallback_error = parse_po_mode("bad");
    EXPECT_EQ(parse_optional_po_mode(std::nullopt, fallback_error), fallback_error);
    EXPECT_FALSE(parse_optional_po_mode("bad", PoMode::Source));
}

TEST(PoMode, AutoGivesSourceOnlyForAPotFileName) {
    // Only the last path component counts, after a trailing "/" or "/." is dropped, and only its
    // part after the last dot, in either case. So x.tar.pot is a template, and so is b.Pot/.
    for (const char* path : {"messages.pot", "messages.POT", "dir/x.tar.pot", "a/b.Pot/", "a/.x.pot", "x.pot/."}) {
        EXPECT_EQ(resolve_po_mode(PoMode::Auto, path), PoMode::Source) << path;
    }
    // A name that only begins with a dot has no extension, which rules out ".pot" while "a/.x.pot"
    // above passes. A directory called dir.pot does not count, nor does a path that ends in "..".
    for (const char* path : {"messages.po", ".pot", "pot", "x.pot.", "x.potx", "x.pot/..", "/", "", "dir.pot/x"}) {
        EXPECT_EQ(resolve_po_mode(PoMode::Auto, path), PoMode::Gettext) << path;
    }
    // The path matters only for Auto; a mode that was chosen stays.
    EXPECT_EQ(resolve_po_mode(PoMode::TargetAsSource, "x.pot"), PoMode::TargetAsSource);
}

const std::string kHeader =
    "# translator says\n"
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"Project-Id-Version: p 1\\n\"\n"
    "\"Language: de\\n\"\n"
    "\"X-Generator: Tool 1.2: beta\\n\"\n"
    "\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n"
    "\n";

TEST(PoInput, HeaderEntryFillsTheDocumentHeader) {
    auto input = open_ok(kHeader + "msgid \"a\"\n");
    ASSERT_TRUE(input);
    EXPECT_EQ(input->po_mode, PoMode::Gettext);
    const ReaderHeader& h = input->reader_header;
    EXPECT_EQ(h.version, "0.1");
    EXPECT_EQ(h.source_locale, std::nullopt);
    EXPECT_EQ(h.source_language, std::nullopt);
    // In gettext mode the target side comes from the Language field, and the lists hold that
    // single value.
    EXPECT_EQ(h.target_locale, "de");
    EXPECT_EQ(h.target_locales, std::vector<std::string>{"de"});
    EXPECT_EQ(h.target_language, "de");
    EXPECT_EQ(h.target_languages, std::vector<std::string>{"de"});
    // The field is split at its first colon, so the colon inside the value survives.
    EXPECT_EQ(h.export_origin, "Tool 1.2: beta");
    EXPECT_EQ(h.export_timestamp, "");
    EXPECT_EQ(sorted(h.extensions),
              (std::map<std::string, std::string>{
                  {"input_format", "po"},
                  {"po_import_mode", "gettext"},
                  {"po_metadata_json",
                   "{\"Language\":\"de\",\"Plural-Forms\":\"nplurals=2; plural=(n != 1);\",\"Project-Id-Version\":"
                   "\"p 1\",\"X-Generator\":\"Tool 1.2: beta\"}"},
                  {"po_header_translator_comments", "translator says"},
              }));
    // Opening reads the header entry only, up to the line that begins the next.
    EXPECT_FALSE(input->held_entry);
    EXPECT_FALSE(input->at_end);
    EXPECT_EQ(input->line_number, 9u);
}

// A msgid that is not empty makes this an ordinary message, so the "Language: de" in its msgstr is
// not taken as a header field. Opening has already consumed the entry, and without held_entry the
// reader would never see it.
TEST(PoInput, FirstEntryWithMsgidIsHeldBack) {
    auto input = open_ok(R"(#, fuzzy
msgid "a"
msgstr "Language: de\n"
)");
    ASSERT_TRUE(input);
    ASSERT_TRUE(input->held_entry);
    EXPECT_EQ(input->held_entry->msgid, "a");
    EXPECT_EQ(input->po_header, PoHeader{});
    EXPECT_EQ(input->reader_header.target_locale, std::nullopt);
    // The entry held back still has to be delivered, so the input does not count as exhausted.
    EXPECT_FALSE(input->exhausted());
}

TEST(PoInput, EmptyOrCommentOnlyFileIsAtEndWithTheTwoExtensions) {
    // Comments with no msgid after them make no entry and no header. The two extensions that name
    // the format and the mode are set all the same.
    for (const char* text : {"", "# only\n\n#. comments\n"}) {
        auto input = open_ok(text);
        ASSERT_TRUE(input);
        EXPECT_TRUE(input->at_end);
        EXPECT_TRUE(input->exhausted());
        EXPECT_EQ(input->po_header, PoHeader{});
        EXPECT_EQ(sorted(input->reader_header.extensions),
                  (std::map<std::string, std::string>{{"input_format", "po"}, {"po_import_mode", "gettext"}}));
    }
}

TEST(PoInput, HeaderListsAndFieldsOfTheFirstLiveEntry) {
    // An obsolete entry above is read past; its values are not the header's.
    auto input = open_ok(
        "#~ msgid \"\"\n#~ msgstr \"Language: it\\n\"\n\n"
        "#. x1\n#. x2\n#, fuzzy, a\n#| prev\nmsgid \"\"\nmsgstr \"Language: de\\nLanguage: fr\\nnone\\n\"\n"
        "\nmsgid \"a\"\n");
    ASSERT_TRUE(input);
    // Both Language fields are kept here in file order, while the locale and the JSON metadata
    // below take the first. The line "none" has no colon and gives no field.
    EXPECT_EQ(input->po_header.header_fields,
              (std::vector<HeaderField>{{"Language", "de"}, {"Language", "fr"}}));
    EXPECT_EQ(input->reader_header.target_locale, "de");
    EXPECT_EQ(sorted(input->reader_header.extensions),
              (std::map<std::string, std::string>{{"input_format", "po"},
                                                  {"po_import_mode", "gettext"},
                                                  {"po_metadata_json", "{\"Language\":\"de\"}"},
                                                  {"po_header_extracted_comments", "x1\nx2"},
                                                  {"po_header_flags", "fuzzy\na"},
                                                  {"po_header_previous", "prev"}}));
    EXPECT_FALSE(input->held_entry);
}

TEST(PoInput, AnEntryWithAContextIsNoHeaderAndALaterHeaderIsRefused) {
    // gettext compiles ("c", ""): a message like any other.
    auto input = open_ok("msgctxt \"c\"\nmsgid \"\"\nmsgstr \"Language: de\\n\"\n\nmsgid \"a\"\n");
    ASSERT_TRUE(input && input->held_entry);
    EXPECT_EQ(input->held_entry->msgctxt, "c");
    EXPECT_EQ(input->po_header, PoHeader{});
    EXPECT_EQ(input->reader_header.target_locale, std::nullopt);

    // Its values would come after units read without them.
    input = open_ok("msgid \"a\"\n\n#~ msgid \"\"\n\nmsgid \"\"\nmsgstr \"Language: de\\n\"\n");
    ASSERT_TRUE(input);
    PoEntry entry;
    // The first read returns the entry that opening held back; the misplaced header comes up only
    // on the second.
    auto first = read_po_message(*input, entry);
    ASSERT_TRUE(first && *first);
    EXPECT_EQ(entry.msgid, "a");
    auto second = read_po_message(*input, entry);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().display_text(), "t.po:5: PO header entry must be the first entry");
}

// Blank lines do not end an entry that has no msgid yet: all comments above the msgid are gathered
// into the header, across both gaps.
TEST(PoInput, BannerAboveABlankLineBelongsToTheHeader) {
    auto input = open_ok("# Banner\n#, fuzzy\n\n#. made by x\n\nmsgid \"\"\nmsgstr \"Language: de\\n\"\n\nmsgid \"a\"\n");
    ASSERT_TRUE(input);
    EXPECT_EQ(input->po_header.translator_comments, (std::vector<std::string>{"Banner"}));
    EXPECT_EQ(input->po_header.flag_list, (std::vector<std::string>{"fuzzy"}));
    EXPECT_EQ(input->po_header.extracted_comments, (std::vector<std::string>{"made by x"}));
    EXPECT_EQ(input->reader_header.target_locale, "de");
}

// The first error of opening and reading the whole file.
std::string first_failure(std::string text) {
    // A bad line can fail at opening, if it lies in the first entry, or later while units are
    // read. Both ways end in one text, empty when the whole file was read.
    auto opened = open_text(std::move(text));
    if (!opened) return opened.error().display_text();
    return testing::read_all_units(**opened).error.value_or("");
}

TEST(PoInput, TextThatIsNotUtf8NamesTheCharsetTheHeaderDeclares) {
    const std::string refused = "; the header declares charset ";
    const std::string advice = ", but only UTF-8 PO is read (convert the file with msgconv --to-code=UTF-8)";
    const std::string latin1 = "\"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n";
    struct Case {
        const char* name;
        std::string text;
        std::string expected;  // "" for no error
    };
    // The line and index are those of the bad byte, not of the charset declaration. In the first
    // case the quote is index 0, "Last-Translator:" fills 1 to 16, the space is 17, J is 18 and
    // the bad byte 19. The declared charset is remembered for later entries too, but only a header
    // entry can declare one: the last case names none, because the text with KOI8-R belongs to
    // msgid "a".
    const Case cases[] = {
        // The charset is declared after the line that fails.
        {"after_the_failing_field", "msgid \"\"\nmsgstr \"\"\n\"Last-Translator: J\xF6rg\\n\"\n" + latin1,
         "t.po:3: PO input is not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 19" + refused +
             "ISO-8859-1" + advice},
        {"in_a_comment_before_the_msgid", "# \xE9t\xE9\n\nmsgid \"\"\nmsgstr \"Content-Type: text/plain; charset=KOI8-R\\n\"\n",
         "t.po:1: PO input is not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 2" + refused + "KOI8-R" +
             advice},
        {"before_the_failing_field", "msgid \"\"\nmsgstr \"\"\n" + latin1 + "\"Last-Translator: J\xF6rg\\n\"\n",
         "t.po:4: PO input is not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 19" + refused +
             "ISO-8859-1" + advice},
        {"in_a_later_entry", "msgid \"\"\nmsgstr \"\"\n" + latin1 + "\nmsgid \"a\"\nmsgstr \"\xE9\"\n",
         "t.po:6: PO input is not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 8" + refused +
             "ISO-8859-1" + advice},
        // Only ASCII: read whatever the declaration.
        {"ascii_only", "msgid \"\"\nmsgstr \"\"\n" + latin1 + "\nmsgid \"a\"\nmsgstr \"b\"\n", ""},
        // No other charset to name: the plain message.
        {"declared_utf8", "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=utf-8\\n\"\n# \xE9\n",
         "t.po:3: PO input is not valid UTF-8: incomplete utf-8 byte sequence from index 2"},
        {"no_header", "msgid \"a\"\nmsgstr \"charset=KOI8-R \xE9\"\n",
         "t.po:2: PO input is not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 23"},
        {"charset_of_the_next_entry", "msgid \"\"\nmsgstr \"\\xE9\xE9\"\n\nmsgid \"a\"\nmsgstr \"charset=KOI8-R\"\n",
         "t.po:2: PO input is not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(first_failure(c.text), c.expected);
    }
}

// The two given values are what the caller passes when opening, and the last two are the locales
// expected in the reader header.
struct LocaleCase {
    const char* name;
    PoMode mode;
    const char* language;  // the header's Language value, or null for none
    std::optional<std::string> source_given;
    std::optional<std::string> target_given;
    std::optional<std::string> source_locale;
    std::optional<std::string> target_locale;
};

// Gettext takes Language as the target locale unless the caller gives one. Source uses Language
// for neither side and drops a given target. TargetAsSource takes Language as the source locale
// and drops the target as well: de_AT in the header with "fr" given leaves source de_AT and no
// target.
TEST(PoInput, LocalesByMode) {
    const LocaleCase cases[] = {
        {"gettext_language", PoMode::Gettext, "pt_BR", {}, {}, {}, "pt_BR"},
        {"gettext_language_empty", PoMode::Gettext, "", {}, {}, {}, {}},
        {"gettext_given_wins", PoMode::Gettext, "pt_BR", "en", "fr-ca", "en", "fr-ca"},
        {"gettext_given_empty_target", PoMode::Gettext, "de", "", "", {}, ""},
        {"source_ignores_target", PoMode::Source, "de", "en", "fr", "en", {}},
        {"source_without_given", PoMode::Source, "de", {}, {}, {}, {}},
        {"target_as_source_language", PoMode::TargetAsSource, "de_AT", {}, "fr", "de_AT", {}},
        {"target_as_source_given_empty", PoMode::TargetAsSource, "de", "", {}, {}, {}},
        {"target_as_source_no_language", PoMode::TargetAsSource, nullptr, {}, {}, {}, {}},
    };
    for (const LocaleCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A null language gives a text without any header entry, which is not the same as a header
        // whose Language is empty.
        std::string text = c.language ? std::string("msgid \"\"\nmsgstr \"Language: ") + c.language + "\\n\"\n" : "";
        OpenOptions options;
        options.mode = c.mode;
        options.source_locale = c.source_given;
        options.target_locale = c.target_given;
        auto input = open_ok(text, options);
        ASSERT_TRUE(input);
        const ReaderHeader& h = input->reader_header;
        EXPECT_EQ(h.source_locale, c.source_locale);
        EXPECT_EQ(h.target_locale, c.target_locale);
        // The language follows from the locale that was chosen, so it is absent exactly when the
        // locale is.
        EXPECT_EQ(h.source_language, c.source_locale ? std::optional(primary_language(*c.source_locale)) : std::nullopt);
        EXPECT_EQ(h.target_language, c.target_locale ? std::optional(primary_language(*c.target_locale)) : std::nullopt);
        EXPECT_EQ(h.target_locales.size(), c.target_locale ? 1u : 0u);
        EXPECT_EQ(h.target_languages.size(), c.target_locale ? 1u : 0u);
        EXPECT_EQ(h.extensions.find("po_import_mode")->second, po_mode_name(c.mode));
    }
}

TEST(PoInput, AutoModeFollowsThePathAndOpeningErrorsPass) {
    OpenOptions pot;
    pot.path = "dir/messages.POT";
    // Auto resolves to Source for this path, and that mode drops the given target just as an
    // explicit Source does.
    pot.target_locale = "de";
    auto input = open_ok("msgid \"a\"\n", pot);
    ASSERT_TRUE(input);
    EXPECT_EQ(input->po_mode, PoMode::Source);
    EXPECT_EQ(input->reader_header.target_locale, std::nullopt);

    auto bad = open_text("msgid \"a\"\n\"b\" x\n");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().display_text(), "t.po:2: invalid PO string literal: \"\\\"b\\\" x\"");

    auto missing = open_po_input("/nonexistent/dir/x.po", std::nullopt, std::nullopt, PoMode::Auto);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), io::InterchangeError::Kind::Io);
    EXPECT_EQ(missing.error().display_text(), "No such file or directory (os error 2)");
    // The length of 3 keeps the NUL and the b in the view; without it the literal would end after
    // "a". The name is refused instead of being cut short at the NUL.
    auto nul = open_po_input(std::string_view("a\0b", 3), std::nullopt, std::nullopt, PoMode::Auto);
    ASSERT_FALSE(nul);
    EXPECT_EQ(nul.error().display_text(), "file name contained an unexpected NUL byte");
}

TEST(PoInput, CloseMovesTheHeaderAndReleasesTheInput) {
    auto input = open_ok(kHeader);
    // Copied before closing, since closing moves the header out and resets the pointer.
    const ReaderHeader live = input->reader_header;
    ReaderHeader snapshot;
    close_po_input(snapshot, input);
    EXPECT_EQ(input, nullptr);
    EXPECT_EQ(snapshot, live);
    // Closing again with the pointer already null changes nothing: the snapshot is not
    // overwritten.
    close_po_input(snapshot, input);
    EXPECT_EQ(snapshot, live);
}

TEST(PoInput, DocumentHeaderForWholeFileReading) {
    // In gettext mode the source locale can come only from the caller, while the target still
    // comes from the header's Language.
    auto input = open_ok(kHeader, OpenOptions{.source_locale = "en"});
    const DocumentHeader document = po_document_header(input->reader_header);
    EXPECT_EQ(document.source_locale, "en");
    EXPECT_EQ(document.source_language, "en");
    EXPECT_EQ(document.target_locale, "de");
    EXPECT_EQ(document.format_version, "0.1");
    EXPECT_EQ(document.export_origin, "Tool 1.2: beta");
    // Equal sizes together with the lookup of each pair below show that both maps hold the same
    // entries, with none lost or added.
    EXPECT_EQ(document.extensions.size(), input->reader_header.extensions.size());
    for (const auto& [key, value] : document.extensions) EXPECT_EQ(input->reader_header.extensions.at(key), value);
    EXPECT_EQ(po_document_header(ReaderHeader{}).source_locale, "");
}

}  // namespace
}  // namespace zarno::po
