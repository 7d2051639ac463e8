/*
 * Checks the writing side of the PO carriers, from single units up to a whole exported file. The
 * first tests compare complete XLIFF and TMX output byte for byte, built by carrier_text() from
 * the shared sample entries; units_text() does the same for one entry without header and end. The
 * check tests cover what is refused before writing: characters XML 1.0 forbids, and entries whose
 * repeated texts would grow past the limit, whose measured size must equal the written size. The
 * export tests start from export_request(), a request that is accepted as it stands, change one
 * thing in it, and expect a refusal to leave the target file untouched.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "parser/document_fixture.hpp"
#include "po/po_interchange_fixture.hpp"
#include "po/po_interchange_writer.hpp"
#include "text/quoted_form.hpp"

namespace zarno::po {
namespace {

using interchange::InterchangeFormat;
using zarno::testing::output_into;
using namespace zarno::po::testing;

// Opens the context group of each trans-unit in the expected XLIFF. It is wrapped in std::string
// where it is used, because a string and a string_view cannot be joined with +.
constexpr std::string_view kContextGroup = R"(<context-group name="zarno-gettext" purpose="information">)";

TEST(PoCarrier, XliffAsExactBytes) {
    // The carrier has no white space between elements and one line feed at the very end, so a
    // change in layout fails here as well as a change in content. Quotes and apostrophes are
    // escaped in element text too, though XML would allow them bare there.
    const std::string expected = std::string(R"(<?xml version="1.0" encoding="UTF-8"?>)") +
        R"(<xliff xmlns="urn:oasis:names:tc:xliff:document:1.2" version="1.2">)" +
        R"(<file original="src.po" datatype="gettext" source-language="en" target-language="de"><header>)" +
        R"(<prop-group name="zarno-gettext-header">)" +
        R"(<prop prop-type="x-po-metadata-json">{&quot;Project-Id-Version&quot;:&quot;p&quot;}</prop>)" +
        R"(<prop prop-type="x-po-header-translator-comments">Header</prop></prop-group></header><body>)" +
        // An entry with everything but plural forms; the token travels as x-zarno-unit-id.
        R"(<trans-unit id="po-0"><source>Hello</source><target state="translated">Hallo</target>)" +
        std::string(kContextGroup) +
        R"(<context context-type="x-po-msgid">Hello</context><context context-type="x-zarno-unit-id">key</context>)" +
        R"(<context context-type="x-po-flags">c-format</context>)" +
        R"(<context context-type="x-po-references">a.c:10 b.c</context>)" +
        R"(<context context-type="x-po-previous">msgid &quot;Old&quot;</context></context-group>)" +
        R"(<note from="po-translator">tc</note><note from="developer">dev</note></trans-unit>)" +
        // A fuzzy plural entry with forms 0 and 2, and an empty msgctxt.
        R"(<group id="po-1" restype="x-gettext-plurals">)" +
        R"(<trans-unit id="po-1[0]"><source>file</source><target state="needs-translation">Datei</target>)" +
        std::string(kContextGroup) +
        R"(<context context-type="x-po-msgid">file</context><context context-type="x-po-msgctxt"></context>)" +
        R"(<context context-type="x-po-msgid-plural">files</context><context context-type="x-po-plural-index">0</context>)" +
        R"(<context context-type="x-po-entry-index">1</context><context context-type="x-po-flags">fuzzy</context>)" +
        R"(</context-group></trans-unit>)" +
        R"(<trans-unit id="po-1[2]"><source>files</source><target state="needs-translation">Dateien</target>)" +
        std::string(kContextGroup) +
        R"(<context context-type="x-po-msgid">file</context><context context-type="x-po-msgctxt"></context>)" +
        R"(<context context-type="x-po-msgid-plural">files</context><context context-type="x-po-plural-index">2</context>)" +
        R"(<context context-type="x-po-entry-index">1</context><context context-type="x-po-flags">fuzzy</context>)" +
        R"(</context-group></trans-unit></group>)" +
        // No translation: no target, no state.
        R"(<trans-unit id="po-2"><source>x&amp;&lt;&gt;&quot;&apos;</source>)" + std::string(kContextGroup) +
        R"(<context context-type="x-po-msgid">x&amp;&lt;&gt;&quot;&apos;</context>)" +
        R"(<context context-type="x-po-msgctxt">ctx</context></context-group></trans-unit>)" +
        "</body></file></xliff>\n";
    EXPECT_EQ(carrier_text(InterchangeFormat::Xliff, sample_entries()), expected);
}

TEST(PoCarrier, TmxAsExactBytes) {
    // Both forms of the plural entry repeat these props. The empty msgctxt is written as an empty
    // prop, since an empty context differs from none: the Hello entry has none and gets no such
    // prop.
    const std::string plural_props = R"(<prop type="x-po-msgid">file</prop><prop type="x-po-msgctxt"></prop>)"
                                     R"(<prop type="x-po-msgid-plural">files</prop>)";
    // TMX has no group and no state, so each plural form is a tu of its own, and fuzzy travels
    // just as a flag. Form 0 takes the msgid "file" as its source and form 2 the msgid_plural
    // "files". The entry without a translation has a single tuv.
    const std::string expected = std::string(R"(<?xml version="1.0" encoding="UTF-8"?>)") +
        R"(<tmx version="1.4"><header creationtool="zarno" creationtoolversion="0.5.4" segtype="sentence" )" +
        R"(o-tmf="zarno-gettext" adminlang="en" srclang="en" datatype="text">)" +
        R"(<prop type="x-po-metadata-json">{&quot;Project-Id-Version&quot;:&quot;p&quot;}</prop>)" +
        R"(<prop type="x-po-header-translator-comments">Header</prop></header><body>)" +
        // The token comes before x-po-msgid here; comments are props and notes.
        R"(<tu tuid="po-0"><prop type="x-zarno-unit-id">key</prop><prop type="x-po-msgid">Hello</prop>)" +
        R"(<prop type="x-po-flags">c-format</prop><prop type="x-po-references">a.c:10 b.c</prop>)" +
        R"(<prop type="x-po-translator-comment">tc</prop><prop type="x-po-extracted-comment">dev</prop>)" +
        R"(<prop type="x-po-previous">msgid &quot;Old&quot;</prop><note>tc</note><note>dev</note>)" +
        R"(<tuv xml:lang="en"><seg>Hello</seg></tuv><tuv xml:lang="de"><seg>Hallo</seg></tuv></tu>)" +
        R"(<tu tuid="po-1[0]">)" + plural_props +
        R"(<prop type="x-po-plural-index">0</prop><prop type="x-po-entry-index">1</prop>)" +
        R"(<prop type="x-po-flags">fuzzy</prop><tuv xml:lang="en"><seg>file</seg></tuv>)" +
        R"(<tuv xml:lang="de"><seg>Datei</seg></tuv></tu>)" +
        R"(<tu tuid="po-1[2]">)" + plural_props +
        R"(<prop type="x-po-plural-index">2</prop><prop type="x-po-entry-index">1</prop>)" +
        R"(<prop type="x-po-flags">fuzzy</prop><tuv xml:lang="en"><seg>files</seg></tuv>)" +
        R"(<tuv xml:lang="de"><seg>Dateien</seg></tuv></tu>)" +
        R"(<tu tuid="po-2"><prop type="x-po-msgid">x&amp;&lt;&gt;&quot;&apos;</prop><prop type="x-po-msgctxt">ctx</prop>)" +
        R"(<tuv xml:lang="en"><seg>x&amp;&lt;&gt;&quot;&apos;</seg></tuv></tu>)" + "</body></tmx>\n";
    EXPECT_EQ(carrier_text(InterchangeFormat::Tmx, sample_entries()), expected);
}

TEST(PoCarrier, ModesLocalesAndEmptyParts) {
    const std::vector<PoEntry> entries = sample_entries();
    // No target in modes other than gettext; target_as_source puts the translation in the source.
    for (const PoMode mode : {PoMode::Source, PoMode::Auto, PoMode::TargetAsSource}) {
        for (const InterchangeFormat format : {InterchangeFormat::Xliff, InterchangeFormat::Tmx}) {
            const std::string text = carrier_text(format, entries, mode);
            // The search text includes the angle bracket, so the target-language attribute of the
            // file element does not match.
            EXPECT_EQ(text.find("<target"), std::string::npos);
            // In TargetAsSource "Hallo" rightly stands in a seg as the source, so its presence
            // proves nothing; what must not follow it is a second tuv.
            EXPECT_EQ(text.find("<seg>Hallo</seg></tuv><tuv"), std::string::npos);
        }
    }
    EXPECT_NE(carrier_text(InterchangeFormat::Xliff, entries, PoMode::TargetAsSource).find("<source>Hallo</source>"),
              std::string::npos);

    // Without locales: "und", no target-language; XLIFF keeps the target.
    const ReaderHeader none;
    const std::string xliff = carrier_text(InterchangeFormat::Xliff, entries, PoMode::Gettext, none, PoHeader());
    // An empty PoHeader writes no prop-group at all, leaving the header element empty.
    EXPECT_NE(xliff.find(R"(source-language="und"><header></header><body>)"), std::string::npos);
    EXPECT_NE(xliff.find(R"(<target state="translated">Hallo</target>)"), std::string::npos);
    // Mode Source, because in mode Gettext these translated entries would be refused for want of a
    // target locale and carrier_text() would report a failure.
    const std::string tmx = carrier_text(InterchangeFormat::Tmx, entries, PoMode::Source, none, PoHeader());
    EXPECT_NE(tmx.find(R"(adminlang="und" srclang="und" datatype="text"></header>)"), std::string::npos);
    EXPECT_NE(tmx.find(R"(<tuv xml:lang="und"><seg>Hello</seg></tuv></tu>)"), std::string::npos);
    // TMX has no place for a translation without the target's locale: the
    // entry is refused before any of it is written, not written without it.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // A new buffer for each entry, so that an empty text at the end speaks for this entry
        // alone.
        std::string text;
        io::BufferedOutput out = output_into(text);
        auto written = write_po_tmx_units(out, entries[i], i, none, PoMode::Gettext);
        // Flushed even when the write was refused: bytes still held back in the buffer would
        // otherwise make the text look empty.
        ASSERT_TRUE(out.flush());
        // The third sample entry has neither msgstr nor forms, so nothing would be lost and it is
        // written without a target locale. The other two go on to the refusal.
        if (entries[i].msgstr.empty() && entries[i].msgstr_forms.empty()) {
            EXPECT_TRUE(written) << i;
            continue;
        }
        ASSERT_FALSE(written) << i;
        EXPECT_EQ(written.error().display_text(), "TMX export requires a locale for the selected target");
        EXPECT_TRUE(text.empty()) << text;
    }

    // "Fuzzy" is no fuzzy flag; two tokens carry the first, neither is a note.
    PoEntry entry;
    entry.msgid = "a";
    entry.msgstr = "b";
    entry.flag_list = {"Fuzzy"};
    entry.extracted_comments = {encode_unit_id_token("one"), encode_unit_id_token("two")};
    const std::string single = carrier_text(InterchangeFormat::Xliff, {entry});
    // Flag names are compared with their case. The exact "fuzzy" would give the state
    // needs-translation, as in the sample's plural entry.
    EXPECT_NE(single.find(R"(<target state="translated">b</target>)"), std::string::npos);
    EXPECT_NE(single.find(R"(<context context-type="x-zarno-unit-id">one</context>)"), std::string::npos);
    // The second token is dropped completely: it appears neither as a context nor as a note.
    EXPECT_EQ(single.find("two"), std::string::npos);
    EXPECT_EQ(single.find("<note"), std::string::npos);

    // Line ends and tabs survive an XML reader: CR in text and TAB, LF, CR in attributes as references.
    PoEntry lines;
    lines.msgid = "a\rb\tc\nd";
    const std::string escaped = carrier_text(InterchangeFormat::Xliff, {lines});
    // An XML reader turns a bare CR in text into LF, so the CR needs a reference. Tab and LF come
    // through element text unchanged and are written raw.
    EXPECT_NE(escaped.find("<source>a&#13;b\tc\nd</source>"), std::string::npos);
    std::string header_text;
    io::BufferedOutput out = output_into(header_text);
    ASSERT_TRUE(write_po_xliff_header(out, "a\tb\nc\rd", PoHeader(), none));
    ASSERT_TRUE(out.flush());
    // In an attribute a reader turns raw tabs and line ends into spaces, so here all three need
    // references.
    EXPECT_NE(header_text.find(R"(original="a&#9;b&#10;c&#13;d")"), std::string::npos);
}

TEST(PoCarrier, SourceNameBytesThatAreNotUtf8BecomeReplacementCharacters) {
    std::string text;
    io::BufferedOutput out = output_into(text);
    // The literal is split after \xFF because "b" is a hex digit and would be read into the
    // escape. The name ends in the first two bytes of a three-byte sequence.
    ASSERT_TRUE(write_po_xliff_header(out, "a\xFF" "b\xE2\x82", PoHeader(), ReaderHeader()));
    ASSERT_TRUE(out.flush());
    // Each bad stretch becomes one U+FFFD: one for the lone byte, and one, not two, for the cut
    // sequence at the end. A file name that is not UTF-8 therefore does not stop the export.
    EXPECT_NE(text.find("original=\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\""), std::string::npos);
}

TEST(PoCarrierChecks, EntryFieldsInOrderWithTheirLabelsNamingTheEntry) {
    // spoil is a plain function pointer, which the lambdas convert to because they capture
    // nothing.
    struct Case {
        const char* name;
        void (*spoil)(PoEntry&);
        const char* message;  // after 'PO entry "{msgid}": '
    };
    // One row for each kind of text an entry can carry in these checks. Forms, flags and previous
    // lines share the general label "PO entry field", while the others are named. U+FFFE is
    // refused as well, although it is no control character.
    const Case cases[] = {
        {"msgid", [](PoEntry& e) { e.msgid += '\x01'; }, "PO msgid contains U+0001"},
        {"msgid_plural", [](PoEntry& e) { e.msgid_plural = "\x1F"; }, "PO msgid_plural contains U+001F"},
        {"msgstr", [](PoEntry& e) { e.msgstr = "\x1B"; }, "PO msgstr contains U+001B"},
        {"msgctxt", [](PoEntry& e) { e.msgctxt = "\x0B"; }, "PO msgctxt contains U+000B"},
        {"form", [](PoEntry& e) { e.msgstr_forms[1] = "\xEF\xBF\xBE"; }, "PO entry field contains U+FFFE"},
        {"flag", [](PoEntry& e) { e.flag_list.push_back("\x02"); }, "PO entry field contains U+0002"},
        {"previous", [](PoEntry& e) { e.previous_lines.push_back("\x03"); }, "PO entry field contains U+0003"},
        {"path", [](PoEntry& e) { e.reference_list.push_back(PoReference{"\x04", ""}); }, "PO reference path contains U+0004"},
        {"line", [](PoEntry& e) { e.reference_list.push_back(PoReference{"a", "\x05"}); }, "PO reference line contains U+0005"},
        // msgid is checked before the form.
        {"first", [](PoEntry& e) { e.msgstr_forms[0] = "\x06"; e.msgid = "\x07"; }, "PO msgid contains U+0007"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each row, so that one row's bad character cannot be the one reported in
        // the next.
        PoEntry entry = sample_entries()[0];
        c.spoil(entry);
        const auto checked = check_po_entry_xml(entry);
        ASSERT_FALSE(checked) << c.name;
        // The expected text is built from the msgid after spoiling. In the rows that damage the
        // msgid itself, the name in the message must show the bad character in its quoted form,
        // not raw.
        EXPECT_EQ(checked.error().display_text(), "PO entry " + quoted_form(entry.msgid) + ": " + c.message +
                                                      ", which is not permitted in XML 1.0")
            << c.name;
    }
    PoEntry entry = sample_entries()[1];
    // The highest code point is allowed, in contrast to U+FFFE above, so the check may not refuse
    // everything that ends a plane.
    entry.msgstr_forms[1] = "\xF4\x8F\xBF\xBF";  // U+10FFFF is allowed
    EXPECT_TRUE(check_po_entry_xml(entry));
    // A long msgid is cut short in the message.
    entry.msgid = std::string(300, 'm') + "\a";
    // The name is cut to 128 characters and an ellipsis, yet the bad character stands behind 300
    // letters. The cut applies to the message alone; the whole msgid is still checked.
    EXPECT_EQ(check_po_entry_xml(entry).error().display_text(),
              "PO entry \"" + std::string(128, 'm') + "\xE2\x80\xA6\": PO msgid contains U+0007, which is not "
              "permitted in XML 1.0");
}

TEST(PoCarrierChecks, HeaderListsLocalesAndSourceName) {
    // Holds the three inputs of check_po_header_xml together, so that a row can spoil one and
    // leave the others empty. Without a source name the check has nothing to look at there, which
    // is the case in most rows.
    struct Case {
        const char* name;
        PoHeader header;
        ReaderHeader locales;
        std::optional<std::string_view> source_name;
        const char* message;  // nullptr: accepted
    };
    PoHeader bad_key;
    bad_key.header_fields = {{"K\x01", "v"}};
    PoHeader bad_value;
    bad_value.header_fields = {{"K", "v\x01"}};
    PoHeader bad_comment;
    // The first line is good and the second bad, so the check has to go through the whole list.
    // The message says "comment" although the text sits in previous_lines.
    bad_comment.previous_lines = {"ok", "\x1F"};
    ReaderHeader bad_source;
    bad_source.source_locale = "de\x01";
    ReaderHeader bad_target;
    bad_target.target_locale = "\x1B";
    // A bad key or value is reported with the field's name and the note about XML 1.0. Comments,
    // locales and the source name get the short message that ends at the code point. In the key
    // row, the name itself is shown escaped.
    const Case cases[] = {
        {"key", bad_key, {}, std::nullopt,
         "PO header field \"K\\u{1}\": PO metadata key contains U+0001, which is not permitted in XML 1.0"},
        {"value", bad_value, {}, std::nullopt,
         "PO header field \"K\": PO metadata value contains U+0001, which is not permitted in XML 1.0"},
        {"comment", bad_comment, {}, std::nullopt, "PO header comment contains U+001F"},
        {"source locale", {}, bad_source, std::nullopt, "PO source locale contains U+0001"},
        {"target locale", {}, bad_target, std::nullopt, "PO target locale contains U+001B"},
        {"source name", {}, {}, std::string_view("a\x01"), "PO source name contains U+0001"},
        {"clean", sample_header(), sample_locales(), std::string_view("src.po"), nullptr},
    };
    for (const Case& c : cases) {
        const auto checked = check_po_header_xml(c.header, c.locales, c.source_name);
        // The null pointer has to be sorted out before the comparison below, which reads message
        // as a C string.
        if (c.message == nullptr) {
            EXPECT_TRUE(checked) << c.name;
        } else {
            ASSERT_FALSE(checked) << c.name;
            EXPECT_EQ(checked.error().display_text(), c.message) << c.name;
        }
    }
}

TEST(PoCarrierChecks, AnEntryThatWouldWriteTooMuchIsRefusedBeforeAnyByte) {
    PoEntry entry;
    entry.msgid = std::string(1000, 'm');
    entry.msgid_plural = "p";
    // Each form repeats the 1000-byte msgid as x-po-msgid, so 300,000 forms need at least
    // 300,000,000 bytes, more than the limit of 268,435,456, before any markup is counted. The
    // entry itself is small in memory, which is why its own size cannot serve as the measure.
    for (std::uint32_t i = 0; i < 300'000; ++i) entry.msgstr_forms.emplace(i, "");
    for (const InterchangeFormat format : {InterchangeFormat::Xliff, InterchangeFormat::Tmx}) {
        std::string text;
        io::BufferedOutput out = output_into(text);
        // The TMX call has no target locale either, but the size is what must be reported.
        auto written = format == InterchangeFormat::Xliff ? write_po_xliff_units(out, entry, 0, PoMode::Gettext)
                                                          : write_po_tmx_units(out, entry, 0, ReaderHeader(), PoMode::Gettext);
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().display_text(), "PO entry expands to more than 268435456 bytes of interchange XML");
        ASSERT_TRUE(out.flush());
        // The refusal comes from measuring first, so not even the opening tag of the first unit is
        // written.
        EXPECT_TRUE(text.empty());
    }
}

// What an entry's units write, in memory.
std::string units_text(InterchangeFormat format, const PoEntry& entry, std::uint64_t number, PoMode mode,
                       const ReaderHeader& locales) {
    std::string text;
    io::BufferedOutput out = output_into(text);
    auto written = format == InterchangeFormat::Xliff ? write_po_xliff_units(out, entry, number, mode)
                                                      : write_po_tmx_units(out, entry, number, locales, mode);
    EXPECT_TRUE(written) << written.error().display_text();
    // The text is complete only after the flush; a size taken from it earlier could be too small.
    EXPECT_TRUE(out.flush());
    return text;
}

TEST(PoCarrierChecks, TheMeasureIsWhatTheWritersWrite) {
    std::vector<PoEntry> entries = sample_entries();
    // An entry whose white space brings in the xml:space attribute: a trailing space, a double
    // space, a tab, and a space inside a reference path. The measure has to take the same decision
    // as the writer, or it is off by the length of that attribute.
    PoEntry spaced = entries[1];
    spaced.msgstr_forms[2] = "Dateien ";
    spaced.translator_comments = {"two  spaces"};
    spaced.previous_lines = {"a", "b\tc"};
    spaced.reference_list = {{"a b.c", "1"}};
    entries.push_back(spaced);
    PoEntry escaped = entries[0];
    // A quote grows from one byte to the six of &quot;, so this msgid takes more than 420,000
    // bytes each time it is written. A measure that counted the unescaped length would be far off.
    escaped.msgid = std::string(70'000, '"') + "\r<&>'";
    escaped.msgstr = "\t";
    entries.push_back(escaped);
    for (const InterchangeFormat format : {InterchangeFormat::Xliff, InterchangeFormat::Tmx}) {
        for (const PoMode mode : {PoMode::Gettext, PoMode::TargetAsSource, PoMode::Source}) {
            // The entry number is written into the unit ids, so its digits count: 0 has one digit,
            // while 98,765,432,101 has eleven and does not fit in 32 bits.
            for (const std::uint64_t number : {std::uint64_t{0}, std::uint64_t{98'765'432'101}}) {
                for (const PoEntry& entry : entries) {
                    const auto measured = measure_po_entry_units(entry, number, format, mode, sample_locales());
                    ASSERT_TRUE(measured) << measured.error().display_text();
                    // Equality, not an upper estimate, is required. It is what lets the limit be
                    // met to the byte in the next test.
                    EXPECT_EQ(*measured, units_text(format, entry, number, mode, sample_locales()).size())
                        << static_cast<int>(format) << " " << static_cast<int>(mode) << " " << entry.msgid.substr(0, 8);
                }
            }
        }
    }
}

TEST(PoCarrierChecks, RefusedOnlyPastTheBound) {
    // 64 forms repeat a 2 MiB msgid_plural (as source and as property): just
    // under the bound, which the first form's translation, written once,
    // then meets exactly. The fixed charge per unit that came before refused
    // such entries with room to spare. (TMX: in XLIFF such an entry is one
    // plural family, which XLIFF readers refuse long before.)
    PoEntry entry;
    entry.msgid = "m";
    entry.msgid_plural = std::string(2 << 20, 'p');
    // The property is repeated 64 times and the source 63 times, as form 0 has the msgid "m" for
    // its source. That makes 127 copies of 2,097,152 bytes, or 266,338,304, which leaves roughly 2
    // MiB below the limit for markup and one translation.
    for (std::uint32_t i = 0; i < 64; ++i) entry.msgstr_forms.emplace(i, "");
    const ReaderHeader locales = sample_locales();
    const auto base = measure_po_entry_units(entry, 7, InterchangeFormat::Tmx, PoMode::Gettext, locales);
    ASSERT_TRUE(base);
    // Makes sure there is room left, because the subtraction that gives the length of the filling
    // further down would otherwise go below zero.
    ASSERT_LT(*base, kPoInterchangeEntryLimit - 1000);
    // An empty form gives no target element; a filled one adds its markup too.
    entry.msgstr_forms[0] = "x";
    // Measured with one byte of translation, so that the markup around a target is already
    // included.
    const auto one = measure_po_entry_units(entry, 7, InterchangeFormat::Tmx, PoMode::Gettext, locales);
    ASSERT_TRUE(one);
    // The one "x" is replaced, hence the + 1: the total becomes *one - 1 + (limit - *one + 1),
    // which is the limit. The letter needs no escaping, so each one adds a single byte.
    entry.msgstr_forms[0] = std::string(kPoInterchangeEntryLimit - *one + 1, 'x');
    const auto at_bound = measure_po_entry_units(entry, 7, InterchangeFormat::Tmx, PoMode::Gettext, locales);
    ASSERT_TRUE(at_bound);
    EXPECT_EQ(*at_bound, kPoInterchangeEntryLimit);
    // The limit itself is still accepted.
    EXPECT_TRUE(check_po_entry_units(entry, 7, InterchangeFormat::Tmx, PoMode::Gettext, locales));
    // One byte more is past the limit, and now the same call must refuse.
    entry.msgstr_forms[0] += 'x';
    const auto past = check_po_entry_units(entry, 7, InterchangeFormat::Tmx, PoMode::Gettext, locales);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().display_text(), "PO entry expands to more than 268435456 bytes of interchange XML");
}

TEST(PoCarrier, TransUnitsPreserveSpaceWhereOtherToolsWouldChangeIt) {
    // Each unit on its own: its source and target, the contexts every unit
    // repeats, and the notes of the first. The group of a plural entry
    // preserves space when one of its units does.
    struct Case {
        // change alters a copy of the plural sample entry, whose forms 0 and 2 become the two
        // units looked at below.
        const char* name;
        void (*change)(PoEntry&);
        std::vector<bool> preserved;  // po-1[0], po-1[2]
    };
    // A leading space in msgid_plural affects both units, because the text is also a context in
    // each, even where the source is the singular. A line feed in one translation affects that
    // unit, and a note affects the first, where notes are written. A single space between words
    // needs no protection, as the last row shows.
    const Case cases[] = {
        {"none", [](PoEntry&) {}, {false, false}},
        {"one form's target", [](PoEntry& e) { e.msgstr_forms[2] = "Dateien\n"; }, {false, true}},
        {"the plural source", [](PoEntry& e) { e.msgid_plural = " files"; }, {true, true}},
        {"a context", [](PoEntry& e) { e.msgctxt = "a  b"; }, {true, true}},
        {"a previous line", [](PoEntry& e) { e.previous_lines = {"msgid \"a\tb\""}; }, {true, true}},
        {"a note", [](PoEntry& e) { e.extracted_comments = {"trailing "}; }, {true, false}},
        {"a lone inner space", [](PoEntry& e) { e.msgid = "a file"; e.translator_comments = {"a b"}; }, {false, false}},
    };
    for (const Case& c : cases) {
        PoEntry entry = sample_entries()[1];
        c.change(entry);
        const std::string text = units_text(InterchangeFormat::Xliff, entry, 1, PoMode::Gettext, sample_locales());
        // The expected attribute on the group is derived from its units, so no row has to state
        // it.
        const bool any = c.preserved[0] || c.preserved[1];
        EXPECT_EQ(text.starts_with(R"(<group id="po-1" restype="x-gettext-plurals" xml:space="preserve">)"), any)
            << c.name;
        for (std::size_t i = 0; i < 2; ++i) {
            // Ends with the quote that closes the id, so the character after it is either the
            // bracket that closes the tag or the space before xml:space.
            const std::string start = std::string(R"(<trans-unit id="po-1[)") + (i == 0 ? "0" : "2") + R"(]")";
            const std::size_t at = text.find(start);
            // Fatal, because the comparison below needs a real position to start from.
            ASSERT_NE(at, std::string::npos) << c.name;
            // 22 is the length of the attribute with its leading space and the closing bracket, so
            // the comparison also proves that no other attribute follows.
            EXPECT_EQ(text.compare(at + start.size(), 22, R"( xml:space="preserve">)") == 0, c.preserved[i])
                << c.name << " " << i;
        }
    }
    // The translation counts where the mode writes it: as the source in
    // target_as_source, nowhere in mode source.
    PoEntry entry = sample_entries()[1];
    entry.msgstr_forms[2] = "Dateien\n";
    const std::string as_source = units_text(InterchangeFormat::Xliff, entry, 1, PoMode::TargetAsSource, sample_locales());
    // The line feed now sits in the source element and calls for the attribute there.
    EXPECT_NE(as_source.find("<trans-unit id=\"po-1[2]\" xml:space=\"preserve\"><source>Dateien\n</source>"),
              std::string::npos) << as_source;
    // The entry's other texts hold no white space that needs protection, so any xml:space here
    // would come from the translation that this mode leaves out.
    EXPECT_EQ(units_text(InterchangeFormat::Xliff, entry, 1, PoMode::Source, sample_locales()).find("xml:space"),
              std::string::npos);
}

// ---- the export ---------------------------------------------------------------------

KeyedUnit plain_unit(std::string id, std::string source, std::optional<std::string> target) {
    KeyedUnit unit;
    unit.unit_id = std::move(id);
    unit.unit.source = std::move(source);
    unit.unit.target = std::move(target);
    return unit;
}

// The accepted starting point for the export tests: one translated unit, both locales, and a
// source name, which XLIFF writes as the original attribute. The unit is made with the target
// locale as it stands here, so the locale has to be set first; a test that changes it afterwards
// does not rebuild this unit.
PoExportRequest export_request(const std::string& path, InterchangeFormat format) {
    PoExportRequest request;
    request.target_path = path;
    request.source_locale = "en";
    request.target_locale = "de";
    request.format = format;
    request.mode = PoMode::Gettext;
    request.extensions.insert_or_assign("source_path", "messages.po");
    request.units.push_back(to_po_entry_unit(plain_unit("Hello", "Hello", "Hallo"), request.target_locale));
    return request;
}

TEST(PoCarrierExport, WritesTheFileAndCountsUnits) {
    // The file exists already with other content, so the export has to replace it, not add to it.
    const std::string path = write_temp_file("export.xlf", "old");
    auto written = write_po_interchange_file(export_request(path, InterchangeFormat::Xliff));
    ASSERT_TRUE(written) << written.error().display_text();
    // The return value is the number of units, which here is the one from export_request().
    EXPECT_EQ(*written, 1u);
    const std::string text = read_temp_file(path);
    EXPECT_TRUE(text.starts_with(R"(<?xml version="1.0" encoding="UTF-8"?><xliff )"));
    EXPECT_NE(text.find(R"(original="messages.po")"), std::string::npos);
    EXPECT_TRUE(text.ends_with("</trans-unit></body></file></xliff>\n"));

    PoExportRequest empty = export_request(path, InterchangeFormat::Tmx);
    // An export without units is accepted: it returns 0 and still writes a complete carrier with
    // an empty body over the XLIFF file from before.
    empty.units.clear();
    written = write_po_interchange_file(std::move(empty));
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, 0u);
    EXPECT_TRUE(read_temp_file(path).ends_with("</header><body></body></tmx>\n"));
}

TEST(PoCarrierExport, RefusedTextsLeaveTheTargetAlone) {
    struct Case {
        const char* name;
        InterchangeFormat format;
        void (*spoil)(PoExportRequest&);
        const char* message;  // nullptr: written
    };
    // Each row names the first complaint the export makes. Rows with a null message mark the other
    // side of a rule, where the same text does no harm because the format or the mode never writes
    // it.
    const Case cases[] = {
        {"header comment", InterchangeFormat::Tmx,
         [](PoExportRequest& r) { r.extensions.insert_or_assign("po_header_translator_comments", "a\n\x01"); },
         "PO header comment contains U+0001"},
        // The target locale is the Language pair too, which is checked first.
        {"target locale", InterchangeFormat::Xliff, [](PoExportRequest& r) { r.target_locale = "de\x01"; },
         "PO header field \"Language\": PO metadata value contains U+0001, which is not permitted in XML 1.0"},
        {"source locale", InterchangeFormat::Tmx, [](PoExportRequest& r) { r.source_locale = "\x01"; },
         "PO source locale contains U+0001"},
        {"source name", InterchangeFormat::Xliff,
         [](PoExportRequest& r) { r.extensions.insert_or_assign("source_path", "a\x01.po"); },
         "PO source name contains U+0001"},
        // TMX writes no source name, so it does not matter there.
        {"source name in TMX", InterchangeFormat::Tmx,
         [](PoExportRequest& r) { r.extensions.insert_or_assign("source_path", "a\x01.po"); }, nullptr},
        {"entry", InterchangeFormat::Xliff,
         [](PoExportRequest& r) { r.units.push_back(to_po_entry_unit(plain_unit("b", "b\x1F", "B"), r.target_locale)); },
         "unit \"b\": PO msgid contains U+001F, which is not permitted in XML 1.0"},
        // A translation that TMX could only drop, even behind an entry it can write.
        {"translation without a target locale", InterchangeFormat::Tmx,
         [](PoExportRequest& r) {
             // The new entry without a translation goes in front of Hello, so the first entry can
             // be written and the refusal is due to the second. The target must be unchanged even
             // then.
             r.target_locale.reset();
             r.units.insert(r.units.begin(), to_po_entry_unit(plain_unit("a", "a", std::nullopt), r.target_locale));
         },
         "TMX export requires a locale for the selected target"},
        {"no translations without a target locale", InterchangeFormat::Tmx,
         [](PoExportRequest& r) {
             // Mode Source writes no translations, so there is nothing that would need the missing
             // locale.
             r.target_locale.reset();
             r.mode = PoMode::Source;
         },
         nullptr},
        {"XLIFF without a target locale", InterchangeFormat::Xliff, [](PoExportRequest& r) { r.target_locale.reset(); },
         nullptr},
        // What the way back to PO cannot write, refused as a PO file refuses
        // it, by the document's key: the entry as the carrier holds it, so a
        // translation the mode leaves out is not looked at.
        {"translation gettext refuses", InterchangeFormat::Xliff,
         [](PoExportRequest& r) { r.units.push_back(to_po_entry_unit(plain_unit("q", "\nQuit", "Ende"), r.target_locale)); },
         "unit \"q\" has a msgid and msgstr that do not both begin with a line break, which gettext refuses in a "
         "translated entry"},
        {"translation the mode leaves out", InterchangeFormat::Xliff,
         [](PoExportRequest& r) {
             // The same pair as in the row before, but the msgstr is not written in this mode, so
             // the differing line breaks do not matter.
             r.mode = PoMode::Source;
             r.units.push_back(to_po_entry_unit(plain_unit("q", "\nQuit", "Ende"), r.target_locale));
         },
         nullptr},
        {"empty source", InterchangeFormat::Tmx,
         [](PoExportRequest& r) { r.units.push_back(to_po_entry_unit(plain_unit("e", "", "E"), r.target_locale)); },
         "unit \"e\" has an empty source, which PO cannot carry"},
        {"line feed in the target locale", InterchangeFormat::Tmx, [](PoExportRequest& r) { r.target_locale = "de\nX: y"; },
         "the PO header has a line feed in the value of its field \"Language\", where gettext would begin another "
         "field"},
        {"line feed in a header field", InterchangeFormat::Xliff,
         [](PoExportRequest& r) { r.extensions.insert_or_assign("po_metadata_json", R"({"A-Note": "x\nY: z"})"); },
         "the PO header has a line feed in the value of its field \"A-Note\", where gettext would begin another "
         "field"},
        // Units that take the carrier past 100 times the document's text
        // (it repeats the msgid in x-po-msgid).
        {"output past the bound", InterchangeFormat::Tmx,
         [](PoExportRequest& r) {
             // 100 times 50,000 allows 5,000,000 bytes. The source is written as the seg and again
             // as x-po-msgid, so it takes 8,400,000; a single copy would still have fitted.
             r.input_text = 50'000;
             r.units.push_back(to_po_entry_unit(plain_unit("big", std::string(4'200'000, 'b'), "B"), r.target_locale));
         },
         "TMX file: output exceeds 100 times the input"},
        {"output within the bound", InterchangeFormat::Tmx,
         [](PoExportRequest& r) {
             // The same unit with its full text counted as input: the allowance is now 420,000,000
             // bytes, and the output stays far below it.
             r.input_text = 4'200'000;
             r.units.push_back(to_po_entry_unit(plain_unit("big", std::string(4'200'000, 'b'), "B"), r.target_locale));
         },
         nullptr},
    };
    for (const Case& c : cases) {
        // Written again for each row, because the accepted rows replace the content that the
        // refused ones must find untouched.
        const std::string path = write_temp_file("refused.out", "kept");
        PoExportRequest request = export_request(path, c.format);
        c.spoil(request);
        auto written = write_po_interchange_file(std::move(request));
        if (c.message == nullptr) {
            EXPECT_TRUE(written) << c.name;
            // Accepted rows end here; what they wrote is not compared.
            continue;
        }
        ASSERT_FALSE(written) << c.name;
        EXPECT_EQ(written.error().display_text(), c.message) << c.name;
        // The central promise of this test: whatever the reason for the refusal, the old file is
        // still there with its old bytes.
        EXPECT_EQ(read_temp_file(path), "kept") << c.name;
    }
}

// Entries moved to disk as soon as their units are added (a family's
// first form comes back for its second) make the same carrier.
TEST(PoCarrierExport, EntriesOnDiskMakeTheSameCarrier) {
    for (const InterchangeFormat format : {InterchangeFormat::Xliff, InterchangeFormat::Tmx}) {
        // Slot 0 takes the carrier made with the normal memory limit and slot 1 the one made with
        // a limit of zero.
        std::string written[2];
        for (const std::uint64_t memory_limit : {kPoEntryMemoryLimit, std::uint64_t{0}}) {
            const std::string path = temp_path("on-disk.out");
            PoExportRequest request = export_request(path, format);
            // Takes the mode from the request now, because the request is moved away when the file
            // is written.
            PoEntryFeed fed(request.mode, PoEntryOutput::PoFile, 0, memory_limit);
            std::vector<PoEntryUnit> batch;
            KeyedUnit first = plain_unit("n[0]", "one", "eins");
            first.unit.plural.emplace().variant = "many";
            KeyedUnit second = plain_unit("n[1]", "many", "viele");
            second.unit.plural.emplace().variant = "many";
            // The two forms n[0] and n[1] share a family but are added with two other units
            // between them, so the family's entry has to be found again after later entries were
            // begun. The middle units share the msgid "Hello" under different keys.
            batch.push_back(to_po_entry_unit(std::move(first), request.target_locale));
            batch.push_back(to_po_entry_unit(plain_unit("Hello", "Hello", "Hallo"), request.target_locale));
            batch.push_back(to_po_entry_unit(plain_unit("hello.again", "Hello", "Servus"), request.target_locale));
            batch.push_back(to_po_entry_unit(std::move(second), request.target_locale));
            fed.add(batch);
            auto result = write_po_interchange_file(std::move(request), fed);
            ASSERT_TRUE(result) << result.error().display_text();
            // Four units from the batch and the one that export_request() put into the request:
            // what was fed and what the request holds are both written.
            EXPECT_EQ(*result, 5u);
            // Read back at once, as the next round writes to the same path.
            written[memory_limit == 0] = read_temp_file(path);
        }
        EXPECT_EQ(written[0], written[1]);
    }
}

TEST(PoCarrierExport, AnUnopenableTargetIsAnIoError) {
    // The directory in the path is not there, so the file cannot be created. The text of the
    // request is fine, which leaves opening the target as the cause.
    auto written = write_po_interchange_file(export_request(temp_path("missing/dir/out.xlf"),
                                                            InterchangeFormat::Xliff));
    ASSERT_FALSE(written);
    // The kind is checked along with the number: a caller can tell a failing file system from
    // refused content and reach the system's own error through io_error().
    EXPECT_EQ(written.error().kind(), io::InterchangeError::Kind::Io);
    EXPECT_EQ(written.error().io_error().os_errno, ENOENT);
}

}  // namespace
}  // namespace zarno::po
