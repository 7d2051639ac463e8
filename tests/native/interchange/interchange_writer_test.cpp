/*
 * Checks the bytes that the XLIFF and TMX writers put out, mostly by comparing strings. A test
 * builds a ReaderHeader and some units, then passes them to write_document for a whole document or
 * to units_markup for the markup of the units alone. A refused document comes back as the message,
 * " @ " and the bytes that reached the file. The tests of closing, dropping and output limits
 * drive the writer directly: write_interchange_header opens it over a SinkLog,
 * write_interchange_unit adds units and write_interchange_footer consumes it.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "interchange/interchange_writer.hpp"
#include "native/interchange/interchange_fixture.hpp"
#include "native/interchange/writer_fixture.hpp"

namespace zarno::interchange {
namespace {

using testing::header_of;
using testing::kTmxClose;
using testing::kTmxOpen;
using testing::kXliffClose;
using testing::kXliffOpen;
using testing::copy_of;
using testing::unit_of;
using testing::units_of;
using testing::units_markup;
using testing::write_document;

constexpr auto kTmx = InterchangeFormat::Tmx;
constexpr auto kXliff = InterchangeFormat::Xliff;

// The recorded unit_id equals the unit's own id on purpose: XLIFF then needs no
// zarno:original-unit-id attribute, while TMX takes its tuid from the recorded value and would
// write a bare <tu> without it.
InterchangeUnit worked_unit() { return unit_of("u1", "Hello", "Hallo", "translated", {{"unit_id", "u1"}}); }

TEST(InterchangeWriter, WorkedExamplesByteForByte) {
    const ReaderHeader header = header_of("en", "de");
    // The text after the markup is a single line feed, part of the expected bytes. The datatype
    // "plaintext" is not in the header built above; it is what write_document passes when its
    // caller names none.
    EXPECT_EQ(write_document(kXliff, header, units_of(worked_unit())),
              R"(<?xml version="1.0" encoding="UTF-8"?><xliff xmlns="urn:oasis:names:tc:xliff:document:1.2" )"
              R"(version="1.2"><file original="zarno" datatype="plaintext" source-language="en" )"
              R"(target-language="de"><header/><body><trans-unit id="u1"><source>Hello</source>)"
              R"(<target state="translated">Hallo</target></trans-unit></body></file></xliff>)"
              "\n");
    // With no extensions in the header, the TMX attributes fall back to fixed values, and
    // adminlang repeats the source locale. TMX has no state attribute on a variant, so the status
    // travels as an x-status prop ahead of the variants.
    EXPECT_EQ(write_document(kTmx, header, units_of(worked_unit())),
              R"(<?xml version="1.0" encoding="UTF-8"?><tmx version="1.4"><header creationtool="zarno" )"
              R"(creationtoolversion="0.1" segtype="sentence" o-tmf="zarno" adminlang="en" srclang="en" )"
              R"(datatype="text"></header><body><tu tuid="u1"><prop type="x-status">translated</prop>)"
              R"(<tuv xml:lang="en"><seg>Hello</seg></tuv><tuv xml:lang="de"><seg>Hallo</seg></tuv></tu>)"
              R"(</body></tmx>)"
              "\n");
}

TEST(InterchangeWriter, EmptyDocuments) {
    // Comparing with the two constants joined directly also proves that an empty unit list leaves
    // no separator or line break between opening and closing markup.
    EXPECT_EQ(write_document(kXliff, header_of("en", "de"), {}), std::string(kXliffOpen) + std::string(kXliffClose));
    EXPECT_EQ(write_document(kTmx, header_of("en", "de"), {}), std::string(kTmxOpen) + std::string(kTmxClose));
    // No target locale: no target-language; the datatype as given, even empty.
    EXPECT_EQ(write_document(kXliff, header_of("en", std::nullopt), {}, ""),
              R"(<?xml version="1.0" encoding="UTF-8"?><xliff xmlns="urn:oasis:names:tc:xliff:document:1.2" )"
              R"(version="1.2"><file original="zarno" datatype="" source-language="en"><header/><body>)"
              R"(</body></file></xliff>)"
              "\n");
}

TEST(InterchangeWriter, LanguageAttributesInTagForm) {
    // Locales spelled with "_" (as PO catalogues name them) are no language
    // tags: a validating reader refuses them.
    const ReaderHeader header = header_of("pt_BR", "zh_TW");
    // Both formats get the same unit, whose texts and id hold no underscore. That matters for the
    // last two checks of this group.
    const std::string xliff = write_document(kXliff, header, units_of(worked_unit()));
    EXPECT_NE(xliff.find(R"(source-language="pt-BR" target-language="zh-TW">)"), std::string::npos) << xliff;
    const std::string tmx = write_document(kTmx, header, units_of(worked_unit()));
    // The header names no admin_locale, so adminlang is derived from the source locale and has to
    // go through the same conversion as srclang.
    EXPECT_NE(tmx.find(R"(adminlang="pt-BR" srclang="pt-BR" )"), std::string::npos) << tmx;
    EXPECT_NE(tmx.find(R"(<tuv xml:lang="pt-BR"><seg>Hello</seg></tuv><tuv xml:lang="zh-TW"><seg>Hallo</seg>)"),
              std::string::npos)
        << tmx;
    // Since neither the texts nor the fixed markup contain an underscore, one found anywhere would
    // be a locale that was written in its original spelling.
    EXPECT_EQ(xliff.find('_'), std::string::npos);
    EXPECT_EQ(tmx.find('_'), std::string::npos);

    // gettext's names as the tags they stand for, in every language attribute.
    InterchangeUnit unit = worked_unit();
    // The unit's own target locale takes the place of the header's for its target text. In the TMX
    // output below the target is therefore marked be-Latn and not uz-Cyrl, while the XLIFF file
    // element, which stands above the units, still names the header's locale.
    unit.target_locale = "be@latin";
    // Three fates of a gettext modifier: quot is no registered subtag and goes behind a
    // private-use x, valencia is a variant and stays at the end, and euro disappears together with
    // the codeset, so that de_DE.UTF-8@euro becomes de-DE.
    unit.targets = {{"en@quot", "Q"}, {"ca_ES@valencia", "V"}, {"de_DE.UTF-8@euro", "D"}};
    // A script modifier must move, not just change its spelling: in a language tag the script
    // stands before the region, so sr_RS@latin becomes sr-Latn-RS. The modifier iqtelif has no
    // script code here and ends up as tt-x-iqtelif.
    const ReaderHeader gettext = header_of("sr_RS@latin", "uz@cyrillic", {{"admin_locale", "tt@iqtelif"}});
    EXPECT_NE(write_document(kXliff, gettext, units_of(copy_of(unit)))
                  .find(R"(source-language="sr-Latn-RS" target-language="uz-Cyrl">)"),
              std::string::npos);
    const std::string memory = write_document(kTmx, gettext, units_of(copy_of(unit)));
    EXPECT_NE(memory.find(R"(adminlang="tt-x-iqtelif" srclang="sr-Latn-RS")"), std::string::npos) << memory;
    // One long pattern fixes the order of the variants as well: source first, then the unit's own
    // target, then the pairs in the order they were given.
    EXPECT_NE(memory.find(R"(<tuv xml:lang="sr-Latn-RS"><seg>Hello</seg></tuv><tuv xml:lang="be-Latn"><seg>Hallo</seg>)"
                          R"(</tuv><tuv xml:lang="en-x-quot"><seg>Q</seg></tuv><tuv xml:lang="ca-ES-valencia"><seg>V</seg>)"
                          R"(</tuv><tuv xml:lang="de-DE"><seg>D</seg></tuv></tu>)"),
              std::string::npos)
        << memory;
    // An empty adminlang is none: the source's stands for it.
    EXPECT_NE(write_document(kTmx, header_of("en", "de", {{"admin_locale", ""}}), {})
                  .find(R"(adminlang="en" srclang="en")"),
              std::string::npos);
}

TEST(InterchangeWriter, TmxHeaderAttributesAndProps) {
    // Present extensions count even when empty; props sort by type bytes,
    // a prefix first; other keys and the XLIFF header never show them.
    ReaderHeader header = header_of("en", "de",
                                    {{"tool_name", "T&co"},
                                     {"tool_version", ""},
                                     {"segmentation", "paragraph"},
                                     {"translation_memory_format", "tm"},
                                     {"admin_locale", "fr"},
                                     {"data_type", "html"},
                                     {"property.b", "2"},
                                     {"property.", "empty type"},
                                     {"property.ab", "<1>"},
                                     {"property.a", "1"},
                                     {"property", "not a prop"},
                                     {"input_format", "po"}});
    // The timestamp is a field of the header and not an extension. It becomes creationdate, an
    // attribute that is missing altogether when no timestamp is set, as in the worked example.
    header.export_timestamp = "20240102T030405Z";
    // The props were given as b, empty, ab, a and come out as empty, a, ab, b. The type is what
    // follows "property.", so the key "property" without the dot gives no prop, and neither does
    // input_format. The empty tool_version is kept as an empty attribute and does not fall back to
    // the default.
    EXPECT_EQ(write_document(kTmx, header, {}),
              R"(<?xml version="1.0" encoding="UTF-8"?><tmx version="1.4"><header creationtool="T&amp;co" )"
              R"(creationtoolversion="" segtype="paragraph" o-tmf="tm" adminlang="fr" srclang="en" )"
              R"(datatype="html" creationdate="20240102T030405Z"><prop type="">empty type</prop>)"
              R"(<prop type="a">1</prop><prop type="ab">&lt;1&gt;</prop><prop type="b">2</prop></header>)"
              R"(<body></body></tmx>)"
              "\n");
    // The XLIFF datatype comes from the argument "x"; the data_type extension "html" counts for
    // TMX alone.
    EXPECT_EQ(write_document(kXliff, header, {}, "x"),
              R"(<?xml version="1.0" encoding="UTF-8"?><xliff xmlns="urn:oasis:names:tc:xliff:document:1.2" )"
              R"(version="1.2"><file original="zarno" datatype="x" source-language="en" target-language="de">)"
              R"(<header/><body></body></file></xliff>)"
              "\n");
}

TEST(InterchangeWriter, XliffTransUnitAttributes) {
    struct Case {
        const char* name;
        InterchangeUnit unit;
        std::string expected;
    };
    // The namespace is declared on the trans-unit itself, and just on those that carry a zarno
    // attribute. Units without one stay plain XLIFF, as the first case shows.
    const std::string ns = R"( xmlns:zarno="urn:zarno:provenance:1")";
    // An attribute appears when it says something the rest does not. Draft and rejected share one
    // XLIFF state, so zarno:status keeps them apart; a unit_id equal to the id is left out. An
    // empty segment_id is still written, but an empty space is not. The "all of them" case fixes
    // the order: namespace, status, unit id, segment id, xml:space.
    const Case cases[] = {
        {"plain, unit_id equal", unit_of("a", "s", std::nullopt, "new", {{"unit_id", "a"}}),
         R"(<trans-unit id="a"><source>s</source></trans-unit>)"},
        {"empty id and source", unit_of("", "", std::nullopt), R"(<trans-unit id=""><source></source></trans-unit>)"},
        {"recorded unit id", unit_of("a", "s", std::nullopt, "unknown", {{"unit_id", "orig"}}),
         R"(<trans-unit id="a")" + ns + R"( zarno:original-unit-id="orig"><source>s</source></trans-unit>)"},
        {"empty segment id", unit_of("a", "s", std::nullopt, "unknown", {{"segment_id", ""}}),
         R"(<trans-unit id="a")" + ns + R"( zarno:original-segment-id=""><source>s</source></trans-unit>)"},
        {"draft", unit_of("a", "s", "t", "draft"),
         R"(<trans-unit id="a")" + ns +
             R"( zarno:status="draft"><source>s</source><target state="needs-translation">t</target></trans-unit>)"},
        {"all of them",
         unit_of("a", "s", "t", "rejected", {{"unit_id", "u"}, {"segment_id", "g"}, {"space", "preserve"}}),
         R"(<trans-unit id="a")" + ns +
             R"( zarno:status="rejected" zarno:original-unit-id="u" zarno:original-segment-id="g")"
             R"( xml:space="preserve">)"
             R"(<source>s</source><target state="needs-translation">t</target></trans-unit>)"},
        {"empty space", unit_of("a", "s", std::nullopt, "unknown", {{"space", ""}}),
         R"(<trans-unit id="a"><source>s</source></trans-unit>)"},
        {"space unchecked", unit_of("a", "s", std::nullopt, "unknown", {{"space", "any\ttext"}}),
         R"(<trans-unit id="a" xml:space="any&#9;text"><source>s</source></trans-unit>)"},
        {"empty target", unit_of("a", "s", "", "translated"),
         R"(<trans-unit id="a"><source>s</source><target state="translated"></target></trans-unit>)"},
        // White space that other tools would trim or collapse: preserved,
        // whatever was recorded; a lone inner space or a no-break space is not.
        {"leading space", unit_of("a", " s", std::nullopt),
         R"(<trans-unit id="a" xml:space="preserve"><source> s</source></trans-unit>)"},
        {"line feed in the target over a recorded default", unit_of("a", "s", "t\nu", "new", {{"space", "default"}}),
         R"(<trans-unit id="a" xml:space="preserve"><source>s</source><target state="new">t)"
         "\n"
         R"(u</target></trans-unit>)"},
        {"kept as they are", unit_of("a", "a b", "\xC2\xA0t\xC2\xA0", "unknown", {{"space", "default"}}),
         "<trans-unit id=\"a\" xml:space=\"default\"><source>a b</source><target>\xC2\xA0t\xC2\xA0</target></trans-unit>"},
    };
    for (const Case& c : cases) {
        // units_markup returns the units without the document around them, so the expected strings
        // stay short. The copy leaves the constant case untouched.
        EXPECT_EQ(units_markup(kXliff, header_of("en", "de"), units_of(copy_of(c.unit))), c.expected) << c.name;
    }
    // The target taken from a pair counts; a pair not written does not.
    InterchangeUnit paired = unit_of("a", "s", std::nullopt);
    // With "de" as the header's target, the second pair becomes the target element, and its tab
    // asks for xml:space="preserve" just as a tab in the unit's own target would.
    paired.targets = {{"fr", "f  f"}, {"de", "d\td"}};
    EXPECT_EQ(units_markup(kXliff, header_of("en", "de"), units_of(copy_of(paired))),
              "<trans-unit id=\"a\" xml:space=\"preserve\"><source>s</source><target>d\td</target></trans-unit>");
    // The fr text with its double space is not written for a "de" document, so it must not
    // influence the attribute either.
    paired.targets = {{"fr", "f  f"}};
    EXPECT_EQ(units_markup(kXliff, header_of("en", "de"), units_of(copy_of(paired))),
              R"(<trans-unit id="a"><source>s</source></trans-unit>)");
}

TEST(InterchangeWriter, StatusAsXliffStateAndTmxProp) {
    struct Case {
        const char* status;
        const char* state;  // "" for none
    };
    // The mapping loses information: draft and rejected both become needs-translation. The look-up
    // is exact, so "Final" with a capital gets no state, although "final" is itself the state of
    // an approved unit. A status outside the list is no error; the state attribute is merely left
    // out.
    const Case cases[] = {{"new", "new"},
                          {"draft", "needs-translation"},
                          {"translated", "translated"},
                          {"reviewed", "needs-review-l10n"},
                          {"approved", "final"},
                          {"rejected", "needs-translation"},
                          {"unknown", ""},
                          {"Final", ""},
                          {"x<y", ""}};
    for (const Case& c : cases) {
        const std::string xliff =
            units_markup(kXliff, header_of("en", "de"), units_of(unit_of("a", "s", "t", c.status)));
        // An empty expected state means that the attribute is absent, not that it is written
        // empty; the search below would miss a target carrying state="".
        const std::string state = *c.state ? std::string(" state=\"") + c.state + "\"" : "";
        EXPECT_NE(xliff.find("<target" + state + ">t</target>"), std::string::npos) << c.status << ": " << xliff;

        // The unit has no target here, so the markup holds a single variant and the whole string
        // can be compared. No tuid is expected, because the unit records no unit_id.
        const std::string tmx =
            units_markup(kTmx, header_of("en", "de"), units_of(unit_of("a", "s", std::nullopt, c.status)));
        std::string prop;
        // Of the statuses listed, "unknown" alone gives no prop. The others go out as they are,
        // even those without an XLIFF state, so "Final" survives in TMX and "x<y" has to be
        // escaped.
        if (std::string_view(c.status) != "unknown") {
            const std::string escaped = std::string_view(c.status) == "x<y" ? "x&lt;y" : c.status;
            prop = R"(<prop type="x-status">)" + escaped + "</prop>";
        }
        EXPECT_EQ(tmx, "<tu>" + prop + R"(<tuv xml:lang="en"><seg>s</seg></tuv></tu>)") << c.status;
    }
}

TEST(InterchangeWriter, XliffTargetFromPairs) {
    InterchangeUnit unit = unit_of("a", "s", std::nullopt, "translated");
    // The locale is spelled with an underscore and in lower case so that it equals none of the
    // header spellings tried below. The match has to ignore case and separator, and "de" without a
    // region must also find it.
    unit.targets = {{"fr", "F"}, {"de_de", "D"}};
    // The pair that stands for the header's locale, in whatever spelling
    // either has; none for another language.
    for (const char* locale : {"de-DE", "de-de", "de"}) {
        const std::string written = write_document(kXliff, header_of("en", locale), units_of(copy_of(unit)));
        EXPECT_NE(written.find(R"(<source>s</source><target state="translated">D</target>)"), std::string::npos)
            << written;
    }
    // When no pair fits, the target element is left out entirely, although the unit is marked
    // translated and has other texts. An empty target would claim that a translation exists.
    EXPECT_EQ(write_document(kXliff, header_of("en", "it"), units_of(copy_of(unit))).find("<target"),
              std::string::npos);
    // The unit's own target wins over the pairs; other pairs are not written.
    unit.target = "T";
    // The pattern runs up to the end of the trans-unit, which shows that neither D nor F follows
    // the unit's own text.
    const std::string own = write_document(kXliff, header_of("en", "de-DE"), units_of(copy_of(unit)));
    EXPECT_NE(own.find(">T</target></trans-unit>"), std::string::npos) << own;

    // Of two pairs of one locale (two variants of a memory unit), the last.
    InterchangeUnit twice = unit_of("u 1", "s", std::nullopt);
    // The first pair is spelled exactly like the header's locale and still loses to the later
    // "de_de". Position decides here, not the closeness of the spelling.
    twice.targets = {{"de-DE", "1"}, {"de_de", "2"}, {"fr", "F"}};
    const std::string last = write_document(kXliff, header_of("en", "de-DE"), units_of(copy_of(twice)));
    EXPECT_NE(last.find("<source>s</source><target>2</target></trans-unit>"), std::string::npos) << last;
}

TEST(InterchangeWriter, TmxTuvs) {
    // None of these recorded values reaches the TMX markup: unit_id is empty, and segment_id and
    // space are not written in this format.
    InterchangeUnit unit = unit_of("a", "s", "t", "unknown", {{"unit_id", ""}, {"segment_id", "g"}, {"space", "p"}});
    // The "de" pair repeats the header's target locale, so two variants of one language are
    // expected. The lower-case fr_fr becomes fr-fr: the separator changes but the region is not
    // put into capitals.
    unit.targets = {{"fr_fr", ""}, {"de", "again"}, {"it", "I"}};
    // No tuid for an empty unit_id; pair locales in the tag form; the
    // header's target locale may appear twice.
    EXPECT_EQ(units_markup(kTmx, header_of("en", "de"), units_of(copy_of(unit))),
              R"(<tu><tuv xml:lang="en"><seg>s</seg></tuv><tuv xml:lang="de"><seg>t</seg></tuv>)"
              R"(<tuv xml:lang="fr-fr"><seg></seg></tuv><tuv xml:lang="de"><seg>again</seg></tuv>)"
              R"(<tuv xml:lang="it"><seg>I</seg></tuv></tu>)");
    // Passing false drops the fr pair, whose text is empty. With the default above, the same pair
    // goes out as a variant with an empty seg.
    EXPECT_EQ(units_markup(kTmx, header_of("en", "de"), units_of(copy_of(unit)), false),
              R"(<tu><tuv xml:lang="en"><seg>s</seg></tuv><tuv xml:lang="de"><seg>t</seg></tuv>)"
              R"(<tuv xml:lang="de"><seg>again</seg></tuv><tuv xml:lang="it"><seg>I</seg></tuv></tu>)");

    // Without a target locale, pairs still go out under their own locales.
    unit.target.reset();
    // A target locale is needed just for the unit's own target. With that removed, the missing
    // locale is no error, and the first pair follows the source variant directly.
    const std::string no_target = write_document(kTmx, header_of("en", std::nullopt), units_of(copy_of(unit)));
    EXPECT_NE(no_target.find(R"(<tu><tuv xml:lang="en"><seg>s</seg></tuv><tuv xml:lang="fr-fr">)"),
              std::string::npos)
        << no_target;
}

TEST(InterchangeWriter, Refusals) {
    struct Case {
        InterchangeFormat format;
        ReaderHeader header;
        InterchangeUnit unit;
        std::string expected;  // message " @ " what reached the file
    };
    // The status prop and the source variant go out before the target's locale is asked for, so a
    // unit refused at that point has its opening tag in the output but no closing one.
    const std::string tmx_unit_begun =
        std::string(kTmxOpen) +
        R"(<tu tuid="u1"><prop type="x-status">translated</prop><tuv xml:lang="en"><seg>Hello</seg></tuv>)";
    // The first two cases stop at different depths: TMX has already written its root tag when it
    // needs the source locale, XLIFF just the XML declaration. Anyone reordering the header code
    // will change these strings.
    const Case cases[] = {
        {kTmx, header_of(std::nullopt, "de"), worked_unit(),
         R"(TMX export requires a source locale @ <?xml version="1.0" encoding="UTF-8"?><tmx version="1.4">)"},
        {kXliff, header_of(std::nullopt, "de"), worked_unit(),
         R"(XLIFF export requires a source locale @ <?xml version="1.0" encoding="UTF-8"?>)"},
        // The half-written unit reaches the file when the writer is dropped.
        {kTmx, header_of("en", std::nullopt), worked_unit(),
         "TMX export requires a locale for the selected target @ " + tmx_unit_begun},
        // A locale that forms no language tag: the header's before anything
        // is written, a unit's before any of the unit.
        {kXliff, header_of("en", "sr@not a modifier"), worked_unit(),
         R"(locale "sr@not a modifier" does not form a BCP 47 language tag @ )"},
        {kTmx, header_of("en_", "de"), worked_unit(), R"(locale "en_" does not form a BCP 47 language tag @ )"},
        {kTmx, header_of("en", "de", {{"admin_locale", "x0"}}), worked_unit(),
         R"(locale "x0" does not form a BCP 47 language tag @ )"},
        {kTmx, header_of("en", "de"), [] {
             // The fr pair is valid and comes first, yet nothing of the unit is written. The
             // locales of a unit have to be checked together before its opening tag, or the output
             // would end in half a unit.
             InterchangeUnit unit = worked_unit();
             unit.targets = {{"fr", "F"}, {"", "no language"}};
             return unit;
         }(),
         R"(translation unit u1: locale "" does not form a BCP 47 language tag @ )" + std::string(kTmxOpen)},
        {kTmx, header_of("en", "de"), [] {
             InterchangeUnit unit = worked_unit();
             // The subtags of a BCP 47 tag hold at most eight characters and this modifier has
             // fifteen, so it cannot be kept behind a private-use x as the seven letters of
             // iqtelif are.
             unit.target_locale = "de@toolongmodifier";
             return unit;
         }(),
         R"(translation unit u1: locale "de@toolongmodifier" does not form a BCP 47 language tag @ )" +
             std::string(kTmxOpen)},
    };
    for (const Case& c : cases) EXPECT_EQ(write_document(c.format, c.header, units_of(copy_of(c.unit))), c.expected);
}

TEST(InterchangeWriter, EscapingKeepsLineEndsAndTabs) {
    const InterchangeUnit unit =
        unit_of("i\t\n\r\"'<>&", "a\tb\nc\rd\"e'f<g>h&i", std::nullopt, "unknown", {{"space", "\r\n"}});
    // Attributes and texts are escaped differently. An XML parser turns a raw tab or line end in
    // an attribute into a space, so those become references; in text, tab and line feed stay raw.
    // A raw carriage return would be read back as a line feed in both places and is written as
    // &#13;.
    EXPECT_EQ(units_markup(kXliff, header_of("en", "de"), units_of(copy_of(unit))),
              // The source's line ends and tab also make the recorded space give way.
              R"(<trans-unit id="i&#9;&#10;&#13;&quot;&apos;&lt;&gt;&amp;" xml:space="preserve"><source>a)"
              "\tb\n"
              R"(c&#13;d&quot;e&apos;f&lt;g&gt;h&amp;i</source></trans-unit>)");
}

TEST(InterchangeWriter, FooterReportsAFailingClose) {
    // Two different numbers show that the error carries the one reported by the system and not a
    // fixed value.
    for (int error_number : {EIO, ENOSPC}) {
        testing::SinkLog log;
        auto writer = write_interchange_header(testing::output_to(log), kXliff, header_of("en", "de"), "plaintext");
        ASSERT_TRUE(writer);
        // Set after the header has been accepted, so the close is the step that fails, not the
        // opening or a write.
        log.close_errno = error_number;
        // The footer takes the writer over. It writes the closing markup, hands the buffer on and
        // closes the file; the checks below expect one close, with no second attempt after the
        // failure.
        auto finished = write_interchange_footer(std::move(*writer));
        ASSERT_FALSE(finished);
        EXPECT_EQ(finished.error().kind(), io::InterchangeError::Kind::Io);
        EXPECT_EQ(finished.error().io_error().os_errno, error_number);
        EXPECT_EQ(log.closes, 1);
        EXPECT_TRUE(log.bytes.ends_with(kXliffClose));  // the data went out first
    }
}

TEST(InterchangeWriter, DroppedWriterHandsOverItsBytesAndCloses) {
    // Declared outside the inner block because the log has to outlive the writer, which still
    // reports its bytes and its close when it is destroyed.
    testing::SinkLog log;
    {
        auto writer = write_interchange_header(testing::output_to(log), kTmx, header_of("en", "de"), "");
        ASSERT_TRUE(writer);
        ASSERT_TRUE(write_interchange_unit(*writer, worked_unit(), true, header_of("en", "de")));
        EXPECT_EQ(log.bytes, "");  // still buffered
        log.close_errno = EIO;     // ignored on drop
    }
    // A destructor has nobody to return an error to, so the failing close is swallowed. A caller
    // who needs to know whether the data arrived must go through the footer.
    EXPECT_EQ(log.closes, 1);
    EXPECT_TRUE(log.bytes.starts_with(kTmxOpen));
    // Dropping the writer adds no closing markup. The document stays visibly incomplete instead of
    // passing for a finished one.
    EXPECT_TRUE(log.bytes.ends_with("</tu>")) << log.bytes;
}

TEST(InterchangeWriter, LargeTextsPassTheBuffer) {
    // Texts beyond the 64 KiB buffer, escaped, arrive whole and in order.
    const std::string big(200000, 'x');
    const std::string markup = units_markup(kXliff, header_of("en", "de"), units_of(unit_of("a", big + "&", big)));
    EXPECT_EQ(markup, R"(<trans-unit id="a"><source>)" + big + "&amp;</source><target>" + big +
                          "</target></trans-unit>");
}

TEST(InterchangeWriter, EveryUnitIsChargedAgainstTheInputRead) {
    // Past the floor (lowered here to 4 KiB), the output may take 100 times
    // the input its caller has read; the unit that takes it past that is
    // refused, and nothing after it is written.
    struct Case {
        InterchangeFormat format;
        std::uint64_t input;
        int written;  // units written before the refusal, or all ten
        const char* message;
    };
    // With 10 bytes read, 100 times the input is 1000, below the floor, so 4096 applies. A unit
    // takes about 1050 bytes: three fit, and the fourth crosses the limit with more than 4180
    // bytes for the units alone. With 200 bytes read, the ten units stay well under 20,000.
    const Case cases[] = {
        {kXliff, 10, 3, "XLIFF file: output exceeds 100 times the input"},
        {kTmx, 10, 3, "TMX file: output exceeds 100 times the input"},
        {kXliff, 200, 10, nullptr},  // 20,000 bytes allowed
        {kTmx, 200, 10, nullptr},
    };
    const InterchangeUnit unit = unit_of("u", std::string(1000, 's'), std::nullopt);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        testing::SinkLog log;
        auto writer = write_interchange_header(testing::output_to(log), c.format, header_of("en", "de"), "plaintext");
        ASSERT_TRUE(writer);
        // Replaces the bound the writer was opened with, before the first unit. The normal floor
        // would take far more than ten small units to reach.
        writer->bound = io::OutputBound(4096);
        writer->input_read = c.input;
        int written = 0;
        // Kept outside the loop so that the error of the refused unit can still be examined
        // afterwards.
        io::InterchangeResult<void> result;
        for (; written < 10; ++written) {
            result = write_interchange_unit(*writer, unit, true, header_of("en", "de"));
            // Leaving before the increment makes written the number of units accepted, without the
            // refused one.
            if (!result) break;
        }
        EXPECT_EQ(written, c.written);
        if (c.message != nullptr) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().display_text(), c.message);
        }
    }
}

TEST(InterchangeWriter, ReadsBack) {
    // Identifiers and texts with markup characters, TAB, LF, CR, non-ASCII
    // and astral characters come back unchanged through the reader.
    const std::string tricky = "a&b<c>d\"e'f\tg\nh\ri\r\nj \xC3\xA9 \xF0\x9F\x98\x80 ";
    // The unit_id is recorded with each unit because TMX has no other place for the identifier.
    // The second unit has an empty source and target, which must come back as empty text.
    const std::vector<InterchangeUnit> units =
        units_of(unit_of(tricky, tricky, tricky, "translated", {{"unit_id", tricky}}),
                 unit_of("e", "", "", "new", {{"unit_id", "e"}}));
    for (const InterchangeFormat format : {kXliff, kTmx}) {
        const std::string file = write_document(format, header_of("en", "de"), units);
        testing::ReadOptions options;
        options.format = format;
        const testing::Reading reading = testing::read_all(file, options);
        ASSERT_FALSE(reading.error) << *reading.error;
        ASSERT_EQ(reading.units.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            const InterchangeUnit& read = reading.units[i];
            EXPECT_EQ(read.unit_id, units[i].unit_id);
            EXPECT_EQ(read.source, units[i].source);
            // A target may come back in the unit's own field or as its first pair, and either will
            // do. The "-" stands for neither, so a lost target cannot be mistaken for the empty
            // one of the second unit.
            const std::string text = read.target ? *read.target
                                                 : (read.targets.empty() ? std::string("-") : read.targets[0].text);
            EXPECT_EQ(text, *units[i].target) << testing::line(read);
        }
    }
}

}  // namespace
}  // namespace zarno::interchange
