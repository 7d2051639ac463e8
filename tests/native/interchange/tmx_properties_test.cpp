// TMX units: attributes, props and notes of tu and tuv elements, the
// per-locale targets and the source metadata of TMX assembly.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interchange/gettext_keys.hpp"
#include "interchange/tmx_properties.hpp"
#include "native/interchange/interchange_fixture.hpp"

namespace zarno::interchange {
namespace {

using testing::assembled_one;
using testing::extension_text;
using testing::ReadOptions;
using testing::tmx14;

// The source variant that tu() puts into each unit.
const std::string kSource = "<tuv xml:lang=\"en\"><seg>s</seg></tuv>";

// The attributes are pasted right after "<tu", so a non-empty string must begin with a space. The
// source tuv comes last, behind whatever the test passes in.
UnitData tu(const std::string& attributes, const std::string& inside, const ReadOptions& options = {}) {
    return assembled_one(tmx14("<tu" + attributes + ">" + inside + kSource + "</tu>"), testing::tmx(options));
}

// A missing origin gives "-", while an origin with no field set would give "-/-/-", so the
// expected strings tell the two apart.
std::string origin_text(const std::optional<CommentOrigin>& origin) {
    if (!origin) return "-";
    return origin->system.value_or("-") + "/" + origin->project.value_or("-") + "/" + origin->creator_id.value_or("-");
}

// Each comment prints as (text|timestamp|context key|origin|extensions). A "-" stands for an
// absent value, whereas a present but empty one prints as nothing.
std::string comments_text(const std::vector<UnitComment>& comments) {
    std::string out;
    for (const UnitComment& comment : comments) {
        out += "(" + comment.context + "|" + comment.timestamp.value_or("-") + "|" + comment.context_key.value_or("-") +
               "|" + origin_text(comment.origin) + "|" + extension_text(comment.extensions) + ")";
    }
    return out;
}

TEST(TmxProperties, Meta) {
    struct Case {
        std::string attributes;
        std::optional<std::int64_t> usage;
        std::optional<std::string> created;
        std::optional<std::string> updated;
        std::string extensions;
    };
    // A count may carry a plus sign, but a negative number, a word or a value beyond 64 bits
    // leaves it unset, and the rejected text does not turn up among the extensions either. The
    // dates differ when empty: creationdate="" counts as absent, changedate="" is kept as an empty
    // string. The tuid goes into no extension, and o-tmf is stored with an underscore.
    const Case cases[] = {
        {" usagecount=\"7\" creationdate=\"c\" changedate=\"d\"", 7, "c", "d", ""},
        {" usagecount=\"+7\"", 7, std::nullopt, std::nullopt, ""},
        {" usagecount=\"-3\"", std::nullopt, std::nullopt, std::nullopt, ""},
        {" usagecount=\"seven\"", std::nullopt, std::nullopt, std::nullopt, ""},
        {" usagecount=\"99999999999999999999\"", std::nullopt, std::nullopt, std::nullopt, ""},
        {" creationdate=\"\" changedate=\"\"", std::nullopt, std::nullopt, "", ""},
        {" creationtool=\"t\" o-tmf=\"f\" creationid=\"me\" tuid=\"i\"", std::nullopt, std::nullopt, std::nullopt,
         "creationtool=t;o_tmf=f;creationid=me;"},
    };
    for (const Case& c : cases) {
        const std::string& attributes = c.attributes;
        // Each unit also gets the unknown attribute x, which must land in the metadata's
        // extensions behind the known ones.
        const UnitData unit = tu(attributes + " x=\"1\"", "");
        EXPECT_EQ(unit.meta.usage_count, c.usage) << attributes;
        EXPECT_EQ(unit.meta.created, c.created) << attributes;
        EXPECT_EQ(unit.meta.updated, c.updated) << attributes;
        EXPECT_EQ(extension_text(unit.meta.extensions), c.extensions + "x=1;") << attributes;
    }
}

TEST(TmxProperties, StatusByPrecedence) {
    struct Case {
        std::string props;
        InterchangeMode mode;
        UnitStatus status;
    };
    const std::string draft = "<prop type=\"x-status\">draft</prop>";
    // Both the type and the value vary in case, and the value has white space around it, so
    // matching has to fold case and trim.
    const std::string approved = "<prop type=\"X-Status\"> Approved\n</prop>";
    // The strongest status wins whatever the order of the props: approved ranks 6 and draft 3 in
    // status_precedence(). A value that is no status, such as "two words", does not displace a
    // draft. TextStatus mode still reads status props; Text mode leaves the unit at Unknown.
    const Case cases[] = {
        {draft + approved, InterchangeMode::Full, UnitStatus::Approved},
        {approved + draft, InterchangeMode::Full, UnitStatus::Approved},
        {draft + "<prop type=\"status\">two words</prop>", InterchangeMode::Full, UnitStatus::Draft},
        {"<prop type=\"x-review-status\">signed-off</prop>" + draft, InterchangeMode::TextStatus, UnitStatus::Approved},
        {draft + "<x/>", InterchangeMode::Text, UnitStatus::Unknown},
    };
    for (const Case& c : cases) {
        // A tuv without language makes the unit semantic in every mode.
        const UnitData unit = tu("", c.props + "<tuv><seg>x</seg></tuv>", ReadOptions{.format = InterchangeFormat::Tmx, .mode = c.mode});
        EXPECT_EQ(unit.status, c.status) << c.props;
        // Status props are used up by the status and do not appear again as property.* extensions.
        EXPECT_TRUE(unit.extensions.empty()) << c.props;
    }
}

TEST(TmxProperties, PropertyTypes) {
    // The source text stands before the previous id, and two different types name the next target,
    // so the contexts must be gathered prop by prop.
    const UnitData unit = tu("", "<prop type=\"x-po-msgctxt\">menu</prop><prop type=\"x-po-previous\">a</prop>"
                                 "<prop type=\"x-po-previous\">b</prop><prop type=\"X-Domain\">d</prop>"
                                 "<prop type=\"x-custom Thing\">c</prop><prop>e</prop>"
                                 "<prop type=\"x-previous-source-text\">ps</prop><prop type=\"x-previous-id\">p1</prop>"
                                 "<prop type=\"x-next-target\">nt</prop><prop type=\"x-next-target-text\">nt2</prop>");
    // A known x-po type is stored twice, under its gettext key and under property.*. Repeated
    // x-po-previous values join with a line break in po_previous, while the property.* copy holds
    // just the last, b. X-Domain gets its short key alone. Other types are lowercased with blanks
    // and hyphens turned into underscores, and a prop without a type ends up under the bare
    // "property." key.
    EXPECT_EQ(extension_text(unit.extensions),
              "po_msgctxt=menu;property.x_po_msgctxt=menu;po_previous=a\nb;property.x_po_previous=b;domain=d;"
              "property.x_custom_thing=c;property.=e;");
    ASSERT_TRUE(unit.previous_context);
    EXPECT_EQ(unit.previous_context->unit_id, "p1");
    EXPECT_EQ(unit.previous_context->source, "ps");
    // Only an id and a source were given for the previous unit, so its target stays absent rather
    // than empty.
    EXPECT_FALSE(unit.previous_context->target);
    ASSERT_TRUE(unit.next_context);
    // Both spellings write the same field, and the later prop replaces the earlier one.
    EXPECT_EQ(unit.next_context->target, "nt2");
    EXPECT_TRUE(unit.comments.empty());
}

TEST(TmxProperties, Comments) {
    struct Case {
        std::string attributes;
        std::string inside;
        InterchangeMode mode;
        std::string comments;
    };
    // A note's own changedate beats the unit's: a gets T1, b falls back to T2. Key and origin
    // reach a note even from props that follow it, so they are filled in after all children are
    // read; of x-key and x-context the later one, k2, counts. Where there is no note, a project or
    // a creator id still yields one comment with empty text. Text mode ignores the note n but
    // keeps that origin.
    const Case cases[] = {
        {" changedate=\"T2\"", "<note changedate=\"T1\" xml:lang=\"en\">a</note><note>b</note>", InterchangeMode::Full,
         "(a|T1|-|-|tmx.note.changedate=T1;tmx.note.xml:lang=en;)(b|T2|-|-|)"},
        {" creationid=\"me\"", "<prop type=\"x-system\">s</prop><prop type=\"x-project\">p</prop>"
                               "<prop type=\"x-key\">k1</prop><prop type=\"x-context\">k2</prop><note>n</note>"
                               "<prop type=\"comment\">c</prop>",
         InterchangeMode::Full, "(n|-|k2|s/p/me|)(c|-|k2|s/p/me|)"},
        {" changedate=\"T\"", "<prop type=\"x-project\">p</prop>", InterchangeMode::Full, "(|T|-|-/p/-|)"},
        {" creationid=\"me\"", "<note>n</note>", InterchangeMode::Text, "(|-|-|-/-/me|)"},
        {" creationid=\"me\"", "", InterchangeMode::TextStatus, "(|-|-|-/-/me|)"},
        // A note that repeats a gettext comment goes; the gettext comments stay.
        {"", "<note>same</note><prop type=\"x-po-extracted-comment\">same</prop><note>other</note>"
             "<prop type=\"x-po-translator-comment\">t</prop><note>t</note>",
         InterchangeMode::Full,
         "(same|-|-|-|po_comment_kind=extracted;)(other|-|-|-|)(t|-|-|-|po_comment_kind=translator;)"},
    };
    for (const Case& c : cases) {
        const UnitData unit = tu(c.attributes, c.inside + "<tuv><seg>x</seg></tuv>", ReadOptions{.format = InterchangeFormat::Tmx, .mode = c.mode});
        EXPECT_EQ(comments_text(unit.comments), c.comments) << c.inside;
    }
}

TEST(TmxAssembly, TargetsWithoutATargetLocale) {
    // Five variants: the source, a German one with its own status and an inline code, a French one
    // with an empty seg, one without a language, and an Italian one holding just a code.
    const UnitData unit = assembled_one(tmx14(
        "<tu><prop type=\"x-status\">translated</prop><tuv xml:lang=\"en\"><seg>s</seg></tuv>"
        "<tuv xml:lang=\"de_de\" changedate=\"c\"><prop type=\"x-status\">reviewed</prop><seg>d<ph>1</ph></seg></tuv>"
        "<tuv xml:lang=\"fr\"><seg/></tuv><tuv><seg>none</seg></tuv><tuv xml:lang=\"it\"><seg><ph/></seg></tuv></tu>"),
        testing::tmx());
    EXPECT_EQ(unit.source, "s");
    // With no target locale asked for, no variant is picked as the unit's target; each goes into
    // targets instead.
    EXPECT_FALSE(unit.target);
    EXPECT_EQ(unit.status, UnitStatus::Translated);
    // German, French and Italian, in document order. The variant without a language has no locale
    // to be filed under and is left out.
    ASSERT_EQ(unit.targets.size(), 3u);
    // The locale is normalised from "de_de".
    EXPECT_EQ(unit.targets[0].locale, "de-DE");
    // The inline code leaves the plain text and is recorded in the entry's tag map instead.
    EXPECT_EQ(unit.targets[0].text, "d");
    EXPECT_EQ(unit.targets[0].status, UnitStatus::Reviewed);
    EXPECT_EQ(unit.targets[0].meta.updated, "c");
    ASSERT_TRUE(unit.targets[0].tags);
    EXPECT_EQ(unit.targets[0].tags->tag_map.size(), 1u);
    EXPECT_EQ(unit.targets[1].locale, "fr");
    // An empty seg means no text at all, unlike the lone code below, which gives an empty string.
    EXPECT_FALSE(unit.targets[1].text);
    // The French variant has no status of its own and takes over that of the tu; the German one
    // above keeps its "reviewed".
    EXPECT_EQ(unit.targets[1].status, UnitStatus::Translated);
    EXPECT_EQ(unit.targets[2].text, "");  // a lone code keeps its empty text
    EXPECT_FALSE(unit.tags);  // per-locale tags stay in their entries
}

TEST(TmxAssembly, TargetsWithATargetLocale) {
    struct Case {
        std::string tuv;  // the German one
        bool entry;
    };
    // The German text always becomes the unit's target. An entry is added only where the variant
    // carries more than that: a further attribute, even an empty one, a note, a prop, or a status
    // that differs from the unit's. The last row repeats the unit's "new" and so adds nothing.
    const Case cases[] = {
        {"<tuv xml:lang=\"de\"><seg>d</seg></tuv>", false},
        {"<tuv xml:lang=\"DE\" changedate=\"\"><seg>d</seg></tuv>", true},
        {"<tuv xml:lang=\"de\"><note>n</note><seg>d</seg></tuv>", true},
        {"<tuv xml:lang=\"de\"><prop type=\"x-a\">1</prop><seg>d</seg></tuv>", true},
        {"<tuv xml:lang=\"de\"><prop type=\"status\">draft</prop><seg>d</seg></tuv>", true},
        {"<tuv xml:lang=\"de\"><prop type=\"status\">new</prop><seg>d</seg></tuv>", false},
    };
    for (const Case& c : cases) {
        const UnitData unit = assembled_one(
            tmx14("<tu><prop type=\"status\">new</prop><tuv xml:lang=\"en\"><seg>s</seg></tuv>" + c.tuv +
                  "<tuv xml:lang=\"fr\" x=\"1\"><seg>f</seg></tuv></tu>"),
            ReadOptions{.format = InterchangeFormat::Tmx, .target = "de"});
        EXPECT_EQ(unit.target, "d") << c.tuv;
        // The French variant has an extra attribute but must not get an entry, since another
        // locale was asked for. That is why the count is at most one.
        EXPECT_EQ(unit.targets.size(), c.entry ? 1u : 0u) << c.tuv;
        // The second row spells the language "DE": matching ignores case, and the entry carries
        // the normalised form.
        if (c.entry) EXPECT_EQ(unit.targets[0].locale, "de");
    }
    // The chosen tuv's tags are the unit's target tags.
    const UnitData tagged = assembled_one(
        tmx14("<tu><tuv xml:lang=\"en\"><seg>s</seg></tuv><tuv xml:lang=\"de\"><seg><ph>{0}</ph></seg></tuv></tu>"),
        ReadOptions{.format = InterchangeFormat::Tmx, .target = "de"});
    EXPECT_EQ(tagged.target, "");  // empty, but present for its code
    ASSERT_TRUE(tagged.tags);
    EXPECT_EQ(tagged.tags->target_tag_map.size(), 1u);
}

TEST(TmxAssembly, SourceMetadataInFullModeOnly) {
    // Two variants in the source language, the second marked by a plain lang attribute.
    const std::string document = tmx14(
        "<tu><tuv xml:lang=\"en\" creationid=\"a\" xmlns:q=\"urn:q\"><prop type=\"x\">1</prop><note>n's</note>"
        "<seg>first</seg></tuv><tuv lang=\"en\" q:x=\"2\"><note>m</note><seg>second</seg></tuv></tu>");
    const UnitData full = assembled_one(document, testing::tmx());
    // The later source variant replaces the text of the earlier one, but the metadata of both is
    // kept.
    EXPECT_EQ(full.source, "second");
    // Numbering restarts in each variant, so tmx.source.metadata.0 occurs twice: the extensions
    // are a list that may repeat a key, and code that looks up a single entry will miss the other.
    // Neither the language nor the xmlns declaration is listed, and the apostrophe is written as
    // &apos;.
    EXPECT_EQ(extension_text(full.extensions),
              "tmx.source.creationid=a;tmx.source.metadata.0=<prop type=\"x\">1</prop>;"
              "tmx.source.metadata.1=<note>n&apos;s</note>;tmx.source.q:x=2;tmx.source.metadata.0=<note>m</note>;");
    // Notes inside a source variant become metadata and do not count as comments on the unit.
    EXPECT_TRUE(full.comments.empty());
    const testing::Reading text = testing::read_all(document + "", ReadOptions{.format = InterchangeFormat::Tmx, .mode = InterchangeMode::Text});
    ASSERT_EQ(text.units.size(), 1u);
    EXPECT_FALSE(text.units[0].data);  // nothing beyond the plain fields in text mode
}

TEST(GettextKeys, Tables) {
    // The mapping is a table, not a mere change of prefix: the plural index gets a gettext_ key.
    // Types are matched with their case, so the capitalised form below finds nothing.
    EXPECT_EQ(po_property_key("x-po-plural-index"), "gettext_index");
    EXPECT_EQ(po_property_key("x-po-msgid-plural"), "po_msgid_plural");
    EXPECT_EQ(po_property_key("X-PO-MSGID"), std::nullopt);
    const std::string words[] = {"unknown", "new", "rejected", "draft", "translated", "reviewed", "approved"};
    // The words stand in rising order, so the index is the expected rank.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(status_precedence(words[i]), i);
    // Unrecognised words share rank 0 with "unknown", and so does a capitalised one. A caller has
    // to lowercase the value before asking.
    EXPECT_EQ(status_precedence("Approved"), 0);
}

}  // namespace
}  // namespace zarno::interchange
