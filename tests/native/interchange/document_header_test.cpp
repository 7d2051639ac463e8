// The root element and the reader header: versions, locales from roots,
// TMX headers, XLIFF files and headers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/locale_tag.hpp"
#include "native/interchange/interchange_fixture.hpp"

namespace zarno::interchange {
namespace {

using namespace testing;
using Strings = std::vector<std::string>;

std::string ext(const ReaderHeader& header, std::string_view key) {
    const auto found = header.extensions.find(key);
    return found == header.extensions.end() ? "<absent>" : found->second;
}

TEST(InterchangeHeader, RootVersions) {
    struct Case {
        std::string root;
        bool tmx;
        std::string version;
        bool xliff2;
    };
    const Case cases[] = {
        {"<xliff/>", false, "1.2", false},
        {"<xliff version=\"1.1\"/>", false, "1.1", false},
        {"<xliff version=\"2.0\"/>", false, "2.0", true},
        {"<xliff version=\"3\"/>", false, "3", true},
        {"<xliff version=\"\"/>", false, "", true},
        {"<x:xliff x:version=\"2.1\"/>", false, "2.1", true},
        {"<tmx/>", true, "1.4", false},
        {"<tmx version=\"2\"/>", true, "2", false},
    };
    for (const Case& c : cases) {
        auto reader = open_text(c.root, c.tmx ? tmx() : ReadOptions{});
        ASSERT_TRUE(reader) << c.root;
        EXPECT_EQ((*reader)->header.version, c.version) << c.root;
        EXPECT_EQ((*reader)->xliff2, c.xliff2) << c.root;
        EXPECT_EQ(ext((*reader)->header, "input_format"), c.tmx ? "tmx" : "xliff");
        EXPECT_EQ(ext((*reader)->header, "xliff_version"), c.tmx ? "<absent>" : c.version);
    }
}

TEST(InterchangeHeader, Xliff2RootLanguages) {
    const Reading reading = read_all("<xliff version=\"2.1\" srcLang=\"en-us\" trgLang=\"de_de\"/>");
    EXPECT_EQ(reading.header.source_locale, "en-US");
    EXPECT_EQ(reading.header.source_language, "en");
    EXPECT_EQ(reading.header.target_locales, Strings{"de-DE"});
    EXPECT_EQ(reading.header.target_locale, "de-DE");
    EXPECT_EQ(reading.header.target_language, "de");
    // A requested source wins; a requested target is joined by trgLang.
    const Reading requested = read_all("<xliff version=\"2.1\" srcLang=\"en-us\" trgLang=\"de_de\"/>",
                                       ReadOptions{.source = "fr_ca", .target = "it"});
    EXPECT_EQ(requested.header.source_locale, "fr-CA");
    EXPECT_EQ(requested.header.target_locales, (Strings{"it", "de-DE"}));
    EXPECT_FALSE(requested.header.target_locale);
}

TEST(InterchangeHeader, TmxHeaderAttributes) {
    const Reading full = read_all(
        "<tmx><header creationtool=\"Tool\" creationtoolversion=\"2.0\" creationdate=\"20240101T000000Z\" "
        "srclang=\"en_us\" tgtlang=\"fr\" adminlang=\"EN\" datatype=\"plaintext\" segtype=\"sentence\" o-tmf=\"abc\"/></tmx>",
        tmx());
    const ReaderHeader& h = full.header;
    EXPECT_EQ(h.export_origin, "Tool 2.0");
    EXPECT_EQ(h.export_timestamp, "20240101T000000Z");
    EXPECT_EQ(h.source_locale, "en-US");
    EXPECT_EQ(h.target_locale, "fr");
    EXPECT_EQ(ext(h, "tool_name"), "Tool");
    EXPECT_EQ(ext(h, "tool_version"), "2.0");
    EXPECT_EQ(ext(h, "admin_locale"), "EN");
    EXPECT_EQ(ext(h, "data_type"), "plaintext");
    EXPECT_EQ(ext(h, "segmentation"), "sentence");
    EXPECT_EQ(ext(h, "translation_memory_format"), "abc");

    const Reading tool_only = read_all("<tmx><header creationtool=\"Tool\"/></tmx>", tmx());
    EXPECT_EQ(tool_only.header.export_origin, "Tool");
    EXPECT_EQ(ext(tool_only.header, "tool_version"), "<absent>");
    const Reading bare = read_all("<tmx><header/></tmx>", tmx());
    EXPECT_EQ(bare.header.export_origin, "unknown_origin");
    EXPECT_EQ(ext(bare.header, "tool_name"), "unknown_origin");
    EXPECT_EQ(bare.header.export_timestamp, "");
    EXPECT_EQ(ext(bare.header, "admin_locale"), "<absent>");
    // Requested languages keep the header's out.
    const Reading requested =
        read_all("<tmx><header srclang=\"en\" tgtlang=\"fr\"/></tmx>", tmx({.source = "de", .target = "it"}));
    EXPECT_EQ(requested.header.source_locale, "de");
    EXPECT_EQ(requested.header.target_locales, Strings{"it"});
}

TEST(InterchangeHeader, TmxAllLanguagesLeaveTheSourceToTheFirstTuv) {
    const Reading reading = read_all(
        tmx14("<tu><tuv xml:lang=\"en-GB\"><seg>a</seg></tuv><tuv xml:lang=\"fr\"><seg>b</seg></tuv></tu>",
              "<header srclang=\"*all*\"/>"),
        tmx());
    EXPECT_EQ(reading.header.source_locale, "en-GB");
    EXPECT_EQ(reading.header.target_locales, Strings{"fr"});
    EXPECT_EQ(lines(reading), Strings{"auto_0|a|-|fr=b|unknown|plain"});
}

TEST(InterchangeHeader, TmxHeaderChildren) {
    const Reading reading = read_all(
        "<tmx><header><prop type=\"X-Custom Thing\">v 1 </prop><prop type=\"empty\"/><prop>untyped</prop>"
        "<note/><note>a <b>bold</b> note</note><ude name=\"x\">map</ude><Some-Thing>t</Some-Thing>"
        "<prop type=\"nest\">a<prop type=\"inner\">b</prop>c</prop></header></tmx>",
        tmx());
    const ReaderHeader& h = reading.header;
    EXPECT_EQ(ext(h, "property.x_custom_thing"), "v 1 ");
    EXPECT_EQ(ext(h, "property.empty"), "");
    EXPECT_EQ(ext(h, "property.unknown"), "untyped");
    EXPECT_EQ(ext(h, "property.note"), "a bold note");
    EXPECT_EQ(ext(h, "property.ude"), "map");
    EXPECT_EQ(ext(h, "property.some_thing"), "t");
    // A child ends at its own end tag: a nested one of the same name neither
    // starts a collection nor ends this one.
    EXPECT_EQ(ext(h, "property.nest"), "abc");
    EXPECT_EQ(ext(h, "property.inner"), "<absent>");
}

TEST(InterchangeHeader, XliffFilesAndTargets) {
    const std::string files =
        "<xliff><file target-language=\"fr\"><body/></file><file target-language=\"de\"><body/></file>"
        "<file target-language=\"fr\"><body/></file></xliff>";
    const Reading reading = read_all(files);
    EXPECT_EQ(reading.header.target_locales, (Strings{"fr", "de"}));
    EXPECT_EQ(reading.header.target_languages, (Strings{"fr", "de"}));
    EXPECT_FALSE(reading.header.target_locale);
    EXPECT_FALSE(reading.header.target_language);

    // A file without target-language takes the requested one, as written.
    const Reading requested = read_all(
        "<xliff><file source-language=\"en\"><body><trans-unit id=\"a\"><source>s</source><target>t</target>"
        "</trans-unit></body></file></xliff>",
        ReadOptions{.target = "pt_br"});
    EXPECT_EQ(lines(requested), Strings{"a|s|-|pt-BR=t|unknown|plain"});
    // An empty target-language states none: the same.
    const Reading empty = read_all(
        "<xliff><file source-language=\"en\" target-language=\"\"><body><trans-unit id=\"a\"><source>s</source>"
        "<target>t</target></trans-unit></body></file></xliff>",
        ReadOptions{.target = "pt_br"});
    EXPECT_EQ(lines(empty), Strings{"a|s|-|pt-BR=t|unknown|plain"});
    EXPECT_EQ(empty.header.target_locales, Strings{"pt-BR"});
    // Without one, the header's single target locale.
    const Reading from_header = read_all(
        "<xliff><file target-language=\"it\"><body/></file><file><body><trans-unit id=\"a\"><source>s</source>"
        "<target>t</target></trans-unit></body></file></xliff>");
    EXPECT_EQ(lines(from_header), Strings{"a|s|-|it=t|unknown|plain"});
    // Without either, the unit's own target, of no stated locale.
    const Reading none = read_all(
        "<xliff><file target-language=\"\"><body><trans-unit id=\"a\"><source>s</source>"
        "<target>t</target></trans-unit></body></file></xliff>");
    EXPECT_EQ(lines(none), Strings{"a|s|t||unknown|plain"});
    EXPECT_TRUE(none.header.target_locales.empty());
    // A target is named by its locale normalised, as in the header.
    const Reading written = read_all(
        "<xliff><file target-language=\"pt_br\"><body><trans-unit id=\"a\"><source>s</source><target>t</target>"
        "</trans-unit></body></file></xliff>");
    EXPECT_EQ(lines(written), Strings{"a|s|-|pt-BR=t|unknown|plain"});
    EXPECT_EQ(written.header.target_locale, "pt-BR");
    // The source locale comes from the first file that has one.
    const Reading sources = read_all(
        "<xliff><file><body/></file><file source-language=\"en_gb\"><body/></file>"
        "<file source-language=\"fr\"><body/></file></xliff>");
    EXPECT_EQ(sources.header.source_locale, "en-GB");
    // Files of two source locales: the header keeps the first, and the
    // reader notes that they are apart (spellings of one locale are not;
    // a file that declares none takes the header's).
    EXPECT_TRUE(sources.sources_apart);
    for (const auto& [declared, apart] : std::vector<std::pair<std::string, bool>>{
             {"source-language=\"en_us\"", false}, {"", false}, {"source-language=\"\"", false},
             {"source-language=\"en\"", true}, {"source-language=\"fr-FR\"", true}}) {
        const Reading two = read_all("<xliff><file source-language=\"en-US\"><body/></file><file " + declared +
                                     "><body/></file></xliff>");
        EXPECT_EQ(two.sources_apart, apart) << declared;
        EXPECT_EQ(two.header.source_locale, "en-US") << declared;
    }
}

TEST(InterchangeHeader, DeclaredLocalesAnsweringTheRequest) {
    struct Case {
        std::vector<std::string> files;  // target-language of each file element; "" for none
        std::string requested;
        Strings locales;
    };
    const Case cases[] = {
        // The file's one locale that answers stands under the request.
        {{"de-DE"}, "de", {"de"}},
        {{"de", "de"}, "de-DE", {"de-DE"}},
        {{"de", ""}, "de-DE", {"de-DE"}},
        // A sibling never answers.
        {{"de-AT"}, "de-DE", {"de-DE", "de-AT"}},
        {{"zh-TW"}, "zh-CN", {"zh-CN", "zh-TW"}},
        // Two locales that answer: each under its own name, and the
        // request, which stood for the first, is gone unless a file without
        // a locale of its own takes it.
        {{"de-DE", "de-AT"}, "de", {"de-DE", "de-AT"}},
        {{"fr", "de-AT", "de-DE"}, "de", {"fr", "de-AT", "de-DE"}},
        {{"de-AT", "de-DE", ""}, "de", {"de-AT", "de-DE", "de"}},
        {{"", "de-AT", "de-DE"}, "de", {"de", "de-AT", "de-DE"}},
        {{"de", "de-DE"}, "de", {"de", "de-DE"}},
        {{"de-DE", "de"}, "de", {"de", "de-DE"}},
        {{"de", "de_de"}, "de-DE", {"de-DE", "de"}},
        // Another spelling of the request is the request.
        {{"sr@latin"}, "sr-Latn", {"sr-Latn"}},
        {{"sr@latin", "sr-Latn", "sr-Cyrl"}, "sr-Latn", {"sr-Latn", "sr-Cyrl"}},
        {{"de-AT", "de_DE.UTF-8", "de-DE"}, "de", {"de-AT", "de-DE.UTF-8", "de-DE"}},
    };
    for (const Case& c : cases) {
        std::string text = "<xliff>";
        for (const std::string& file : c.files) {
            text += file.empty() ? "<file><body/></file>" : "<file target-language=\"" + file + "\"><body/></file>";
        }
        const Reading reading = read_all(text + "</xliff>", ReadOptions{.target = c.requested});
        EXPECT_EQ(reading.header.target_locales, c.locales) << text << " for " << c.requested;
        Strings languages;
        for (const std::string& locale : c.locales) languages.push_back(primary_language(locale));
        EXPECT_EQ(reading.header.target_languages, languages) << text << " for " << c.requested;
        EXPECT_EQ(reading.header.target_locale,
                  count_locales(c.locales, 2) == 1 ? std::optional(c.locales[0]) : std::nullopt)
            << text << " for " << c.requested;
    }
}

TEST(InterchangeHeader, XliffHeaderGettextProperties) {
    const Reading reading = read_all(
        "<xliff><file><header><prop-group><prop prop-type=\"x-po-metadata-json\">{\"a\": 1}</prop>"
        "<prop prop-type=\"x-po-header-flags\">fuzzy</prop><prop prop-type=\"other\">no</prop>"
        "<z:prop prop-type=\"x-po-header-previous\" prop-type=\"x\">prev</z:prop></prop-group></header><body/></file></xliff>");
    const ReaderHeader& h = reading.header;
    EXPECT_EQ(ext(h, "po_metadata_json"), "{\"a\": 1}");
    EXPECT_EQ(ext(h, "po_header_flags"), "fuzzy");
    EXPECT_EQ(ext(h, "po_header_previous"), "prev");
    EXPECT_EQ(ext(h, "po_header_translator_comments"), "<absent>");
    EXPECT_EQ(h.extensions.size(), 5u);  // with input_format and xliff_version
}

TEST(InterchangeHeader, NestedXliffHeaders) {
    // An outer header takes what the headers inside it gave, in document
    // order with its own properties; a property dropped with a structural
    // element counts for neither, and nothing is taken from a header of an
    // earlier file.
    auto flags = [](std::string_view text) {
        return "<prop prop-type=\"x-po-header-flags\">" + std::string(text) + "</prop>";
    };
    auto document = [](const std::string& files) { return "<xliff>" + files + "</xliff>"; };
    auto file = [](const std::string& header) { return "<file><header>" + header + "</header><body/></file>"; };
    struct Case {
        std::string document;
        std::string flags;
    };
    const Case cases[] = {
        {document(file(flags("a") + "<header>" + flags("b") + "</header>")), "b"},
        {document(file("<header>" + flags("b") + "</header>" + flags("a"))), "a"},
        {document(file(flags("a") + "<header><header>" + flags("b") + "</header></header><x/>")), "b"},
        {document(file(flags("a") + "<header>" + flags("b") + "</header><group>" + flags("c") + "</group>")), "b"},
        {document("<file><y/><header>" + flags("one") + "</header><body/></file>" + file("<x>" + flags("two") + "</x>")),
         "two"},
        {document(file("<header>" + flags("one") + "</header>") + file("<x/>")), "one"},
    };
    for (const Case& c : cases) {
        const Reading reading = read_all(c.document);
        EXPECT_FALSE(reading.error) << *reading.error;
        EXPECT_EQ(ext(reading.header, "po_header_flags"), c.flags) << c.document;
    }
}

}  // namespace
}  // namespace zarno::interchange
