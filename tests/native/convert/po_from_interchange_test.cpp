/*
 * Converts small XLIFF and TMX texts to PO and compares the PO text, or the refusal, with what is
 * expected. Most cases go through convert(), which writes the input to a temporary file, converts
 * by path and returns count, error and output together. The cases about output failures and the
 * output bound call open_po_conversion and write_po_conversion instead, so that they can put in a
 * sink or a bound of their own. XLIFF inputs are mostly built by nesting: context() inside a unit,
 * units inside xliff_units(). convert() uses the same two file names for every call, so no result
 * may be kept as a path.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "convert/po_from_interchange.hpp"
#include "po/po_fixture.hpp"
#include "po/po_interchange_fixture.hpp"

namespace zarno::convert {
namespace {

using interchange::InterchangeFormat;
using interchange::InterchangeMode;
using po::PoEntry;
using namespace zarno::po::testing;

// What one conversion gave. convert() fills either count or error, and po in both cases, because a
// conversion that fails while writing leaves the entries it had completed.
struct Converted {
    // Empty after a failure. An empty optional equals no number, so comparing this field with the
    // expected count also checks that the conversion succeeded.
    std::optional<std::uint64_t> count;
    std::string error;   // display text of the failure
    // A file that exists but is empty gives "", so "<missing>" tells a refusal that created
    // nothing from one that came after the target was opened.
    std::string po;      // the output file, "<missing>" when none
};

// Converts a text through files, as a caller with two paths would. No source language is passed,
// so the one the input states is used; without a target language the conversion has to find the
// catalogue's locale itself.
Converted convert(std::string_view input, InterchangeFormat format = InterchangeFormat::Xliff,
                  std::optional<std::string> target_language = std::nullopt,
                  InterchangeMode mode = InterchangeMode::Full) {
    const std::string source = write_temp_file("convert.in", input);
    // The target is removed first because the name is shared by all calls: an output left by the
    // call before would be read back as this one's, and "<missing>" could not show that nothing
    // was created. The result of the removal is ignored, as there may be no file yet.
    const std::string target = temp_path("convert.po");
    ::unlink(target.c_str());
    Converted out;
    auto count = convert_interchange_to_po(source, target, format, std::nullopt, std::move(target_language), mode);
    if (count) {
        out.count = *count;
    } else {
        out.error = count.error().display_text();
    }
    // Read after failures too: several tests check which entries were already out when the
    // conversion stopped.
    out.po = read_temp_file(target);
    return out;
}

// The entries of a PO text, header entry first.
std::vector<PoEntry> po_entries(const std::string& text) {
    Entries read = read_entries(text);
    // The message dereferences the error only when the expectation fails, which is just when there
    // is one.
    EXPECT_FALSE(read.error) << *read.error;
    for (PoEntry& entry : read.entries) {
        // Where an entry stood in its text is no part of what is compared: entries built in a test
        // come from no file, and only with the lines set to 0 can a whole entry be compared with
        // one read back.
        entry.first_line = 0;
        entry.msgid_line = 0;
    }
    return read.entries;
}

// A full round trip: the sample entries are written as XLIFF or TMX with their PO data, converted,
// and parsed again. Both formats have to give the same entries, so the expectations stand once for
// the two.
TEST(PoFromInterchange, CarriedDocumentsComeBackWhole) {
    for (const InterchangeFormat format : {InterchangeFormat::Xliff, InterchangeFormat::Tmx}) {
        SCOPED_TRACE(format_name(format));
        const Converted converted = convert(carrier_text(format, sample_entries()), format);
        // The count leaves out the header entry: three converted here, four parsed below.
        ASSERT_EQ(converted.count, 3u) << converted.error;
        std::vector<PoEntry> entries = po_entries(converted.po);
        ASSERT_EQ(entries.size(), 4u);
        // A copy, not a reference: erasing the front moves the other entries down, and a reference
        // would then name the first message.
        const PoEntry header = entries.front();
        entries.erase(entries.begin());
        EXPECT_EQ(header.translator_comments, (std::vector<std::string>{"Header"}));
        EXPECT_EQ(header.msgstr,
                  "Project-Id-Version: p\nContent-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n"
                  "Language: de\n");
        std::vector<PoEntry> expected = sample_entries();
        // A plural entry comes back without a gap in its forms; the token
        // comes first among the extracted comments.
        expected[1].msgstr_forms.try_emplace(1);
        expected[0].extracted_comments = {po::encode_unit_id_token("key"), std::string_view("dev")};
        ASSERT_EQ(entries.size(), expected.size());
        // Compared field by field, so that a failure names the field and, through the streamed
        // index, the entry.
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(entries[i].msgctxt, expected[i].msgctxt) << i;
            EXPECT_EQ(entries[i].msgid, expected[i].msgid) << i;
            EXPECT_EQ(entries[i].msgid_plural, expected[i].msgid_plural) << i;
            EXPECT_EQ(entries[i].msgstr, expected[i].msgstr) << i;
            EXPECT_EQ(entries[i].msgstr_forms, expected[i].msgstr_forms) << i;
            EXPECT_EQ(entries[i].flag_list, expected[i].flag_list) << i;
            EXPECT_EQ(entries[i].translator_comments, expected[i].translator_comments) << i;
            EXPECT_EQ(entries[i].extracted_comments, expected[i].extracted_comments) << i;
            EXPECT_EQ(entries[i].reference_list, expected[i].reference_list) << i;
            EXPECT_EQ(entries[i].previous_lines, expected[i].previous_lines) << i;
        }
    }
}

// Files of other tools, without the x-po data that states entries and forms: plural entries have
// to be found from identifiers such as n[0] and n[1], and the header entry has to be made up from
// what the file says of its locales.
TEST(PoFromInterchange, FilesWithoutPoData) {
    const Converted converted = convert(
        R"(<xliff version="1.2"><file source-language="en" target-language="de"><body>)"
        R"(<trans-unit id="a"><source>A</source><target>X</target></trans-unit>)"
        R"(<trans-unit id="b"><source>B</source></trans-unit>)"
        R"(<trans-unit id="n[0]"><source>one</source><target>eins</target></trans-unit>)"
        R"(<trans-unit id="n[1]"><source>many</source><target>viele</target></trans-unit>)"
        R"(<trans-unit id="lone[0]"><source>l</source><target>L</target></trans-unit>)"
        R"(</body></file></xliff>)");
    // Five units give four entries: n[0] and n[1] become one plural entry, whose msgid and
    // msgid_plural are the two sources, while a, b and lone[0] each stand alone.
    ASSERT_EQ(converted.count, 4u) << converted.error;
    EXPECT_EQ(converted.po,
              "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
              "\"Content-Transfer-Encoding: 8bit\\n\"\n\"Language: de\\n\"\n\n"
              "msgid \"A\"\nmsgstr \"X\"\n\n"
              "msgid \"B\"\nmsgstr \"\"\n\n"
              "msgid \"one\"\nmsgid_plural \"many\"\nmsgstr[0] \"eins\"\nmsgstr[1] \"viele\"\n\n"
              // A lone indexed unit is an entry of its own.
              "msgid \"l\"\nmsgstr \"L\"\n\n");
    const Converted empty = convert(R"(<tmx version="1.4"><header srclang="en"/><body></body></tmx>)",
                                    InterchangeFormat::Tmx);
    // A file without units is no failure: the count is present and 0. The header entry is still
    // written, without a Language line, since no target locale is known.
    ASSERT_EQ(empty.count, 0u) << empty.error;
    EXPECT_EQ(empty.po, "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                        "\"Content-Transfer-Encoding: 8bit\\n\"\n\n");
    // Draft and rejected units are fuzzy, once per entry.
    const Converted draft = convert(
        R"(<tmx version="1.4"><header srclang="en"/><body>)"
        R"(<tu tuid="d[0]"><prop type="status">draft</prop><tuv xml:lang="en"><seg>d</seg></tuv></tu>)"
        R"(<tu tuid="d[1]"><prop type="x-status">rejected</prop><tuv xml:lang="en"><seg>ds</seg></tuv></tu>)"
        R"(</body></tmx>)", InterchangeFormat::Tmx);
    // Two units, one entry. Both ask for the fuzzy flag, one through a "status" property and one
    // through "x-status", yet the flag is written once. Neither unit has a target, so both forms
    // are empty.
    ASSERT_EQ(draft.count, 1u) << draft.error;
    EXPECT_TRUE(draft.po.ends_with("#, fuzzy\nmsgid \"d\"\nmsgid_plural \"ds\"\nmsgstr[0] \"\"\nmsgstr[1] \"\"\n\n")) << draft.po;
}

// Each code's original text stands in its place, as the PO writers write
// a unit read with its codes: all of a leaf's text, and the original data
// an XLIFF 2 code names.
TEST(PoFromInterchange, CodesKeepTheirTextInPlace) {
    // The text of the code is made of three pieces, the part before the sub element, the sub's own
    // "t" and the part after it, which join to <a title="t">. The quotes are then escaped as a PO
    // string needs.
    const Converted xliff12 = convert(
        R"(<xliff version="1.2"><file source-language="en" target-language="de"><body><trans-unit id="u">)"
        R"(<source>A <ph id="1">&lt;a title="<sub>t</sub>"&gt;</ph> z</source>)"
        R"(<target>B <ph id="1">&lt;a title="<sub>t</sub>"&gt;</ph> z</target></trans-unit></body></file></xliff>)");
    ASSERT_EQ(xliff12.count, 1u) << xliff12.error;
    EXPECT_TRUE(xliff12.po.ends_with("msgid \"A <a title=\\\"t\\\"> z\"\nmsgstr \"B <a title=\\\"t\\\"> z\"\n\n"))
        << xliff12.po;
    // Here the codes only name their text, which stands in originalData. In the source d1 gives
    // <br/>, the pc puts b before its content and e after it, and the sc and ec pair does the same
    // around "c". The last ph names data that does not exist and adds nothing, so "z" follows </b>
    // directly.
    const Converted xliff2 = convert(
        R"(<xliff version="2.0" xmlns="urn:oasis:names:tc:xliff:document:2.0" srcLang="en" trgLang="de"><file id="f">)"
        R"(<unit id="u"><originalData><data id="d1">&lt;br/&gt;</data><data id="b">&lt;b&gt;</data>)"
        R"(<data id="e">&lt;/b&gt;</data></originalData><segment state="translated">)"
        R"(<source>A<ph id="1" dataRef="d1"/><pc id="2" dataRefStart="b" dataRefEnd="e">b</pc>)"
        R"(<sc id="3" dataRef="b"/>c<ec startRef="3" dataRef="e"/><ph id="4" dataRef="none"/>z</source>)"
        R"(<target>B<ph id="1" dataRef="d1"/><pc id="2" dataRefStart="b" dataRefEnd="e">f</pc>z</target>)"
        R"(</segment></unit></file></xliff>)");
    ASSERT_EQ(xliff2.count, 1u) << xliff2.error;
    EXPECT_TRUE(xliff2.po.ends_with("msgid \"A<br/><b>b</b><b>c</b>z\"\nmsgstr \"B<br/><b>f</b>z\"\n\n")) << xliff2.po;
}

// Wraps units in an XLIFF 1.2 file from en to de, so a converted catalogue says "Language: de".
// Both arguments go in as markup, without escaping, and either may be empty.
std::string xliff_units(std::string_view header_props, std::string_view units) {
    return std::string(R"(<xliff version="1.2"><file source-language="en" target-language="de"><header>)") +
           std::string(header_props) + "</header><body>" + std::string(units) + "</body></file></xliff>";
}

// One context element. Type and text are not escaped, so they must already be valid in an
// attribute and in element content.
std::string context(std::string_view type, std::string_view text) {
    return R"(<context context-type=")" + std::string(type) + R"(">)" + std::string(text) + "</context>";
}

// A plural form that states its message itself: msgid "m" and plural "p" in every unit, so that
// only the entry number and the plural index can tell the units apart. The source "s" does not
// show in the output, where the stated msgid takes its place.
std::string form_unit(std::string_view id, std::string_view entry, std::string_view index, std::string_view target) {
    return R"(<trans-unit id=")" + std::string(id) + R"("><source>s</source><target>)" + std::string(target) +
           "</target><context-group>" + context("x-po-msgid", "m") + context("x-po-msgid-plural", "p") +
           context("x-po-entry-index", entry) + context("x-po-plural-index", index) + "</context-group></trans-unit>";
}

// Which units make one entry, and where the header entry takes its lines from, when units carry PO
// entry numbers and header units stand among them.
TEST(PoFromInterchange, GroupingFormsAndHeaderUnits) {
    // A unit that carries the header entry. Its source gives the header's lines and its note a
    // translator comment. It says "Language: fr" in a file whose target is de: the expected header
    // keeps the line's place but names de.
    const std::string header_unit =
        R"(<trans-unit id="h" restype="x-gettext-domain-header"><source>Plural-Forms: nplurals=2; plural=(n != 1);)"
        "\nLanguage: fr\n</source><note from=\"po-translator\">from unit</note></trans-unit>";
    // A header unit that comes after the entries. The header entry stands first in the output and
    // is written by then, so the unit adds neither a line nor an entry: X-Late is nowhere in the
    // expected text.
    const std::string late_header =
        R"(<trans-unit id="h2" restype="x-gettext-domain-header"><source>X-Late: yes</source></trans-unit>)";
    const Converted converted = convert(xliff_units(
        R"(<prop-group><prop prop-type="x-po-header-flags">a)" "\n" R"(</prop></prop-group>)",
        header_unit + form_unit("1", "5", "0", "f0") + form_unit("2", "5", "1", "f1") + form_unit("3", "5", "2", "f2") +
            form_unit("4", "6", "0", "g0") + form_unit("5", "5", "0", "again") + late_header));
    // Seven units, three entries: the run of entry number 5 with forms 0, 1 and 2, then number 6,
    // then number 5 again. The two header units are not counted.
    ASSERT_EQ(converted.count, 3u) << converted.error;
    EXPECT_EQ(converted.po,
              "# from unit\n#, a\nmsgid \"\"\nmsgstr \"\"\n\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n"
              "\"Language: de\\n\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
              "\"Content-Transfer-Encoding: 8bit\\n\"\n\n"
              // A form past nplurals is kept; every entry has the forms up
              // to nplurals - 1, without a gap.
              "msgid \"m\"\nmsgid_plural \"p\"\nmsgstr[0] \"f0\"\nmsgstr[1] \"f1\"\nmsgstr[2] \"f2\"\n\n"
              // The same msgid again: a context from the opening unit's identifier.
              "#. zarno-unit-id-v1:34\nmsgctxt \"4\"\nmsgid \"m\"\nmsgid_plural \"p\"\nmsgstr[0] \"g0\"\nmsgstr[1] \"\"\n\n"
              // A later run of one entry number is an entry of its own.
              "#. zarno-unit-id-v1:35\nmsgctxt \"5\"\nmsgid \"m\"\nmsgid_plural \"p\"\nmsgstr[0] \"again\"\nmsgstr[1] \"\"\n\n");
}

// Entry numbers can repeat for different messages, so a form may carry the number of the family
// that stands open without belonging to it. What the form declares, and failing that its
// identifier, decides.
TEST(PoFromInterchange, AFormThatNamesNoMessageJoinsOnlyItsOwnFamily) {
    // Forms of entry number 0 that declare what they declare of their message.
    auto form = [](std::string_view id, std::string_view msgid, std::string_view plural, std::string_view index) {
        // An empty argument leaves the context out altogether: the form then says nothing of its
        // message, which is not the same as declaring an empty one.
        std::string declared;
        if (!msgid.empty()) declared += context("x-po-msgid", msgid);
        if (!plural.empty()) declared += context("x-po-msgid-plural", plural);
        return R"(<trans-unit id=")" + std::string(id) + R"("><source>s</source><target>)" + std::string(id) +
               "</target><context-group>" + declared + context("x-po-entry-index", "0") +
               context("x-po-plural-index", index) + "</context-group></trans-unit>";
    };
    // Two families with the same entry number 0, told apart by their msgid. Form 0 of pear opens
    // the second, so apple's family is closed when a late form arrives.
    const std::string apple = form("a", "apple", "apples", "0");
    const std::string pear = form("b", "pear", "pears", "0");
    // The stream cannot put a form back into a family written before: it
    // is refused, never written into the family that stands open.
    for (const std::string& late : {form("a[1]", "", "apples", "1"), form("a[1]", "", "", "1")}) {
        // Both late forms are numbered like the open family, pear. The first is at odds with it by
        // its plural "apples". The second declares nothing, but its identifier a[1] belongs to
        // unit "a", not to "b". Either would otherwise put apple's text in pear's entry.
        const Converted converted = convert(xliff_units("", apple + pear + late));
        EXPECT_EQ(converted.error, "unit \"a[1]\" is a plural form of an entry without a unit of form 0");
    }
    const Converted joined = convert(xliff_units("", apple + pear + form("b[1]", "", "", "1")));
    // This form declares no message either, but b[1] fits the unit "b" that opened the family, so
    // it becomes that entry's form 1. Its target is its identifier, which shows in the output
    // which unit was taken.
    ASSERT_EQ(joined.count, 2u) << joined.error;
    EXPECT_TRUE(joined.po.ends_with("msgid \"pear\"\nmsgid_plural \"pears\"\nmsgstr[0] \"b\"\nmsgstr[1] \"b[1]\"\n\n"))
        << joined.po;
}

// How a target language picks among the translations of one unit, from no choice at all to a
// choice the file cannot meet.
TEST(PoFromInterchange, TargetsByLocale) {
    const std::string two_targets = R"(<tmx version="1.4"><header srclang="en"/><body><tu tuid="t">)"
                                    R"(<tuv xml:lang="en"><seg>S</seg></tuv><tuv xml:lang="de-DE"><seg>D</seg></tuv>)"
                                    R"(<tuv xml:lang="fr"><seg>F</seg></tuv></tu></body></tmx>)";
    // Without a target language, the first target locale met is the catalogue's.
    const Converted first = convert(two_targets, InterchangeFormat::Tmx);
    ASSERT_EQ(first.count, 1u) << first.error;
    EXPECT_NE(first.po.find("\"Language: de-DE\\n\"\n\nmsgid \"S\"\nmsgstr \"D\"\n\n"), std::string::npos) << first.po;
    const Converted chosen = convert(two_targets, InterchangeFormat::Tmx, "fr");
    ASSERT_EQ(chosen.count, 1u) << chosen.error;
    EXPECT_NE(chosen.po.find("\"Language: fr\\n\"\n\nmsgid \"S\"\nmsgstr \"F\"\n\n"), std::string::npos);
    // A locale in another spelling, or the one locale of its language.
    for (const char* language : {"de_de", "de"}) {
        // "de_de" differs from de-DE in separator and case only. "de" names just the language,
        // which is enough because de-DE is the one German locale here.
        const Converted spelled = convert(two_targets, InterchangeFormat::Tmx, language);
        ASSERT_EQ(spelled.count, 1u) << spelled.error;
        EXPECT_NE(spelled.po.find("msgid \"S\"\nmsgstr \"D\"\n\n"), std::string::npos) << spelled.po;
    }
    // A locale the file has no translation in: nothing is written.
    const Converted none = convert(two_targets, InterchangeFormat::Tmx, "it");
    EXPECT_EQ(none.error, "no translation in it: the file's translations are in de-DE, fr; select one of them as the "
                          "target language");
    EXPECT_EQ(none.po, "<missing>");
}

// The entries after the header entry.
std::string body_of(const std::string& po) {
    // The header entry ends at the first blank line, and the 2 skips both of its line feeds. A
    // text without a blank line, such as "<missing>", is returned whole, so a comparison that
    // fails shows it.
    const std::size_t end = po.find("\n\n");
    return end == std::string::npos ? po : po.substr(end + 2);
}

// A PO catalogue has one language. Units translated only in another are a refusal when nobody
// chose a language, since dropping their text would go unnoticed, but an empty msgstr once a
// language was chosen.
TEST(PoFromInterchange, OneCatalogueHoldsOneLocale) {
    const std::string two_files =
        R"(<xliff version="1.2"><file source-language="en" target-language="de" original="a"><body>)"
        R"(<trans-unit id="one"><source>One</source><target>Eins</target></trans-unit></body></file>)"
        R"(<file source-language="en" target-language="fr" original="b"><body>)"
        R"(<trans-unit id="un"><source>One more</source><target>Un</target></trans-unit></body></file></xliff>)";
    // De first in 300 units, then a unit in fr only: past the first batch.
    std::string tmx = R"(<tmx version="1.4"><header srclang="en"/><body>)";
    // The 300 units settle the catalogue's locale as de, and their entries start to be written
    // before the unit in fr is met. The refusal therefore comes with a header and entries already
    // in the file.
    for (int i = 0; i < 300; ++i) {
        const std::string n = std::to_string(i);
        tmx += R"(<tu tuid="t)" + n + R"("><tuv xml:lang="en"><seg>S)" + n + R"(</seg></tuv><tuv xml:lang="de"><seg>D)" +
               n + "</seg></tuv></tu>";
    }
    tmx += R"(<tu tuid="late"><tuv xml:lang="en"><seg>Z</seg></tuv><tuv xml:lang="fr"><seg>Zf</seg></tuv></tu></body></tmx>)";
    // A file without target-language, then one with: its targets count as
    // the catalogue's, whose locale the header names, although no unit
    // before them tells it.
    const std::string unknown_first =
        R"(<xliff version="1.2"><file source-language="en" original="a"><body>)"
        R"(<trans-unit id="x"><source>X</source><target>Ix</target></trans-unit></body></file>)"
        R"(<file source-language="en" target-language="fr" original="b"><body>)"
        R"(<trans-unit id="y"><source>Y</source><target>Igrec</target></trans-unit></body></file></xliff>)";
    // Two translations of no stated locale, in a file that names none.
    const std::string no_locale = R"(<tmx version="1.4"><header srclang="en"/><body><tu tuid="t">)"
                                  R"(<tuv xml:lang="en"><seg>S</seg></tuv><tuv xml:lang=""><seg>A</seg></tuv>)"
                                  R"(<tuv xml:lang=""><seg>B</seg></tuv></tu></body></tmx>)";
    // More locales than the refusal names.
    std::string eleven = R"(<tmx version="1.4"><header srclang="en"/><body><tu tuid="t"><tuv xml:lang="en"><seg>S</seg></tuv>)";
    // Eleven locales, of which the message lists ten, ar to hu, and then an ellipsis for "id".
    for (const char* locale : {"ar", "bg", "cs", "da", "de", "el", "es", "fi", "fr", "hu", "id"}) {
        eleven += std::string(R"(<tuv xml:lang=")") + locale + R"("><seg>T</seg></tuv>)";
    }
    eleven += "</tu></body></tmx>";
    // The input is held by reference, so the texts above must outlive the table; they are locals
    // of the same test.
    struct Case {
        const char* name;
        const std::string& input;
        InterchangeFormat format;
        std::optional<std::string> target_language;
        std::string error;          // empty: converts
        std::string_view language;  // the Language header's line, "" for none
        std::vector<std::string_view> entries;  // in the body, in order
    };
    // A row can have both an error and a Language line: the locale is settled before writing
    // begins, and the unit that has no target in it is met only afterwards. Rows refused for a
    // language the file lacks have an empty language, as no header was written.
    const Case cases[] = {
        {"two files, none chosen", two_files, InterchangeFormat::Xliff, std::nullopt,
         "translation unit un has no target in de but one in fr; select a target locale for PO export",
         "\"Language: de\\n\"", {}},
        {"two files, de chosen", two_files, InterchangeFormat::Xliff, "de", "", "\"Language: de\\n\"",
         {"msgid \"One\"\nmsgstr \"Eins\"\n", "msgid \"One more\"\nmsgstr \"\"\n"}},
        {"two files, fr chosen", two_files, InterchangeFormat::Xliff, "fr", "", "\"Language: fr\\n\"",
         {"msgid \"One\"\nmsgstr \"\"\n", "msgid \"One more\"\nmsgstr \"Un\"\n"}},
        {"a late locale, none chosen", tmx, InterchangeFormat::Tmx, std::nullopt,
         "translation unit late has no target in de but one in fr; select a target locale for PO export",
         "\"Language: de\\n\"", {"msgid \"S0\"\nmsgstr \"D0\"\n"}},
        {"a late locale, de chosen", tmx, InterchangeFormat::Tmx, "de", "", "\"Language: de\\n\"",
         {"msgid \"S299\"\nmsgstr \"D299\"\n", "msgid \"Z\"\nmsgstr \"\"\n"}},
        {"the locale learned after the first unit", unknown_first, InterchangeFormat::Xliff, std::nullopt, "",
         "\"Language: fr\\n\"",
         {"msgid \"X\"\nmsgstr \"Ix\"\n", "msgid \"Y\"\nmsgstr \"Igrec\"\n"}},
        {"two targets of no locale", no_locale, InterchangeFormat::Tmx, std::nullopt,
         "translation unit t has multiple targets; select a target locale for PO export", "", {}},
        {"eleven locales, another chosen", eleven, InterchangeFormat::Tmx, "ja",
         "no translation in ja: the file's translations are in ar, bg, cs, da, de, el, es, fi, fr, hu, …; select "
         "one of them as the target language",
         "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Converted converted = convert(c.input, c.format, c.target_language);
        EXPECT_EQ(converted.error, c.error);
        // With no blank line in the output, find gives npos and the whole text counts as the
        // header. For "<missing>" the check that no Language line is there then holds as well.
        const std::string header = converted.po.substr(0, converted.po.find("\n\n"));
        if (c.language.empty()) {
            EXPECT_EQ(header.find("Language"), std::string::npos) << header;
        } else {
            EXPECT_NE(header.find(c.language), std::string::npos) << header;
        }
        // Each search starts where the last match began, so the expected entries must stand in the
        // given order. Others may stand between them, which lets a row name just the last two of
        // 301 entries.
        std::size_t at = 0;
        for (const std::string_view expected : c.entries) {
            at = converted.po.find(expected, at);
            ASSERT_NE(at, std::string::npos) << expected;
        }
    }
}

// Files that repeat a unit once per locale. The copies have to become one entry with the chosen
// locale's translation; written one by one, they would be entries with the same msgid.
TEST(PoFromInterchange, CopiesOfAUnitPerLocale) {
    // The unit "x" (source "Open") once per file, each file of one locale.
    auto files = [](std::initializer_list<std::pair<const char*, const char*>> copies) {
        std::string text = R"(<xliff version="1.2">)";
        for (const auto& [locale, target] : copies) {
            text += std::string(R"(<file original="f" source-language="en" target-language=")") + locale +
                    R"("><body><trans-unit id="x"><source>Open</source>)";
            // An empty string leaves the target element out, which makes the copy untranslated.
            if (*target != '\0') text += std::string("<target>") + target + "</target>";
            text += "</trans-unit></body></file>";
        }
        return text + "</xliff>";
    };
    // How an entry begins when its msgid "Open" was written before: the unit's identifier "x"
    // stands as a token in a comment and as the context. The rows append only the msgstr line.
    const std::string copy_token = "#. zarno-unit-id-v1:78\nmsgctxt \"x\"\nmsgid \"Open\"\n";
    struct Case {
        const char* name;
        std::string input;
        std::optional<std::string> language;
        std::string body;  // the entries, or the error
    };
    // Without a chosen language the first file's locale is the catalogue's. Copies D1 and D2 in de
    // and F1 in fr then give two entries, D1 and D2, and F1 adds none because it is a copy of the
    // first unit. In the last row the locale is de too, although only fr has a translation, hence
    // the refusal.
    const Case cases[] = {
        {"the chosen locale's copy", files({{"de", "Auf"}, {"fr", "Ouvrir"}}), "fr",
         "msgid \"Open\"\nmsgstr \"Ouvrir\"\n\n"},
        {"a copy without target joins", files({{"fr", ""}, {"de", "Auf"}}), "de",
         "msgid \"Open\"\nmsgstr \"Auf\"\n\n"},
        {"no copy translated in the locale", files({{"fr", ""}, {"de", "Auf"}}), "fr",
         "no translation in fr: the file's translations are in de; select one of them as the target language"},
        {"the locale beats the language", files({{"de-AT", "A"}, {"de", "D"}, {"de-CH", "C"}}), "de",
         "msgid \"Open\"\nmsgstr \"D\"\n\n"},
        {"the one locale of the language", files({{"fr", "F"}, {"de-AT", "A"}}), "de",
         "msgid \"Open\"\nmsgstr \"A\"\n\n"},
        {"two locales of the language", files({{"de-AT", "A"}, {"de-CH", "C"}}), "de",
         "no translation in de: the file's translations are in de-AT, de-CH; select one of them as the target "
         "language"},
        // Copies in one locale are units of their own: the second copy of
        // each locale joins the second unit.
        {"two units, each in two locales", files({{"de", "D1"}, {"de", "D2"}, {"fr", "F1"}, {"fr", "F2"}}), "fr",
         "msgid \"Open\"\nmsgstr \"F1\"\n\n" + copy_token + "msgstr \"F2\"\n\n"},
        {"the first locale met", files({{"de", "D1"}, {"de", "D2"}, {"fr", "F1"}}), std::nullopt,
         "msgid \"Open\"\nmsgstr \"D1\"\n\n" + copy_token + "msgstr \"D2\"\n\n"},
        {"another locale only, none asked for", files({{"de", ""}, {"fr", "F"}}), std::nullopt,
         "translation unit x has no target in de but one in fr; select a target locale for PO export"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Converted converted = convert(c.input, InterchangeFormat::Xliff, c.language);
        // One field serves both outcomes, so a conversion that is refused against expectation
        // fails with its message in place of the entries.
        EXPECT_EQ(converted.count ? body_of(converted.po) : converted.error, c.body);
    }
    // An untranslated copy stands in the file of the catalogue's locale,
    // so that a plural form stays beside its siblings.
    const std::string family = R"(<trans-unit id="n[0]"><source>%d file</source>%s</trans-unit>)"
                               R"(<trans-unit id="n[1]"><source>%d files</source>%s</trans-unit>)";
    auto family_in = [&family](const char* locale, const char* first, const char* second) {
        // Each replace takes the first "%s" still there, so the first argument goes to n[0] and
        // the second to n[1]; a replacement must not hold "%s" itself. The "%d" is message text
        // and is never formatted. The template is copied because it is used once per locale.
        std::string body = family;
        body.replace(body.find("%s"), 2, first);
        body.replace(body.find("%s"), 2, second);
        return std::string(R"(<file original="f" source-language="en" target-language=")") + locale + R"("><body>)" +
               body + "</body></file>";
    };
    const Converted plural = convert(
        R"(<xliff version="1.2">)" + family_in("de", "<target>D0</target>", "<target>D1</target>") +
            family_in("fr", "<target>F0</target>", "") + "</xliff>",
        InterchangeFormat::Xliff, "fr");
    // Four units, one entry: the French copies join the German family form by form, and none of
    // the German text is left although French n[1] has no translation.
    ASSERT_EQ(plural.count, 1u) << plural.error;
    EXPECT_EQ(body_of(plural.po), "msgid \"%d file\"\nmsgid_plural \"%d files\"\nmsgstr[0] \"F0\"\n\n");
    // A tuid repeated per language, and once more in one of them.
    const Converted tmx = convert(
        R"(<tmx version="1.4"><header srclang="en"/><body>)"
        R"(<tu tuid="x"><tuv xml:lang="en"><seg>Open</seg></tuv><tuv xml:lang="de"><seg>D1</seg></tuv></tu>)"
        R"(<tu tuid="x"><tuv xml:lang="en"><seg>Open</seg></tuv><tuv xml:lang="fr"><seg>F1</seg></tuv></tu>)"
        R"(<tu tuid="x"><tuv xml:lang="en"><seg>Open</seg></tuv><tuv xml:lang="de"><seg>D2</seg></tuv></tu>)"
        R"(</body></tmx>)",
        InterchangeFormat::Tmx, "fr");
    // F1 is the first French copy and joins the first German one, D1. D2 repeats German, so it is
    // a second unit, for which there is no French copy: it stays as an entry with an empty msgstr
    // and, its msgid being a repeat, a context.
    ASSERT_EQ(tmx.count, 2u) << tmx.error;
    EXPECT_EQ(body_of(tmx.po), "msgid \"Open\"\nmsgstr \"F1\"\n\n" + copy_token + "msgstr \"\"\n\n");
}

TEST(PoFromInterchange, CopiesBeyondWhatMemoryHolds) {
    // Enough units that what the copies are grouped by moves to disk. A few
    // French copies are untranslated: their German copy's translation does
    // not stand for French, and they stay in their place.
    constexpr int kUnits = 20'000;
    auto file = [](const char* locale, bool french) {
        std::string text = std::string(R"(<file original="f" source-language="en" target-language=")") + locale +
                           R"("><body>)";
        for (int i = 0; i < kUnits; ++i) {
            const std::string n = std::to_string(i);
            text += "<trans-unit id=\"u" + n + "\"><source>S" + n + "</source>";
            // Leaves out the French targets of units 7, 1007, 2007 and so on up to 19007, twenty
            // in all. The letter before the number tells the language of a translation in the
            // output.
            if (!french || i % 1000 != 7) text += std::string("<target>") + (french ? "F" : "D") + n + "</target>";
            text += "</trans-unit>";
        }
        return text + "</body></file>";
    };
    const std::string input = R"(<xliff version="1.2">)" + file("de", false) + file("fr", true) + "</xliff>";
    // The exact locale and the same in another case must give the same catalogue, also at this
    // size.
    for (const char* language : {"fr", "FR"}) {
        SCOPED_TRACE(language);
        const Converted converted = convert(input, InterchangeFormat::Xliff, language);
        // 40,000 units are read and 20,000 entries written, one for each pair of copies.
        ASSERT_EQ(converted.count, static_cast<std::uint64_t>(kUnits)) << converted.error;
        const std::string body = body_of(converted.po);
        EXPECT_TRUE(body.starts_with("msgid \"S0\"\nmsgstr \"F0\"\n\nmsgid \"S1\"\nmsgstr \"F1\"\n\n")) << body.substr(0, 200);
        // Unit 7007 is one of those without a French target. Its entry is empty but stands right
        // before that of 7008, so it was neither dropped nor moved to the end.
        EXPECT_NE(body.find("msgid \"S7007\"\nmsgstr \"\"\n\nmsgid \"S7008\"\nmsgstr \"F7008\"\n\n"), std::string::npos);
        EXPECT_TRUE(body.ends_with("msgid \"S19999\"\nmsgstr \"F19999\"\n\n"));
        // German translations start with "D", and nothing else in the body holds that letter,
        // neither the sources "S…" nor the keywords. One search thus covers all the entries.
        EXPECT_EQ(body.find('D'), std::string::npos);
        // A French copy left as an entry of its own would repeat a msgid and so get a context;
        // finding none shows that every pair was joined.
        EXPECT_EQ(body.find("msgctxt"), std::string::npos);
    }
}

// PO tells entries apart by context and msgid, so units with the same source would clash. The
// first keeps the plain msgid, and each later one takes its unit's identifier as context.
TEST(PoFromInterchange, EqualPairsGetAContextOfTheirOwn) {
    const std::string xliff = xliff_units(
        "", R"(<trans-unit id="menu.open"><source>Open</source><target>Öffnen</target></trans-unit>)"
            R"(<trans-unit id="state.open"><source>Open</source><target>Offen</target></trans-unit>)"
            R"(<trans-unit id="other"><source>Open</source><target>Auf</target></trans-unit>)");
    const Converted from_xliff = convert(xliff);
    ASSERT_EQ(from_xliff.count, 3u) << from_xliff.error;
    // Tokens hold two hexadecimal digits for each byte of the identifier, and the context beside
    // them shows the same identifier in plain text. The first unit, menu.open, gets neither.
    EXPECT_EQ(body_of(from_xliff.po),
              "msgid \"Open\"\nmsgstr \"Öffnen\"\n\n"
              "#. zarno-unit-id-v1:73746174652e6f70656e\nmsgctxt \"state.open\"\nmsgid \"Open\"\nmsgstr \"Offen\"\n\n"
              "#. zarno-unit-id-v1:6f74686572\nmsgctxt \"other\"\nmsgid \"Open\"\nmsgstr \"Auf\"\n\n");
    // TMX units without tuid take the reader's identifiers.
    const Converted from_tmx = convert(
        R"(<tmx version="1.4"><header srclang="en"/><body>)"
        R"(<tu tuid="a"><tuv xml:lang="en"><seg>Open</seg></tuv><tuv xml:lang="de"><seg>Öffnen</seg></tuv></tu>)"
        R"(<tu><tuv xml:lang="en"><seg>Open</seg></tuv><tuv xml:lang="de"><seg>Offen</seg></tuv></tu></body></tmx>)",
        InterchangeFormat::Tmx);
    ASSERT_EQ(from_tmx.count, 2u) << from_tmx.error;
    EXPECT_EQ(body_of(from_tmx.po),
              "msgid \"Open\"\nmsgstr \"Öffnen\"\n\n"
              "#. zarno-unit-id-v1:6175746f5f30\nmsgctxt \"auto_0\"\nmsgid \"Open\"\nmsgstr \"Offen\"\n\n");
}

// A PO entry has a single msgid_plural for all forms from 1 on. Units that look like a family by
// their identifiers may be joined only if nothing is lost by it: indices from 0 without a gap, at
// least two of them, and the same source from index 1 on.
TEST(PoFromInterchange, OnlyFamiliesPoCarriesWholeBecomePluralEntries) {
    auto unit = [](std::string_view id, std::string_view source, std::string_view target) {
        return R"(<trans-unit id=")" + std::string(id) + R"("><source>)" + std::string(source) + "</source><target>" +
               std::string(target) + "</target></trans-unit>";
    };
    struct Case {
        const char* name;
        std::string units;
        std::string body;
    };
    // In the first row Venus and Earth would have to share one msgid_plural, so the three units
    // stay apart. In the family n, "many" stands at 1 and 2, so it is joined. In the family b, b2
    // at index 2 breaks up all four units, not just itself; b[3] then repeats the msgid b1 and
    // needs a context.
    const Case cases[] = {
        {"sources that differ from index 1 on",
         unit("planets[0]", "Mercury", "Merkur") + unit("planets[1]", "Venus", "Venus") + unit("planets[2]", "Earth", "Erde"),
         "msgid \"Mercury\"\nmsgstr \"Merkur\"\n\nmsgid \"Venus\"\nmsgstr \"Venus\"\n\n"
         "msgid \"Earth\"\nmsgstr \"Erde\"\n\n"},
        {"a lone first form", unit("lone[0]", "Alone", "Allein"), "msgid \"Alone\"\nmsgstr \"Allein\"\n\n"},
        {"a gap", unit("g[0]", "g", "G") + unit("g[2]", "gs", "Gs"),
         "msgid \"g\"\nmsgstr \"G\"\n\nmsgid \"gs\"\nmsgstr \"Gs\"\n\n"},
        {"no first form", unit("h[1]", "h", "H") + unit("h[2]", "hs", "Hs"),
         "msgid \"h\"\nmsgstr \"H\"\n\nmsgid \"hs\"\nmsgstr \"Hs\"\n\n"},
        {"a unit that does not fit leaves the rest alone too",
         unit("b[0]", "b0", "B0") + unit("b[1]", "b1", "B1") + unit("b[2]", "b2", "B2") + unit("b[3]", "b1", "B3") +
             unit("c", "c", "C"),
         "msgid \"b0\"\nmsgstr \"B0\"\n\nmsgid \"b1\"\nmsgstr \"B1\"\n\nmsgid \"b2\"\nmsgstr \"B2\"\n\n"
         "#. zarno-unit-id-v1:625b335d\nmsgctxt \"b[3]\"\nmsgid \"b1\"\nmsgstr \"B3\"\n\nmsgid \"c\"\nmsgstr \"C\"\n\n"},
        {"a family carried whole, then a unit of its base name",
         unit("n[0]", "one", "eins") + unit("n[1]", "many", "zwei") + unit("n[2]", "many", "viele") +
             unit("n", "none", "keins"),
         "msgid \"one\"\nmsgid_plural \"many\"\nmsgstr[0] \"eins\"\nmsgstr[1] \"zwei\"\nmsgstr[2] \"viele\"\n\n"
         "msgid \"none\"\nmsgstr \"keins\"\n\n"},
        {"a tool's plural group",
         R"(<group id="5" restype="x-gettext-plurals">)" + unit("5[0]", "%d file", "%d Datei") +
             unit("5[1]", "%d files", "%d Dateien") + "</group>",
         "msgid \"%d file\"\nmsgid_plural \"%d files\"\nmsgstr[0] \"%d Datei\"\nmsgstr[1] \"%d Dateien\"\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Converted converted = convert(xliff_units("", c.units));
        // Checked before the body, so that a refusal shows its message and not only a text that
        // differs.
        EXPECT_EQ(converted.error, "");
        EXPECT_EQ(body_of(converted.po), c.body);
    }
}

TEST(PoFromInterchange, LineEndsAndTabsComeBackUnchanged) {
    PoEntry entry;
    // An XML parser turns a bare carriage return, and one followed by a line feed, into a line
    // feed. These characters come back only if they are written into the XML in a form that
    // parsing leaves alone.
    entry.msgid = "a\r\nb\tc\rd";
    entry.msgstr = "\r";
    entry.translator_comments = {"x\ty"};
    for (const InterchangeFormat format : {InterchangeFormat::Xliff, InterchangeFormat::Tmx}) {
        const Converted converted = convert(carrier_text(format, {entry}), format);
        ASSERT_EQ(converted.count, 1u) << converted.error;
        const std::vector<PoEntry> entries = po_entries(converted.po);
        ASSERT_EQ(entries.size(), 2u);
        // The whole entry is compared, which works because po_entries() has set the line numbers
        // to 0. It also shows that no unit-id token or context was added. Entry 0 is the header.
        EXPECT_EQ(entries[1], entry);
    }
}

// Errors that can be found before any output exists must be found before the target is opened for
// writing, since opening it would already empty a file the user may want to keep.
TEST(PoFromInterchange, FailuresBeforeTheOutputLeaveTheTargetAlone) {
    struct Case {
        std::string input;
        InterchangeFormat format;
        std::string_view message;
    };
    const Case cases[] = {
        {xliff_units(R"(<prop prop-type="x-po-metadata-json"></prop>)", ""), InterchangeFormat::Xliff,
         "invalid PO metadata JSON: "},
        {R"(<tmx version="1.4"><header srclang="en"><prop type="x-po-metadata-json">[1]</prop></header><body/></tmx>)",
         InterchangeFormat::Tmx, "invalid PO metadata JSON: "},
        {"<tmx version=\"1.4\">", InterchangeFormat::Xliff, "expected XLIFF XML root, found tmx"},
    };
    for (const Case& c : cases) {
        const std::string source = write_temp_file("refused.in", c.input);
        // The target exists with known content here, unlike in convert(), which removes it. Only
        // so can a target that was emptied be told from one left alone.
        const std::string target = write_temp_file("refused.po", "kept");
        auto count = convert_interchange_to_po(source, target, c.format, std::nullopt, std::nullopt, InterchangeMode::Full);
        ASSERT_FALSE(count) << c.input;
        // Only the start is compared, as the metadata messages go on with the detail of what was
        // wrong in the JSON.
        EXPECT_TRUE(count.error().display_text().starts_with(c.message)) << count.error().display_text();
        EXPECT_EQ(read_temp_file(target), "kept");
    }
}

// Opening the target for writing would empty the source before it is read, so the conversion must
// see that both paths name one file.
TEST(PoFromInterchange, TheSourceIsNeverItsOwnTarget) {
    const std::string input = carrier_text(InterchangeFormat::Xliff, sample_entries());
    const std::string source = write_temp_file("self.xlf", input);
    const std::string link = temp_path("self-link.xlf");
    ::unlink(link.c_str());
    // A hard link is a second name for the same file: no comparison of path texts can find it,
    // only one of the files themselves. The third target is the same path in another spelling.
    ASSERT_EQ(::link(source.c_str(), link.c_str()), 0);
    for (const std::string& target : {source, link, temp_path("./self.xlf")}) {
        auto count = convert_interchange_to_po(source, target, InterchangeFormat::Xliff, std::nullopt, std::nullopt,
                                               InterchangeMode::Full);
        ASSERT_FALSE(count);
        EXPECT_EQ(count.error().display_text(), "target_path names the same file as source_path");
        // The refusal alone is not enough; the content shows that the file was not opened for
        // writing first.
        EXPECT_EQ(read_temp_file(source), input);
    }
}

// Takes everything; closing fails.
class FailingCloseSink final : public io::ByteSink {
public:
    // Keeps a reference, so the string must outlive the sink. The test declares it before the
    // output that owns the sink, and it is therefore destroyed after it.
    explicit FailingCloseSink(std::string& into) : into_(into) {}
    io::Result<void> write_all(std::span<const char> bytes) override {
        into_.append(bytes.data(), bytes.size());
        return {};
    }
    // Reports an I/O error after every write has succeeded, as a file system may do when it stores
    // data late.
    io::Result<void> close() override { return std::unexpected(io::IoError::from_errno(EIO)); }

private:
    std::string& into_;
};

// A failure of the output must reach the caller as such. Writing consumes the opened conversion,
// so each block opens its own.
TEST(PoFromInterchange, OutputFailures) {
    const std::string source = write_temp_file("close.xlf", carrier_text(InterchangeFormat::Xliff, sample_entries()));
    const std::string unused = temp_path("close.po");
    {
        auto input = open_po_conversion(source, unused, InterchangeFormat::Xliff, std::nullopt, std::nullopt,
                                        InterchangeMode::Full);
        ASSERT_TRUE(input);
        std::string written;
        io::BufferedOutput out(std::make_unique<FailingCloseSink>(written));
        auto count = write_po_conversion(std::move(*input), out);
        ASSERT_FALSE(count);
        // The error from close() has to come through with its errno; a count here would report a
        // complete file that may not be on the disk.
        EXPECT_EQ(count.error().io_error().os_errno, EIO);
        // The last sample entry is in the string, so everything had been handed to the sink and
        // closing was the only thing that failed.
        EXPECT_TRUE(written.ends_with("msgctxt \"ctx\"\nmsgid \"x&<>\\\"'\"\nmsgstr \"\"\n\n"));
    }
    {
        // A write failure: nothing is written twice, and the error is the output's.
        auto input = open_po_conversion(source, unused, InterchangeFormat::Xliff, std::nullopt, std::nullopt,
                                        InterchangeMode::Full);
        ASSERT_TRUE(input);
        std::string written;
        io::BufferedOutput out = zarno::testing::output_into(written, 10);
        auto count = write_po_conversion(std::move(*input), out);
        ASSERT_FALSE(count);
        EXPECT_EQ(count.error().kind(), io::InterchangeError::Kind::Io);
        EXPECT_TRUE(written.empty());
    }
}

TEST(PoFromInterchange, EveryEntryIsChargedAgainstTheInputRead) {
    // Each entry writes its identifier twice as long (as a unit-id token)
    // as the unit gave it. Under a bound lowered to once the input, the
    // entry that takes the output past the bytes read so far is the last:
    // the file ends with it.
    std::string units;
    for (int i = 0; i < 600; ++i) {
        // Each unit states an identifier of about 1,000 characters and takes some 1,140 bytes of
        // XML. Its entry holds the identifier as a token of twice that length and comes to some
        // 2,050 bytes.
        units += R"(<trans-unit id="u)" + std::to_string(i) + R"("><source>s)" + std::to_string(i) +
                 "</source><context-group>" + context("x-zarno-unit-id", std::to_string(i) + std::string(1000, 'i')) +
                 "</context-group></trans-unit>";
    }
    const std::string source = write_temp_file("bound.xlf", xliff_units("", units));
    // Once the input is too little for entries of 2,050 bytes from units of 1,140, while twice the
    // input, 2,280, is enough. The second round shows that it is the bound that stops the first,
    // not the entries.
    for (const std::uint64_t ratio : {1, 2}) {
        auto input = open_po_conversion(source, temp_path("bound.po"), InterchangeFormat::Xliff, std::nullopt,
                                        std::nullopt, InterchangeMode::Full);
        ASSERT_TRUE(input);
        // Must be set between opening and writing, since write_po_conversion takes the conversion
        // over. The roughly 1.2 MB written here would stay well below the 8 MiB that the usual
        // bound lets through.
        input->output_bound = io::OutputBound(0, ratio);
        std::string written;
        io::BufferedOutput out = zarno::testing::output_into(written);
        auto count = write_po_conversion(std::move(*input), out);
        if (ratio == 2) {
            ASSERT_TRUE(count) << count.error().display_text();
            EXPECT_EQ(*count, 600u);
            continue;
        }
        ASSERT_FALSE(count);
        EXPECT_EQ(count.error().display_text(), "PO file: output exceeds 1 times the input");
        // Parsing the output also checks that it ends with a whole entry: po_entries() reports any
        // error in the text.
        const std::vector<PoEntry> entries = po_entries(written);
        // A range rather than a number, as the bound grows with the input read, which runs ahead
        // of the entries written. The header is among the entries, so more than 2 means at least
        // two messages; a complete output would have 601.
        EXPECT_GT(entries.size(), 2u);
        EXPECT_LT(entries.size(), 600u);
    }
}

// The same kind of fault in a later unit has two outcomes, depending on whether the planning pass
// or the writing pass meets it.
TEST(PoFromInterchange, AFailureInTheUnitsKeepsTheCompletedEntries) {
    // Found while the file is planned: nothing is written.
    const Converted unread = convert(xliff_units(
        "", R"(<trans-unit id="a"><source>A</source></trans-unit><trans-unit id="c"><note>&bad;</note></trans-unit>)"));
    // Unit "a" is sound and comes first, yet it is not written: planning reads the file through
    // before the target is created, so XML that cannot be read is found in time.
    EXPECT_EQ(unread.error, "unresolved XML entity reference: &bad;");
    EXPECT_EQ(unread.po, "<missing>");
    // Found while writing: the entries completed before stay.
    const Converted input = convert(xliff_units(
        "", R"(<trans-unit id="a"><source>A</source></trans-unit><trans-unit id="b"><source>B</source></trans-unit>)"
            R"(<trans-unit id="c"><source></source></trans-unit>)"));
    // In PO an empty msgid marks the header entry, so a unit without source text has no entry it
    // could become. The conversion stops at this unit, with A and B already written and nothing of
    // "c".
    EXPECT_EQ(input.error, "unit \"c\" has an empty source, which PO cannot carry");
    EXPECT_TRUE(input.po.ends_with("\"Language: de\\n\"\n\nmsgid \"A\"\nmsgstr \"\"\n\nmsgid \"B\"\nmsgstr \"\"\n\n"))
        << input.po;
}

}  // namespace
}  // namespace zarno::convert
