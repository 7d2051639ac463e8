/*
 * Checks unit blocks in both directions: decode_unit_block turns the lines after a header into
 * UnitData, and writer::emit_unit_block turns UnitData back into canonical text. The helpers
 * connect the two through a reader over a string and an output into a string. One large table
 * fixes the message and position of each refusal. The remaining tests fix what the decoder keeps,
 * which defaults the writer leaves out, and that canonical text survives a round trip unchanged.
 * The unit's ID is not part of what is compared: the decoder starts below the header, and the
 * writer receives the ID as an argument.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/document_fixture.hpp"
#include "parser/line_lexer.hpp"
#include "parser/rich_unit.hpp"
#include "parser/unit_block.hpp"
#include "writer/unit_block_writer.hpp"

namespace zarno::parser {
namespace {

// Decodes the one unit block of `text`, whose first line is its header.
ParseResult<UnitData> decode_one(const std::string& text) {
    auto reader = testing::reader_over(text);
    auto header = next_document_line(reader);
    // Only records a failure; decoding goes on regardless, and the result is left for the caller
    // to judge.
    EXPECT_TRUE(header && header->has_value());
    return decode_unit_block(reader);
}

std::string error_of(const std::string& body) {
    auto unit = decode_one("unit \"u\" {\n" + body);
    return unit ? "" : unit.error().display_text();
}

std::string emitted(const UnitData& unit, std::string_view id = "u") {
    std::string bytes;
    auto out = testing::output_into(bytes);
    auto written = writer::emit_unit_block(id, unit, out);
    // The streamed message is evaluated only when the check fails, so error() is not called on a
    // success.
    EXPECT_TRUE(written) << written.error().message();
    // The output must be flushed before the string is returned, since bytes may still wait in its
    // buffer. The text begins with the empty line that the writer puts before a unit.
    EXPECT_TRUE(out.flush());
    return bytes;
}

// Reads the unit of a canonical text and writes it back.
std::string rewritten(const std::string& canonical) {
    auto unit = decode_one(canonical.substr(1));  // without the empty line
    EXPECT_TRUE(unit) << unit.error().display_text();
    // A failed decode has been recorded above; the empty string avoids dereferencing a missing
    // unit and makes the caller's comparison fail as well.
    return unit ? emitted(*unit) : "";
}

struct Case {
    const char* name;
    std::string body;  // the lines after `unit "u" {`, which is line 1
    std::string expected;
};

TEST(UnitBlocks, MalformedBlocksGiveTheirMessagesAtTheirPlace) {
    const std::string tag_k = "      id = \"1\"\n      type = b.open\n    }\n";
    // The rows also fix the order of the checks. Names come first, then repeats, then the form,
    // then the value: a second `source {` is a duplicate, not a wrong form. Parts differ, as there
    // the form and the value are checked before the name, so `label = 1` asks for a string. Most
    // errors stand at the start of the item; a missing field is reported at the closing brace, an
    // unclosed block at the line after the last one, and a bad integer at the number itself.
    // Locales compare by case, so "fr" and "FR" may stand side by side.
    const std::vector<Case> cases = {
        // Unit block.
        {"repeat before form", "  source = \"a\"\n  source {\n",
         "ZRN009 at line 3, column 3: duplicate field \"source\""},
        {"source as block", "  source {\n", "ZRN014 at line 2, column 3: source must be a property"},
        {"source integer", "  source = 1\n", "ZRN017 at line 2, column 3: source requires a quoted string"},
        {"target integer", "  target = 1\n", "ZRN017 at line 2, column 3: target requires a quoted string"},
        {"target twice", "  target = \"a\"\n  target = \"b\"\n",
         "ZRN009 at line 3, column 3: duplicate field \"target\""},
        {"target plain block", "  target {\n", "ZRN014 at line 2, column 3: target must be a named block"},
        {"target named property", "  target \"fr\" = \"x\"\n",
         "ZRN014 at line 2, column 3: target must be a named block"},
        {"target locale twice", "  target \"fr\" {\n  }\n  target \"FR\" {\n  }\n  target \"fr\" {\n",
         "ZRN009 at line 6, column 3: duplicate target locale \"fr\""},
        {"meta repeated as property", "  meta {\n  }\n  meta = 1\n",
         "ZRN009 at line 4, column 3: duplicate field \"meta\""},
        {"plural as property", "  plural = 1\n", "ZRN014 at line 2, column 3: plural must be a block"},
        {"tags as named block", "  tags \"x\" {\n", "ZRN014 at line 2, column 3: tags must be a block"},
        {"comment as named block", "  comment \"x\" {\n", "ZRN014 at line 2, column 3: comment must be a block"},
        {"context as property", "  next_context = \"x\"\n",
         "ZRN014 at line 2, column 3: next_context must be a block"},
        {"status string", "  status = \"new\"\n",
         "ZRN017 at line 2, column 3: status requires a enum identifier"},
        {"status capitalised", "  status = New\n", "ZRN013 at line 2, column 3: invalid status value \"New\""},
        {"status unknown name", "  status = done\n", "ZRN013 at line 2, column 3: invalid status value \"done\""},
        {"target-only name", "  text = \"x\"\n", "ZRN010 at line 2, column 3: unknown field or block \"text\" in unit"},
        {"unknown block", "  notes {\n", "ZRN010 at line 2, column 3: unknown field or block \"notes\" in unit"},
        {"extension key twice", "  extension \"k\" = \"1\"\n  extension \"k\" = \"2\"\n",
         "ZRN009 at line 3, column 3: duplicate map key \"k\""},
        {"no source", "  target \"fr\" {\n  }\n  meta {\n    usage_count = 1\n  }\n}\n",
         "ZRN008 at line 7, column 1: unit block is missing required field \"source\""},
        // Target block.
        {"unit-only name in target", "  target \"fr\" {\n    source = \"x\"\n",
         "ZRN010 at line 3, column 5: unknown field or block \"source\" in target"},
        {"context in target", "  target \"fr\" {\n    previous_context {\n",
         "ZRN010 at line 3, column 5: unknown field or block \"previous_context\" in target"},
        {"text twice", "  target \"fr\" {\n    text = \"a\"\n    text = \"b\"\n",
         "ZRN009 at line 4, column 5: duplicate field \"text\""},
        {"target status integer", "  target \"fr\" {\n    status = 3\n",
         "ZRN017 at line 3, column 5: status requires a enum identifier"},
        {"text as block", "  target \"fr\" {\n    text {\n", "ZRN014 at line 3, column 5: text must be a property"},
        // Meta.
        {"meta integer as string", "  meta {\n    usage_count = \"1\"\n",
         "ZRN017 at line 3, column 5: usage_count requires a decimal integer"},
        {"meta string as integer", "  meta {\n    last_used = 1\n",
         "ZRN017 at line 3, column 5: last_used requires a quoted string"},
        {"meta field as block", "  meta {\n    max_length {\n",
         "ZRN014 at line 3, column 5: max_length must be a property"},
        {"meta repeat", "  meta {\n    updated = \"a\"\n    updated {\n",
         "ZRN009 at line 4, column 5: duplicate field \"updated\""},
        {"meta unknown block", "  meta {\n    foo {\n", "ZRN010 at line 3, column 5: unknown field \"foo\" in meta"},
        {"meta unknown property", "  meta {\n    count = 1\n",
         "ZRN010 at line 3, column 5: unknown field \"count\" in meta"},
        {"meta integer range", "  meta {\n    min_length = 9223372036854775808\n",
         "ZRN012 at line 3, column 18: integer is outside the signed 64-bit range"},
        // Plural.
        {"plural without variant", "  plural {\n    count = 2\n  }\n",
         "ZRN008 at line 4, column 3: plural block is missing required field \"variant\""},
        {"category in capitals", "  plural {\n    category = Few\n",
         "ZRN013 at line 3, column 5: invalid category value \"Few\""},
        {"category quoted", "  plural {\n    category = \"few\"\n",
         "ZRN017 at line 3, column 5: category requires a enum identifier"},
        {"count quoted", "  plural {\n    count = \"2\"\n",
         "ZRN017 at line 3, column 5: count requires a decimal integer"},
        {"variant twice", "  plural {\n    variant = \"\"\n    variant = \"\"\n",
         "ZRN009 at line 4, column 5: duplicate field \"variant\""},
        {"plural unknown", "  plural {\n    other = 1\n",
         "ZRN010 at line 3, column 5: unknown field or block \"other\" in plural"},
        // Parts.
        {"parts unknown key", "  tags {\n    source_parts {\n      label = \"x\"\n",
         "ZRN010 at line 4, column 7: unknown field or block \"label\" in parts"},
        {"parts value first", "  tags {\n    source_parts {\n      label = 1\n",
         "ZRN017 at line 4, column 7: label requires a quoted string"},
        {"parts form first", "  tags {\n    target_parts {\n      label {\n",
         "ZRN014 at line 4, column 7: label must be a property"},
        {"parts code integer", "  tags {\n    source_parts {\n      code = 1\n",
         "ZRN017 at line 4, column 7: code requires a quoted string"},
        {"parts unclosed", "  tags {\n    source_parts {\n      text = \"a\"\n",
         "ZRN015 at line 5, column 1: unclosed parts block"},
        // Comment and origin.
        {"origin as property", "  comment {\n    origin = \"x\"\n",
         "ZRN014 at line 3, column 5: origin must be a block"},
        {"origin as named block", "  comment {\n    origin \"x\" {\n",
         "ZRN014 at line 3, column 5: origin must be a block"},
        {"origin twice", "  comment {\n    origin {\n    }\n    origin = 1\n",
         "ZRN009 at line 5, column 5: duplicate field \"origin\""},
        {"nested comment", "  comment {\n    comment {\n",
         "ZRN010 at line 3, column 5: unknown field or block \"comment\" in comment"},
        {"comment without context",
         "  comment {\n    timestamp = \"t\"\n    origin {\n      system = \"s\"\n    }\n    extension \"a\" = \"b\"\n  }\n",
         "ZRN008 at line 8, column 3: comment block is missing required field \"context\""},
        {"comment timestamp integer", "  comment {\n    timestamp = 1\n",
         "ZRN017 at line 3, column 5: timestamp requires a quoted string"},
        {"origin unknown", "  comment {\n    origin {\n      who = \"x\"\n",
         "ZRN010 at line 4, column 7: unknown field or block \"who\" in origin"},
        {"origin repeat", "  comment {\n    origin {\n      system = \"a\"\n      system = \"b\"\n",
         "ZRN009 at line 5, column 7: duplicate field \"system\""},
        {"comment extension twice", "  comment {\n    extension \"\" = \"1\"\n    extension \"\" = \"2\"\n",
         "ZRN009 at line 4, column 5: duplicate map key \"\""},
        {"comment unclosed", "  comment {\n    context = \"x\"\n",
         "ZRN015 at line 4, column 1: unclosed comment block"},
        // Contexts.
        {"context unknown", "  next_context {\n    unit = \"x\"\n",
         "ZRN010 at line 3, column 5: unknown field or block \"unit\" in context"},
        {"context value", "  previous_context {\n    source = 1\n",
         "ZRN017 at line 3, column 5: source requires a quoted string"},
        {"context repeat", "  previous_context {\n    unit_id = \"a\"\n    unit_id = \"b\"\n",
         "ZRN009 at line 4, column 5: duplicate field \"unit_id\""},
        {"context brace indentation", "  next_context {\n}\n",
         "ZRN004 at line 3, column 1: closing brace for context has the wrong indentation"},
        {"previous_context twice", "  previous_context {\n  }\n  previous_context {\n",
         "ZRN009 at line 4, column 3: duplicate field \"previous_context\""},
        // Unit tags container.
        {"tag in unit container", "  tags {\n    tag \"k\" {\n",
         "ZRN010 at line 3, column 5: unknown field or block \"tag\" in tags"},
        {"source_tag plain", "  tags {\n    source_tag {\n",
         "ZRN014 at line 3, column 5: source_tag must be a named block"},
        {"target_tag property", "  tags {\n    target_tag = 1\n",
         "ZRN014 at line 3, column 5: target_tag must be a named block"},
        {"source tag key twice", "  tags {\n    source_tag \"k\" {\n" + tag_k + "    source_tag \"k\" {\n",
         "ZRN009 at line 7, column 5: duplicate source tag key \"k\""},
        {"target tag key twice", "  tags {\n    target_tag \"k\" {\n" + tag_k + "    target_tag \"k\" {\n",
         "ZRN009 at line 7, column 5: duplicate target tag key \"k\""},
        {"source_parts twice", "  tags {\n    source_parts {\n    }\n    source_parts \"x\" {\n",
         "ZRN009 at line 5, column 5: duplicate field \"source_parts\""},
        {"target_parts named", "  tags {\n    target_parts \"x\" {\n",
         "ZRN014 at line 3, column 5: target_parts must be a block"},
        {"tags unclosed", "  tags {\n", "ZRN015 at line 3, column 1: unclosed tags block"},
        // Target tags container.
        {"source_tag in target container", "  target \"fr\" {\n    tags {\n      source_tag \"k\" {\n",
         "ZRN010 at line 4, column 7: unknown field or block \"source_tag\" in target tags"},
        {"source_parts in target container", "  target \"fr\" {\n    tags {\n      source_parts {\n",
         "ZRN010 at line 4, column 7: unknown field or block \"source_parts\" in target tags"},
        {"tag plain", "  target \"fr\" {\n    tags {\n      tag {\n",
         "ZRN014 at line 4, column 7: tag must be a named block"},
        {"tag key twice",
         "  target \"fr\" {\n    tags {\n      tag \"k\" {\n        id = \"\"\n        type = a.open\n      }\n"
         "      tag \"k\" {\n",
         "ZRN009 at line 8, column 7: duplicate tag key \"k\""},
        {"parts twice", "  target \"fr\" {\n    tags {\n      parts {\n      }\n      parts {\n",
         "ZRN009 at line 6, column 7: duplicate field \"parts\""},
        {"parts property", "  target \"fr\" {\n    tags {\n      parts = 1\n",
         "ZRN014 at line 4, column 7: parts must be a block"},
        {"target tags brace", "  target \"fr\" {\n    tags {\n  }\n",
         "ZRN004 at line 4, column 3: closing brace for target tags has the wrong indentation"},
        // Tag blocks.
        {"tag without id", "  tags {\n    source_tag \"k\" {\n      type = b.open\n    }\n",
         "ZRN008 at line 5, column 5: tag block is missing required field \"id\""},
        {"tag without either", "  tags {\n    target_tag \"k\" {\n    }\n",
         "ZRN008 at line 4, column 5: tag block is missing required field \"id\""},
        {"tag without type", "  tags {\n    source_tag \"k\" {\n      id = \"1\"\n    }\n",
         "ZRN008 at line 5, column 5: tag block is missing required field \"type\""},
        {"tag type case", "  tags {\n    source_tag \"k\" {\n      type = B.open\n",
         "ZRN013 at line 4, column 7: invalid type value \"B.open\""},
        {"tag type quoted", "  tags {\n    source_tag \"k\" {\n      type = \"b.open\"\n",
         "ZRN017 at line 4, column 7: type requires a enum identifier"},
        {"tag position quoted", "  tags {\n    source_tag \"k\" {\n      position = \"1\"\n",
         "ZRN017 at line 4, column 7: position requires a decimal integer"},
        {"tag attribute_data integer", "  tags {\n    source_tag \"k\" {\n      attribute_data = 0\n",
         "ZRN017 at line 4, column 7: attribute_data requires a quoted string"},
        {"tag order twice", "  tags {\n    source_tag \"k\" {\n      order = 0\n      order = 0\n",
         "ZRN009 at line 5, column 7: duplicate field \"order\""},
        {"tag pair_id as block", "  tags {\n    source_tag \"k\" {\n      pair_id {\n",
         "ZRN014 at line 4, column 7: pair_id must be a property"},
        {"tag extension line", "  tags {\n    source_tag \"k\" {\n      extension \"a\" = \"b\"\n",
         "ZRN010 at line 4, column 7: unknown field or block \"extension\" in tag"},
        {"tag attribute twice",
         "  tags {\n    source_tag \"k\" {\n      attribute \"a\" = \"1\"\n      attribute \"a\" = 2\n",
         "ZRN009 at line 5, column 7: duplicate map key \"a\""},
        {"tag unclosed", "  tags {\n    source_tag \"k\" {\n      id = \"1\"\n",
         "ZRN015 at line 5, column 1: unclosed tag block"},
        {"unit unclosed", "  source = \"\"\n", "ZRN015 at line 3, column 1: unclosed unit block"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Does not stop at a mismatch, so one run shows every row that differs.
        EXPECT_EQ(error_of(c.body), c.expected);
    }
}

TEST(UnitBlocks, DefaultsAndFieldsInAnyOrder) {
    auto minimal = decode_one("unit \"u\" {\n  source = \"\"\n}\n");
    ASSERT_TRUE(minimal);
    // An empty source and nothing else is exactly a default-built unit. The line itself is still
    // required when reading, which is why the writer puts out `source` even when it is empty.
    EXPECT_EQ(*minimal, UnitData{});
    EXPECT_EQ(emitted(*minimal), "\nunit \"u\" {\n  source = \"\"\n}\n");

    // Reverse canonical order, explicit defaults, an empty meta block.
    auto reversed = decode_one(
        "unit \"u\" {\n"
        "  extension \"b\" = \"2\"\n"
        "  next_context {\n"
        "  }\n"
        "  comment {\n"
        "    extension \"x\" = \"\"\n"
        "    context_key = \"ck\"\n"
        "    origin {\n"
        "    }\n"
        "    context = \"c\"\n"
        "  }\n"
        "  status = unknown\n"
        "  meta {\n"
        "  }\n"
        "  tags {\n"
        "    target_parts {\n"
        "      text = \"t\"\n"
        "    }\n"
        "    source_parts {\n"
        "    }\n"
        "    target_tag \"k\" {\n"
        "      position = 0\n"
        "      order = 0\n"
        "      attribute_data = \"\"\n"
        "      type = br.standalone\n"
        "      id = \"\"\n"
        "    }\n"
        "    source_tag \"k\" {\n"
        "      type = wbr.standalone\n"
        "      id = \"1\"\n"
        "    }\n"
        "  }\n"
        "  plural {\n"
        "    category = few\n"
        "    variant = \"v\"\n"
        "  }\n"
        "  target \"fr\" {\n"
        "    extension \"b\" = \"target's own\"\n"
        "    status = unknown\n"
        "    text = \"\"\n"
        "  }\n"
        "  target = \"own\"\n"
        "  target \"de\" {\n"
        "  }\n"
        "  source = \"s\"\n"
        "}\n");
    // A failed decode must end the test here, because the lines below dereference the unit.
    ASSERT_TRUE(reversed) << reversed.error().display_text();
    EXPECT_EQ(reversed->source, "s");
    // The unit's own `target` property and the named target blocks are stored apart, so both can
    // occur in one unit, and in either order.
    EXPECT_EQ(reversed->target, std::optional<std::string>("own"));
    ASSERT_EQ(reversed->targets.size(), 2u);
    // Targets keep the order of the document: "fr" comes before "de" here and again in the output
    // below.
    EXPECT_EQ(reversed->targets[0].locale, "fr");
    // A written empty text is a value, while a target without a `text` line has none. The output
    // keeps the difference: "fr" gets its `text = ""` line back and "de" stays an empty block.
    EXPECT_EQ(reversed->targets[0].text, std::optional<std::string>(""));
    EXPECT_EQ(reversed->targets[1].text, std::nullopt);
    // `status = unknown` reads as the default, so nothing of it remains in the output, neither in
    // the unit nor in its target.
    EXPECT_EQ(reversed->status, UnitStatus::Unknown);
    // An empty meta block leaves no trace in the unit, and the writer drops it. The same holds for
    // the empty `source_parts`.
    EXPECT_TRUE(is_default_meta(reversed->meta));
    ASSERT_TRUE(reversed->plural);
    EXPECT_EQ(reversed->plural->category, PluralCategoryCode::Few);
    // A plural without a `count` line has no count, which is not the same as a count of zero.
    EXPECT_EQ(reversed->plural->count, std::nullopt);
    ASSERT_TRUE(reversed->tags);
    // Position, order and attribute_data were written out with their default values. They cannot
    // be told from absent ones after reading, so the canonical tag block below holds only its id
    // and type.
    EXPECT_EQ(reversed->tags->target_tag_map[0].position, 0);
    // The source tag uses the key "k" as well. Source and target tags have separate sets of keys,
    // so a key has to be unique only within its own set.
    EXPECT_EQ(reversed->tags->target_tag_map[0].key, "k");
    EXPECT_TRUE(reversed->tags->source_parts.empty());
    ASSERT_TRUE(reversed->next_context);
    // Unlike meta, an empty context is stored as present and written back as an empty block. The
    // empty `origin` inside the comment behaves the same way.
    EXPECT_EQ(*reversed->next_context, UnitContext{});
    // Whatever the order of the input, the writer uses one fixed order of fields: source, own
    // target, named targets, plural, tags, comment, next context and extensions. The tag keeps its
    // `id = ""` because a tag requires that field. The extension "b" appears twice with different
    // values, since a target and its unit keep separate maps.
    EXPECT_EQ(emitted(*reversed),
              "\n"
              "unit \"u\" {\n"
              "  source = \"s\"\n"
              "  target = \"own\"\n"
              "  target \"fr\" {\n"
              "    text = \"\"\n"
              "    extension \"b\" = \"target's own\"\n"
              "  }\n"
              "  target \"de\" {\n"
              "  }\n"
              "  plural {\n"
              "    variant = \"v\"\n"
              "    category = few\n"
              "  }\n"
              "  tags {\n"
              "    source_tag \"k\" {\n"
              "      id = \"1\"\n"
              "      type = wbr.standalone\n"
              "    }\n"
              "    target_tag \"k\" {\n"
              "      id = \"\"\n"
              "      type = br.standalone\n"
              "    }\n"
              "    target_parts {\n"
              "      text = \"t\"\n"
              "    }\n"
              "  }\n"
              "  comment {\n"
              "    context = \"c\"\n"
              "    origin {\n"
              "    }\n"
              "    context_key = \"ck\"\n"
              "    extension \"x\" = \"\"\n"
              "  }\n"
              "  next_context {\n"
              "  }\n"
              "  extension \"b\" = \"2\"\n"
              "}\n");
}

// Parts form a sequence and not a set of fields, so the check for repeated names that guards the
// other blocks must not apply to `text` and `code` here.
TEST(UnitBlocks, PartsKeepOrderRepeatsAndUnknownCodes) {
    // The code "nowhere" names no tag of this unit. The decoder accepts it as it stands, so
    // whoever uses the parts must be ready for a code without a matching tag.
    auto unit = decode_one(
        "unit \"u\" {\n  source = \"\"\n  tags {\n    source_parts {\n"
        "      text = \"a\"\n      text = \"a\"\n      code = \"nowhere\"\n      text = \"\"\n    }\n  }\n}\n");
    ASSERT_TRUE(unit) << unit.error().display_text();
    // Four parts are expected: the repeated "a" is not merged, and the empty text at the end is
    // not dropped.
    const std::vector<SegmentPart> expected = {SegmentPart::text("a"), SegmentPart::text("a"),
                                               SegmentPart::code("nowhere"), SegmentPart::text("")};
    EXPECT_EQ(unit->tags->source_parts, expected);
}

TEST(UnitBlocks, EmptyContainersAndAbsentOnesStayDistinct) {
    UnitData unit;
    // Sets the optional to an empty container, which differs from leaving it unset. The writer has
    // to show that difference, or reading the text back would give another unit.
    unit.tags = UnitTags{};
    unit.targets.push_back(TargetEntry{});
    unit.targets[0].locale = "fr";
    // Only the first target gets an empty tag set, so the output has to show one target with an
    // empty `tags` block and one without it.
    unit.targets[0].tags = TargetTagSet{};
    unit.targets.push_back(TargetEntry{});  // locale "", no tags
    const std::string text = emitted(unit);
    // The first target holds an empty `tags` block and the second one, with the empty locale,
    // holds nothing. The named targets come before the unit's own tags.
    EXPECT_EQ(text,
              "\nunit \"u\" {\n  source = \"\"\n  target \"fr\" {\n    tags {\n    }\n  }\n"
              "  target \"\" {\n  }\n  tags {\n  }\n}\n");
    auto back = decode_one(text.substr(1));
    ASSERT_TRUE(back);
    // Compares whole units, so a container that turned from empty to absent, or the other way
    // round, makes the test fail even if its text looks harmless.
    EXPECT_EQ(*back, unit);
}

// The checks of single fields come before the round trip because equal bytes alone would not show
// that the decoder understood them: two mistakes that cancel each other in reader and writer would
// go unnoticed.
TEST(UnitBlocks, RichCanonicalUnitIsReadAndWrittenBackByteIdentical) {
    auto unit = decode_one(testing::kRichUnit.substr(1));
    ASSERT_TRUE(unit) << unit.error().display_text();
    // The decoded text holds real quotes, a line feed and a backslash. In the document they are
    // written as escapes, since a string ends with its line and an unescaped quote would close it.
    EXPECT_EQ(unit->source, "Hello \"world\"\n\\");
    EXPECT_EQ(unit->targets.size(), 3u);
    // A zero in an optional integer is a present value. The writer must test whether the value is
    // there and not whether it is nonzero, or this line would vanish from the output.
    EXPECT_EQ(unit->targets[0].meta.usage_count, std::optional<std::int64_t>(0));
    EXPECT_EQ(unit->targets[0].plural->count, std::optional<std::int64_t>(0));
    // The lowest 64-bit value must pass through both directions, including the writer's conversion
    // to decimal digits, where negating it would overflow.
    EXPECT_EQ(unit->tags->source_tag_map[0].position, INT64_MIN);
    // Present but empty, as opposed to a tag without a `pair_id` line.
    EXPECT_EQ(unit->tags->target_tag_map[0].pair_id, std::optional<std::string>(""));
    // A control character such as \x01 is refused when it stands raw in a string, so the writer
    // has to escape it for the text to be readable again.
    EXPECT_EQ(unit->comments[0].context, "first\nline\x01");
    EXPECT_EQ(unit->comments[0].origin->project, std::optional<std::string>(""));
    std::string bytes;
    auto out = testing::output_into(bytes);
    // The ID is given by hand because the decoded unit does not supply it. It contains a quote and
    // a line feed, so the header needs escapes as well.
    ASSERT_TRUE(writer::emit_unit_block("u\"1\n", *unit, out));
    ASSERT_TRUE(out.flush());
    // The comparison includes the leading empty line, which was cut off only for reading.
    EXPECT_EQ(bytes, testing::kRichUnit);
}

TEST(UnitBlocks, AnOverlongLineIsRefusedWholeAndEndsTheBlock) {
    UnitData unit;
    unit.source = "short";
    unit.comments.push_back(UnitComment{});
    // The text alone is as long as a whole line may be, so the field name, indentation and quotes
    // around it push the line over the limit.
    unit.comments[0].context = std::string(kDocumentLineLimit, 'x');
    std::string bytes;
    auto out = testing::output_into(bytes);
    auto written = writer::emit_unit_block("u", unit, out);
    // Refusing the line while writing keeps the writer from producing a document that the reader
    // would reject for its length.
    ASSERT_FALSE(written);
    // "    context = " + quotes: 4 + 7 + 3 + 2 more than the text.
    EXPECT_EQ(written.error().message(), "canonical line is 1048592 bytes; maximum is 1048576 bytes");
    ASSERT_TRUE(out.flush());
    // The lines before the refused one remain in the output, and the comment block stays open.
    // Nothing of the long line itself is written, not even its indentation. A caller that gets
    // this error must therefore discard the output, as it is not a complete document.
    EXPECT_EQ(bytes, "\nunit \"u\" {\n  source = \"short\"\n  comment {\n");

    // One byte less of text fits exactly.
    unit.comments[0].context.resize(kDocumentLineLimit - 16);
    // The line is now 1048560 + 16 = 1048576 bytes, exactly the limit. Writing it and reading it
    // back both succeed, which shows that the two sides count the same bytes and agree that the
    // limit itself is allowed.
    EXPECT_EQ(rewritten(emitted(unit)), emitted(unit));
}

}  // namespace
}  // namespace zarno::parser
