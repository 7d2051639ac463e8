// Unit data assembly of XLIFF units: attributes of the elements around a
// unit, notes, contexts and modules, status, provenance, targets, the
// gettext post-pass, the budget, and the texts that units of one file share.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interchange/unit_assembly.hpp"
#include "native/interchange/interchange_fixture.hpp"

namespace zarno::interchange {
namespace {

using testing::assembled;
using testing::assembled_one;
using testing::extension_text;
using testing::ReadOptions;
using testing::xliff12;

// Opens both xliff and file, so each document built from it has to end with kXliff2Tail.
const std::string kXliff2Head =
    "<xliff version=\"2.0\" xmlns=\"urn:oasis:names:tc:xliff:document:2.0\" srcLang=\"en\" trgLang=\"de\">"
    "<file id=\"f\">";
const std::string kXliff2Tail = "</file></xliff>";

// A trans-unit that has semantic data for its resname alone.
std::string rich_unit(const std::string& inside, const std::string& attributes = "") {
    // The source comes first and the passed content behind it. The attributes are pasted after
    // resname="r" and therefore need a leading space.
    return "<trans-unit id=\"u\" resname=\"r\"" + attributes + "><source>s</source>" + inside + "</trans-unit>";
}

// Prints (text|context key|extensions) for each comment, with "-" for a missing key.
std::string comments_text(const std::vector<UnitComment>& comments) {
    std::string out;
    for (const UnitComment& comment : comments) {
        out += "(" + comment.context + "|" + comment.context_key.value_or("-") + "|" +
               extension_text(comment.extensions) + ")";
    }
    return out;
}

TEST(UnitAssembly, AttributesOfTheElementsAround) {
    const UnitData unit = assembled_one(xliff12(
        "<group a=\"1\" xmlns:q=\"urn:q\"><group a=\"2\" q:b=\"3\"><trans-unit id=\"u\" restype=\"x-r\">"
        "<source xml:lang=\"en\">s</source><target state=\"new\">t</target></trans-unit></group></group>"));
    // Each group attribute is set under two keys, one with the group's depth counted from 0 at the
    // outermost and one without. The inner a=2 overwrites the undepthed key, which keeps the place
    // the outer a=1 gave it, ahead of xliff.group.1.a. The xmlns:q declaration is not listed, and
    // restype is stored a second time as xliff_restype.
    EXPECT_EQ(extension_text(unit.extensions),
              "xliff.file.original=f;xliff.file.source-language=en;xliff.file.target-language=de;"
              "xliff.group.0.a=1;xliff.group.a=2;xliff.group.1.a=2;xliff.group.1.q:b=3;xliff.group.q:b=3;"
              "xliff.trans-unit.id=u;xliff.trans-unit.restype=x-r;xliff_restype=x-r;"
              "xliff.source.xml:lang=en;xliff.target.state=new;");
}

TEST(UnitAssembly, Xliff12States) {
    struct Case {
        std::string target;
        UnitStatus status;
    };
    // States are matched without regard to case. The needs-review states fall into two groups: the
    // translation one counts as translated, the l10n and adaptation ones as reviewed. An
    // unrecognised state, a missing one and a missing target all give Unknown.
    const Case cases[] = {
        {"<target state=\"new\">t</target>", UnitStatus::New},
        {"<target state=\"needs-translation\">t</target>", UnitStatus::New},
        {"<target state=\"translated\">t</target>", UnitStatus::Translated},
        {"<target state=\"needs-review-translation\">t</target>", UnitStatus::Translated},
        {"<target state=\"needs-review-l10n\">t</target>", UnitStatus::Reviewed},
        {"<target state=\"needs-review-adaptation\">t</target>", UnitStatus::Reviewed},
        {"<target state=\"signed-off\">t</target>", UnitStatus::Approved},
        {"<target state=\"FINAL\">t</target>", UnitStatus::Approved},
        {"<target state=\"x-done\">t</target>", UnitStatus::Unknown},
        {"<target>t</target>", UnitStatus::Unknown},
        {"", UnitStatus::Unknown},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(assembled_one(xliff12(rich_unit(c.target))).status, c.status) << c.target;
    }
}

TEST(UnitAssembly, Xliff2States) {
    const std::vector<UnitData> units = assembled(
        kXliff2Head +
        "<unit id=\"u\" name=\"n\"><segment id=\"a\"><source>x</source></segment>"
        "<segment id=\"b\" state=\"final\"><source>y</source></segment>"
        "<ignorable id=\"c\"><source> </source></ignorable></unit>" + kXliff2Tail);
    // The ignorable becomes a unit of its own beside the two segments.
    ASSERT_EQ(units.size(), 3u);
    // Without a state attribute an XLIFF 2 segment is New, where an XLIFF 1.2 unit would be
    // Unknown.
    EXPECT_EQ(units[0].status, UnitStatus::New);
    EXPECT_EQ(units[1].status, UnitStatus::Approved);
    EXPECT_EQ(units[2].status, UnitStatus::New);
    // The ignorable inherits the attributes of file and unit like a segment does, and is told
    // apart by the xliff.ignorable entry.
    EXPECT_EQ(extension_text(units[2].extensions),
              "xliff.file.id=f;xliff.unit.id=u;xliff.unit.name=n;xliff.ignorable.id=c;xliff.ignorable=true;");
}

TEST(UnitAssembly, Provenance) {
    struct Case {
        std::string attributes;  // on the root
        std::string unit_attributes;
        std::string target_attributes;
        UnitStatus status;
    };
    const std::string bound = " xmlns:zp=\"urn:zarno:provenance:1\"";
    // A provenance status on the target beats one on the unit, and either beats the state. It
    // counts only if its prefix is bound to exactly this namespace; the prefix itself is free, as
    // w shows. Values are case-sensitive here: "Rejected" is passed over and the state decides.
    // With two colons, a:zp:status is not taken for zp:status.
    const Case cases[] = {
        {bound, "", " state=\"translated\" zp:status=\"rejected\"", UnitStatus::Rejected},
        {bound, "", " state=\"translated\" zp:status=\"Rejected\"", UnitStatus::Translated},
        {bound, " zp:status=\"approved\"", " state=\"translated\"", UnitStatus::Approved},
        {bound, " zp:status=\"approved\"", " zp:status=\"draft\"", UnitStatus::Draft},
        {" xmlns:zp=\"urn:zarno:provenance:2\"", "", " zp:status=\"rejected\"", UnitStatus::Unknown},
        {bound, "", " a:zp:status=\"rejected\"", UnitStatus::Unknown},
        // Declared on the target itself.
        {"", "", " xmlns:w=\"urn:zarno:provenance:1\" w:status=\"reviewed\"", UnitStatus::Reviewed},
    };
    for (const Case& c : cases) {
        // Written out in full because the first field of each case goes on the root element. The
        // file names no target language.
        const std::string document =
            "<xliff version=\"1.2\"" + c.attributes + "><file source-language=\"en\"><body>" +
            rich_unit("<target" + c.target_attributes + ">t</target>", c.unit_attributes) + "</body></file></xliff>";
        EXPECT_EQ(assembled_one(document).status, c.status) << c.unit_attributes << c.target_attributes;
    }
}

TEST(UnitAssembly, TargetPlacement) {
    // With the file's target language: one entry, normalised, with the final
    // status and the target's tags; the fuzzy flag drafts the unit only.
    const UnitData unit = assembled_one(xliff12(
        rich_unit("<target state=\"translated\"><x id=\"1\"/></target>"
                  "<context-group><context context-type=\"x-po-flags\">c-format, fuzzy</context></context-group>"),
        "target-language=\"de_de\""));
    // The text went into the entry for de-DE, so the unit's own target stays empty.
    EXPECT_FALSE(unit.target);
    ASSERT_EQ(unit.targets.size(), 1u);
    const TargetEntry& entry = unit.targets[0];
    EXPECT_EQ(entry.locale, "de-DE");
    // The target holds just an inline code, so its text is empty but present.
    EXPECT_EQ(entry.text, "");
    // The entry keeps the status read from the target. The fuzzy flag is applied to the unit
    // afterwards, which is why the unit below is Draft and the entry is not.
    EXPECT_EQ(entry.status, UnitStatus::Translated);
    ASSERT_TRUE(entry.tags);
    EXPECT_EQ(entry.tags->tag_map.size(), 1u);
    EXPECT_EQ(unit.status, UnitStatus::Draft);
    // The unit's tags show the target side too.
    ASSERT_TRUE(unit.tags);
    EXPECT_EQ(unit.tags->target_tag_map.size(), 1u);

    // An empty attribute string leaves the file without a target language. There is no locale to
    // file an entry under, so the text becomes the unit's own target.
    const UnitData plain = assembled_one(xliff12(rich_unit("<target>t</target>"), ""));
    EXPECT_EQ(plain.target, "t");
    EXPECT_TRUE(plain.targets.empty());
    EXPECT_FALSE(plain.tags);  // part lists alone make no tags

    // The flag has to be a whole word; "fuzzyish" only begins with it.
    const UnitData flagged = assembled_one(xliff12(
        rich_unit("<context-group><context context-type=\"x-po-flags\">fuzzyish</context></context-group>")));
    EXPECT_EQ(flagged.status, UnitStatus::Unknown);
}

TEST(UnitAssembly, NotesContextsAndModules) {
    const UnitData unit = assembled_one(xliff12(rich_unit(
        "<note from=\"po-translator\">t</note><note priority=\"2\">e</note>"
        "<context-group name=\"g\"><context context-type=\"x-po-msgctxt\">menu</context>"
        "<context context-type=\"x-po-previous\">a</context><context context-type=\"x-po-previous\">b</context>"
        "<context context-type=\"x-po-autocomment\">auto</context>"
        "<context context-type=\"sourcefile\">f.c</context><context>bare</context></context-group>"
        "<alt-trans><target>alt</target></alt-trans>")));
    // The message context becomes the key of the extracted comments but not of the translator's
    // note. A note without a from attribute counts as extracted, and an x-po-autocomment context
    // is turned into a comment as well.
    EXPECT_EQ(comments_text(unit.comments),
              "(t|-|xliff.note.from=po-translator;po_comment_kind=translator;)"
              "(e|menu|xliff.note.priority=2;po_comment_kind=extracted;)"
              "(auto|menu|po_comment_kind=extracted;)");
    // The number in a context or module key is the count of entries already in the list. Seven
    // come before the sourcefile context: three of the file, id, resname, po_msgctxt and
    // po_previous, whose two values share one entry. Contexts that have become comments or gettext
    // keys are not repeated as xliff.context entries.
    EXPECT_EQ(extension_text(unit.extensions),
              "xliff.file.original=f;xliff.file.source-language=en;xliff.file.target-language=de;"
              "xliff.trans-unit.id=u;xliff.trans-unit.resname=r;po_msgctxt=menu;po_previous=a\nb;"
              "xliff.context.7=<context context-type=\"sourcefile\">f.c</context>;"
              "xliff.context.8=<context>bare</context>;"
              "xliff.module.alt-trans.9=<alt-trans><target>alt</target></alt-trans>;");
}

TEST(UnitAssembly, ModuleSerialisationEscapes) {
    const UnitData unit = assembled_one(
        "<xliff version=\"2.0\" xmlns=\"urn:oasis:names:tc:xliff:document:2.0\" "
        "xmlns:gls=\"urn:oasis:names:tc:xliff:glossary:2.0\" srcLang=\"en\"><file id=\"f\">"
        "<unit id=\"u\" name=\"n\"><gls:glossary><gls:glossEntry ref=\"a&amp;b\"><gls:term>it's &lt;x&gt;&#13;"
        "</gls:term></gls:glossEntry></gls:glossary><segment><source>x</source></segment></unit>" + kXliff2Tail);
    // Three entries precede it (file id, unit id and unit name), hence the 3. The key uses the
    // name without its prefix, while the text keeps the prefix and does not repeat the namespace
    // declaration of the root. An apostrophe is escaped in text, and a carriage return stays a
    // reference.
    EXPECT_EQ(*unit.extensions.find("xliff.module.glossary.3"),
              "<gls:glossary><gls:glossEntry ref=\"a&amp;b\"><gls:term>it&apos;s &lt;x&gt;&#13;</gls:term>"
              "</gls:glossEntry></gls:glossary>");
}

TEST(UnitAssembly, Xliff2UnitContentReachesEverySegment) {
    const std::vector<UnitData> units = assembled(
        kXliff2Head +
        "<unit id=\"u\"><notes><note category=\"c\">first</note></notes>"
        "<originalData><data id=\"d1\">&lt;b/&gt;</data><data>no id</data><data id=\"d1\">again</data></originalData>"
        "<segment id=\"a\"><source><ph id=\"1\" dataRef=\"d1\"/></source></segment>"
        "<segment id=\"b\"><source>y</source></segment></unit>" + kXliff2Tail);
    ASSERT_EQ(units.size(), 2u);
    for (const UnitData& unit : units) {
        // Notes belong to the unit element, so both segments get their own copy.
        EXPECT_EQ(comments_text(unit.comments), "(first|-|xliff.note.category=c;po_comment_kind=extracted;)");
        // Searching for the two entries as one string also checks that they stand side by side in
        // document order. The data element without an id leaves no entry, and the value is stored
        // decoded.
        EXPECT_NE(extension_text(unit.extensions).find("xliff.originalData.d1=<b/>;xliff.originalData.d1=again;"),
                  std::string::npos);
    }
    // A later data element with the same id is the one references find.
    EXPECT_EQ(units[0].tags->source_tag_map[0].original_text, "again");
}

TEST(UnitAssembly, TheModeIsNotLookedAt) {
    // In text mode the tuple's status stays unknown; the assembled unit has
    // its state and notes all the same.
    const testing::Reading reading = testing::read_all(
        xliff12("<trans-unit id=\"u\"><source>a<x/></source><target state=\"final\">t</target><note>n</note>"
                "</trans-unit>"),
        ReadOptions{.mode = InterchangeMode::Text});
    ASSERT_EQ(reading.units.size(), 1u);
    // This is the status in the plain fields, which the mode does switch off.
    EXPECT_EQ(reading.units[0].status, "unknown");
    ASSERT_TRUE(reading.units[0].data);
    EXPECT_EQ(reading.units[0].data->status, UnitStatus::Approved);
    EXPECT_EQ(reading.units[0].data->comments.size(), 1u);
}

TEST(UnitAssembly, HeaderOfTheFileReachesEveryUnit) {
    const std::vector<UnitData> units = assembled(
        "<xliff version=\"1.2\"><file source-language=\"en\"><header><tool tool-id=\"t\"/></header><body>"
        "<trans-unit id=\"a\"><source>x</source></trans-unit><trans-unit id=\"b\"><source>y</source></trans-unit>"
        "</body></file></xliff>");
    ASSERT_EQ(units.size(), 2u);
    for (const UnitData& unit : units) {
        // The number is 1 because source-language is the one file attribute ahead of it.
        EXPECT_EQ(*unit.extensions.find("xliff.module.header.1"), "<header><tool tool-id=\"t\"/></header>");
    }
}

// A file header whose serialisation takes `header_bytes` of the budget (a
// double quote is six bytes written), and units, one of which adds a module
// of `module_bytes`.
std::string budget_document(std::size_t header_bytes, std::size_t module_bytes) {
    // The raw document stays small: 36 MiB of written header takes 6 MiB of quotes. So the limit
    // met in the test below is that of the expanded data, not that of the retained elements. The
    // division rounds down, and the tags around the quotes add a few bytes more.
    return "<xliff version=\"1.2\"><file source-language=\"en\"><header>" + std::string(header_bytes / 6, '"') +
           "</header><body><trans-unit id=\"a\"><source>x</source></trans-unit>"
           "<trans-unit id=\"b\"><source>y</source><m>" + std::string(module_bytes / 6, '"') + "</m></trans-unit>"
           "<trans-unit id=\"c\"><source>z</source></trans-unit></body></file></xliff>";
}

TEST(UnitAssembly, EveryUnitPaysForWhatItCarries) {
    constexpr std::size_t kMiB = 1024 * 1024;
    // 36 MiB of header in every unit is fine; 30 MiB more in one unit is not.
    for (const bool share : {true, false}) {
        // Unit b carries 36 + 24 = 60 MiB. Each unit has a budget of its own: one shared by all
        // three would be overrun by the header alone, at 3 * 36 = 108 MiB.
        const testing::Reading fits = testing::read_all(budget_document(36 * kMiB, 24 * kMiB), ReadOptions{.share = share});
        EXPECT_EQ(fits.error, std::nullopt);
        EXPECT_EQ(fits.units.size(), 3u);
        // Now b would carry 36 + 30 = 66 MiB. Sharing saves memory but not budget, so both
        // settings must fail alike.
        const testing::Reading fails = testing::read_all(budget_document(36 * kMiB, 30 * kMiB), ReadOptions{.share = share});
        EXPECT_EQ(fails.error, "XML expanded semantic data exceeds 64 MiB");
        // Unit a was already delivered when b failed, and reading stops there, so c does not
        // appear.
        EXPECT_EQ(fails.units.size(), 1u);
    }
}

TEST(UnitAssembly, LongTextsOfTheElementsAroundAreShared) {
    const std::string long_note(5000, 'n');
    const std::string long_value(2000, 'v');
    const std::string document =
        "<xliff version=\"1.2\"><file source-language=\"en\" x=\"" + long_value + "\"><header><note>" + long_note +
        "</note><skl>short</skl></header><body><group><note>" + long_note + "</note>"
        "<trans-unit id=\"a\"><source>x</source></trans-unit><trans-unit id=\"b\"><source>y</source></trans-unit>"
        "</group></body></file></xliff>";
    const testing::Reading reading = testing::read_all(document);
    ASSERT_EQ(reading.units.size(), 2u);
    const InterchangeUnit& a = reading.units[0];
    const InterchangeUnit& b = reading.units[1];
    // The file's attribute, its header, the group's note.
    ASSERT_EQ(a.shared_texts.size(), 3u);
    ASSERT_EQ(b.shared_texts.size(), 3u);
    // Comparing the pointers, not the contents, proves that both units hold the same text object
    // and not equal copies.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(a.shared_texts[i].text.get(), b.shared_texts[i].text.get());
    EXPECT_EQ(a.data->comments[0].context, "");  // its place holds nothing
    // whole_data() puts the shared texts back into their places. Code that reads data directly
    // would see an empty comment here.
    EXPECT_EQ(testing::whole_data(a).comments[0].context, long_note);
    // assembled() compares with texts made per unit.
    EXPECT_EQ(assembled(document).size(), 2u);
}

TEST(UnitAssembly, ManyAttributesAndPropertiesStayLinear) {
    // 20,000 group attributes set into the unit's extensions: an index, not a scan per set.
    std::string outer;
    std::string inner;
    for (int i = 0; i < 20000; ++i) {
        outer += " a" + std::to_string(i) + "=\"o\"";
        inner += " a" + std::to_string(i) + "=\"i\"";
    }
    // Both groups carry the same 20,000 names with different values, so each inner attribute hits
    // an undepthed key the outer group has already set.
    const UnitData unit = assembled_one(xliff12("<group" + outer + "><group" + inner + ">" +
                                                rich_unit("") + "</group></group>"));
    // Three file attributes, then two keys per attribute and group, 80,000 in all, less the 20,000
    // undepthed keys the two groups share, plus id and resname: 60,005.
    EXPECT_EQ(unit.extensions.size(), 3u + 4u * 20000u - 20000u + 2u);
    // The inner group's value takes the place the outer one's set.
    const auto& pairs = unit.extensions.pairs;
    // Searched by hand because the position matters here, and find() gives only the value.
    const auto outer_key = std::find_if(pairs.begin(), pairs.end(), [](const auto& pair) {
        return pair.first == "xliff.group.a19999";
    });
    ASSERT_NE(outer_key, pairs.end());
    EXPECT_EQ(outer_key->second, "i");
    // The outer group fills places 3 to 40,002, two per attribute with the depthed key first, so
    // the undepthed key of its last attribute stands at 40,002.
    EXPECT_EQ(outer_key - pairs.begin(), 3 + 2 * 20000 - 1);  // after the file's three and the outer group's keys
    EXPECT_EQ(*unit.extensions.find("xliff.group.0.a19999"), "o");
    EXPECT_EQ(*unit.extensions.find("xliff.group.1.a19999"), "i");
}

TEST(UnitAssembly, HelpersOverElements) {
    // derive_po_extensions over a bare unit: the last of a repeated key counts.
    UnitData unit;
    unit.extensions.append("gettext_index", "0");
    unit.extensions.append("po_msgid_plural", "apples");
    unit.extensions.append("gettext_index", "1");
    unit.extensions.append("flags", " fuzzy ,c-format");
    unit.comments.push_back(UnitComment{"c", std::nullopt, std::nullopt, std::nullopt, {{{"po_comment_kind", "translator"}}}});
    derive_po_extensions(unit);
    ASSERT_TRUE(unit.plural);
    EXPECT_EQ(unit.plural->variant, "apples");
    // Only the index moves into the plural's extensions, with its later value "1"; the plural text
    // has become the variant.
    EXPECT_EQ(unit.plural->extensions, (ExtensionList{{{"gettext_index", "1"}}}));
    // The flag is found despite the blanks around it and the comma behind.
    EXPECT_EQ(unit.status, UnitStatus::Draft);
    // Deriving again from an empty list must clear the plural set the first time, so the function
    // replaces its earlier result and does not merely add to it.
    unit.extensions.pairs.clear();
    derive_po_extensions(unit);
    EXPECT_FALSE(unit.plural);

    // "fuzzy" counts where gettext cuts a "#," line of the flags: at commas
    // and ASCII white space, not beside a no-break or ideographic space.
    const std::pair<const char*, UnitStatus> flags[] = {
        {"c-format fuzzy", UnitStatus::Draft},
        {"\tfuzzy\v", UnitStatus::Draft},
        {"c-format,\xC2\xA0" "fuzzy", UnitStatus::Unknown},
        {"fuzzy\xE3\x80\x80", UnitStatus::Unknown},
    };
    for (const auto& [value, status] : flags) {
        SCOPED_TRACE(value);
        // A new unit for each value, so that a Draft from an earlier row cannot carry over into
        // the rows that expect Unknown.
        UnitData flagged;
        flagged.extensions.append("flags", value);
        derive_po_extensions(flagged);
        EXPECT_EQ(flagged.status, status);
    }
}

}  // namespace
}  // namespace zarno::interchange
