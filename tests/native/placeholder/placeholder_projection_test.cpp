/*
 * Tests the replacement of placeholders and inline tags in a segment by numbered tokens such as
 * {ZARNO_P1}, and the way back. The first tests cover the building blocks: the hash, the token
 * parser, the reader of metadata attributes and the choice of a namespace that the text does not
 * already use. The ProjectSegment tests then run the whole path, in which an earlier projection is
 * stripped and the text is projected afresh, with text, parts and tags having to agree.
 * IndexSegmentMarkup covers the stripping and checking step alone. Several tests pass in a
 * constant hash to force collisions.
 */
#include "placeholder/placeholder_projection.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "placeholder_fixture.hpp"
#include "projection_fixture.hpp"

namespace zarno::placeholder {
namespace {

using testing::auto_options;
using testing::C;
using testing::describe;
using testing::keys;
using testing::make_tag;
using testing::message_of;
using testing::options_for;
using testing::projection;
using testing::runtime_tag;
using testing::T;
using testing::with_inline_metadata;

// Pads to sixteen digits, so the buffer needs 17 bytes with the terminator. The cast matches the
// ll format on platforms where uint64_t is another type. Expected namespaces use upper case and
// expected tag keys lower case.
std::string hex16(std::uint64_t value, bool upper) {
    char buffer[17];
    std::snprintf(buffer, sizeof buffer, upper ? "%016llX" : "%016llx", static_cast<unsigned long long>(value));
    return buffer;
}

// Stands in for the real hash. With a constant result a text can contain the marker of its own
// hashed namespace, which would otherwise change the hash as soon as it was written in.
std::uint64_t zero_hash(std::string_view) { return 0; }

const std::string zero_base = "ZARNO_0000000000000000";

// The tests below compute expected namespaces and keys with fnv1a_64 itself, so they would still
// pass if its results changed. These fixed values are what catches that.
TEST(Fnv1a64, KnownVectors) {
    EXPECT_EQ(fnv1a_64(""), 0xCBF29CE484222325ULL);
    EXPECT_EQ(fnv1a_64("a"), 0xAF63DC4C8601EC8CULL);
    EXPECT_EQ(fnv1a_64("foobar"), 0x85944171F73967E8ULL);
}

// The number follows the last _P, so {ZARNO_P1_P2} has namespace ZARNO_P1 and sequence 2. A
// leading plus is accepted, but zero and a leading zero are not. The largest 64-bit value,
// 18446744073709551615, still parses, and one more is refused instead of wrapping round.
TEST(ParseProjectedToken, AcceptsAndRefuses) {
    struct Case {
        std::string token;
        std::string expected;  // "namespace sequence" or the message
    };
    const std::vector<Case> cases = {
        {"{ZARNO_P1}", "ZARNO 1"},
        {"{ZARNO_0123456789ABCDEF_2_P7}", "ZARNO_0123456789ABCDEF_2 7"},
        {"{ZARNO_P+5}", "ZARNO 5"},
        {"{ZARNO_P18446744073709551615}", "ZARNO 18446744073709551615"},
        {"{ZARNO_P1_P2}", "ZARNO_P1 2"},
        {"{ZARNO_P0}", "invalid projected placeholder token \"{ZARNO_P0}\""},
        {"{ZARNO_P01}", "invalid projected placeholder token \"{ZARNO_P01}\""},
        {"{ZARNO_P}", "invalid projected placeholder token \"{ZARNO_P}\""},
        {"{ZARNO_P1x}", "invalid projected placeholder token \"{ZARNO_P1x}\""},
        {"{ZARN_P1}", "invalid projected placeholder token \"{ZARN_P1}\""},
        {"ZARNO_P1", "invalid projected placeholder token \"ZARNO_P1\""},
        {"{ZARNO_P+}", "invalid projected placeholder token \"{ZARNO_P+}\""},
        {"{ZARNO_P+0}", "invalid projected placeholder token \"{ZARNO_P+0}\""},
        {"{ZARNO_P18446744073709551616}", "invalid projected placeholder token \"{ZARNO_P18446744073709551616}\""},
        {"{}", "invalid projected placeholder token \"{}\""},
        {"{", "invalid projected placeholder token \"{\""},
    };
    for (const Case& c : cases) {
        auto parsed = parse_projected_token(c.token);
        const std::string got = parsed ? std::string(parsed->token_namespace) + " " + std::to_string(parsed->sequence)
                                       : format_placeholder_error(parsed.error());
        EXPECT_EQ(got, c.expected) << c.token;
    }
}

// The sequence attribute is read more loosely than the number in a token: "+007" gives 7 and "0"
// gives 0, and the token text is taken without being parsed. Agreement between the two is checked
// later, when the segment is indexed.
TEST(ReadPlaceholderMetadata, WellFormedMissingAndMalformed) {
    using Attrs = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        Attrs attributes;
        std::string expected;  // "none", "kind sequence token" or the message
    };
    const std::string bad = "tag-map entry \"t\" already contains Zarno placeholder projection metadata";
    // A complete set from which the failing rows are built: full[0] is the kind, full[1] the
    // sequence and full[2] the token, so each row shows which one is repeated, replaced or left
    // out.
    const Attrs full = {{"zarno.placeholder.kind", "inline"}, {"zarno.placeholder.sequence", "1"},
                        {"zarno.placeholder.token", "{ZARNO_P1}"}};
    const std::vector<Case> cases = {
        {{}, "none"},
        {{{"class", "b"}, {"zarno.placeholder.other", "x"}, {"Zarno.placeholder.kind", "inline"}}, "none"},
        {full, "inline 1 {ZARNO_P1}"},
        {{{"zarno.placeholder.kind", "runtime"}, {"zarno.placeholder.syntax", "whatever"},
          {"zarno.placeholder.sequence", "+007"}, {"zarno.placeholder.token", "anything"}},
         "runtime 7 anything"},
        {{{"zarno.placeholder.kind", "inline"}, {"zarno.placeholder.sequence", "0"}, {"zarno.placeholder.token", "x"}},
         "inline 0 x"},
        {{{"zarno.placeholder.syntax", "c-printf"}}, bad},
        {{{"zarno.placeholder.kind", "Inline"}, full[1], full[2]}, bad},
        {{full[0], full[0], full[1], full[2]}, bad},
        {{full[0], full[1], full[1], full[2]}, bad},
        {{full[0], full[1], full[2], full[2]}, bad},
        {{full[0], {"zarno.placeholder.sequence", "+"}, full[2]}, bad},
        {{full[0], {"zarno.placeholder.sequence", ""}, full[2]}, bad},
        {{full[0], {"zarno.placeholder.sequence", "1 "}, full[2]}, bad},
        {{full[0], {"zarno.placeholder.sequence", "18446744073709551616"}, full[2]}, bad},
        {{full[0], full[1]}, bad},
    };
    for (const Case& c : cases) {
        ExtensionList list;
        // Appending must keep repeated names, as the rows that give the kind, sequence or token
        // twice depend on both copies reaching the reader.
        for (const auto& [k, v] : c.attributes) list.append(k, v);
        // There are three outcomes: an error for partial or malformed metadata, an empty optional
        // when no recognised attribute is present, and the metadata itself. A syntax attribute
        // alone counts as partial metadata, but an unknown name under the same prefix is ignored.
        auto read = read_placeholder_metadata("t", list);
        std::string got;
        if (!read) got = format_placeholder_error(read.error());
        else if (!*read) got = "none";
        else
            got = std::string((*read)->kind == PlaceholderKind::inline_ ? "inline " : "runtime ") +
                  std::to_string((*read)->sequence) + " " + (*read)->token;
        EXPECT_EQ(got, c.expected) << "case with " << list.size() << " attributes";
    }
}

TEST(ChooseTokenNamespace, PlainHashedAndSuffixed) {
    // A namespace is taken when the text contains an opening brace, the name and _P. Here X
    // follows the underscore, so the short name is still free.
    EXPECT_EQ(choose_token_namespace("Hello {ZARNO_X1}"), "ZARNO");
    const std::string colliding = "Keep {ZARNO_P1} as it is";
    // The hash covers the whole text, so the same text gets the same namespace on each run.
    EXPECT_EQ(choose_token_namespace(colliding), "ZARNO_" + hex16(fnv1a_64(colliding), true));

    // The hashed base collides too: the first free suffix wins.
    EXPECT_EQ(choose_token_namespace("{ZARNO_P1} {" + zero_base + "_P1}", zero_hash), zero_base + "_2");
    // Suffix 2 is taken, but _02_P and _3P are not the marker of suffix 3, which needs _3_P. The
    // search therefore stops at 3 and is not misled by near matches.
    EXPECT_EQ(choose_token_namespace("{ZARNO_P {" + zero_base + "_P {" + zero_base + "_2_P {" + zero_base +
                                         "_02_P {" + zero_base + "_3P",
                                     zero_hash),
              zero_base + "_3");
}

// A text holding the markers of "ZARNO", the hashed base and every suffix,
// then `tail`.
std::string every_candidate_taken(const std::string& tail) {
    // The markers are left unclosed on purpose: an opening brace, name and _P are enough to block
    // a candidate, with no number or closing brace.
    std::string text = "{ZARNO_P {" + zero_base + "_P";
    // Suffixes 2 to 1024 are the whole range tried before the last resort. Leaving one out would
    // make that suffix the answer and the callers would no longer reach the fallback.
    for (int suffix = 1024; suffix >= 2; --suffix) text += " {" + zero_base + "_" + std::to_string(suffix) + "_P";
    return text + tail;
}

// Once each suffix is taken, the byte length of the text is appended to the hashed base instead.
TEST(ChooseTokenNamespace, LastResortIsTheBaseAndTheLength) {
    const std::string text = every_candidate_taken(" %s");
    EXPECT_EQ(choose_token_namespace(text, zero_hash), zero_base + "_" + std::to_string(text.size()));
}

TEST(ProjectSegment, EmptyText) {
    auto result = project_text("", auto_options());
    ASSERT_TRUE(result) << message_of(result);
    EXPECT_EQ(*result, (ProjectionResult{"", {}, {}, "ZARNO"}));
}

// Shows the full shape of a tag created for a placeholder found in the text. The sequence in the
// metadata counts from 1 but order counts from 0, and position 6 is where %s began in "Hello %s".
// The original text is kept on the tag because the token cannot give it back.
TEST(ProjectSegment, RuntimePlaceholderTag) {
    auto result = project_text("Hello %s", options_for({"c-printf"}));
    ASSERT_TRUE(result) << message_of(result);
    EXPECT_EQ(result->text, "Hello {ZARNO_P1}");
    EXPECT_EQ(result->token_namespace, "ZARNO");
    EXPECT_EQ(describe(result->parts), "T'Hello ' C'zarno-ph-1'");
    ASSERT_EQ(result->tags.size(), 1u);
    const InlineTag& tag = result->tags[0];
    EXPECT_EQ(tag.key, "zarno-ph-1");
    EXPECT_EQ(tag.id, "zarno-ph-1");
    EXPECT_EQ(tag.type, TagKind::PlaceholderStandalone);
    // One joined string checks the order of the attributes together with their values.
    EXPECT_EQ(testing::attributes(tag),
              "zarno.placeholder.kind=runtime;zarno.placeholder.syntax=c-printf;zarno.placeholder.key=@0;"
              "zarno.placeholder.role=value;zarno.placeholder.value_type=string;zarno.placeholder.sequence=1;"
              "zarno.placeholder.token={ZARNO_P1}");
    EXPECT_EQ(tag.original_text, "%s");
    EXPECT_EQ(tag.position, 6);
    EXPECT_EQ(tag.order, 0);
    EXPECT_EQ(tag.attribute_data, "");
    EXPECT_FALSE(tag.pair_id);
    EXPECT_FALSE(tag.original_name);
}

// The code part b adds no bytes to the offsets and does not restart the count. The named
// placeholder uses up no keyless number, so the %s after {name} is @2 and not @3.
TEST(ProjectSegment, KeylessCountersAndPositionsRunAcrossTextParts) {
    // "é" takes two bytes: positions are byte offsets of the unprojected text.
    const std::vector<SegmentPart> parts = {T("é%s and "), C("b"), T("%d {name} %s")};
    const std::vector<InlineTag> tags = {make_tag("b", TagKind::BOpen)};
    auto result = project_segment("é%s and %d {name} %s", parts, tags,
                                  projection(options_for({"c-printf", "python-brace"}), true, false, false));
    ASSERT_TRUE(result) << message_of(result);
    EXPECT_EQ(result->text, "é{ZARNO_P1} and {ZARNO_P2} {ZARNO_P3} {ZARNO_P4}");
    EXPECT_EQ(describe(result->parts),
              "T'é' C'zarno-ph-1' T' and ' C'b' C'zarno-ph-2' T' ' C'zarno-ph-3' T' ' C'zarno-ph-4'");
    EXPECT_EQ(keys(result->tags), "b zarno-ph-1 zarno-ph-2 zarno-ph-3 zarno-ph-4");
    std::vector<std::string> seen;
    // Starts at 1 because the caller's own tag b comes first and new runtime tags are appended
    // after it.
    for (std::size_t i = 1; i < result->tags.size(); ++i) {
        const InlineTag& tag = result->tags[i];
        seen.push_back(*tag.attributes.find("zarno.placeholder.key") + "@" + std::to_string(tag.position) + "#" +
                       std::to_string(tag.order));
    }
    // Each entry reads key@position#order. With é filling bytes 0 and 1, the first %s is at 2, %d
    // at 9, {name} at 12 and the last %s at 19.
    EXPECT_EQ(seen, (std::vector<std::string>{"@0@2#0", "@1@9#1", "name@12#2", "@2@19#3"}));
    // Inline projection is off here, so the caller's tag must come back without metadata.
    EXPECT_TRUE(result->tags[0].attributes.empty());
}

// For inline tags the tokens go into the text alone. The parts stay as given, since their code
// references already mark the places, and the metadata is appended after a tag's own attributes,
// as href=x shows.
TEST(ProjectSegment, InlinePlaceholders) {
    const std::vector<SegmentPart> parts = {T("Click "), C("1"), T("here"), C("2")};
    const std::vector<InlineTag> tags = {make_tag("1", TagKind::AOpen, {{"href", "x"}}),
                                         make_tag("2", TagKind::AClose)};
    auto result = project_segment("Click here", parts, tags, projection(auto_options(), false, true, false));
    ASSERT_TRUE(result) << message_of(result);
    EXPECT_EQ(result->text, "Click {ZARNO_P1}here{ZARNO_P2}");
    EXPECT_EQ(result->parts, parts);
    ASSERT_EQ(keys(result->tags), "1 2");
    EXPECT_EQ(testing::attributes(result->tags[0]),
              "href=x;zarno.placeholder.kind=inline;zarno.placeholder.sequence=1;zarno.placeholder.token={ZARNO_P1}");
    EXPECT_EQ(testing::attributes(result->tags[1]),
              "zarno.placeholder.kind=inline;zarno.placeholder.sequence=2;zarno.placeholder.token={ZARNO_P2}");
    EXPECT_EQ(result->tags[0].type, TagKind::AOpen);
}

// Tokens are numbered in reading order whatever their kind: b gets 1, %s gets 2 and e gets 3. The
// runtime key takes that shared number, hence zarno-ph-2 although it is the first runtime
// placeholder.
TEST(ProjectSegment, RuntimeAndInlineShareOneCount) {
    const std::vector<SegmentPart> parts = {C("b"), T("%s"), C("e")};
    const std::vector<InlineTag> tags = {make_tag("b", TagKind::BOpen), make_tag("e", TagKind::BClose)};
    auto result = project_segment("%s", parts, tags, projection(options_for({"c-printf"}), true, true, false));
    ASSERT_TRUE(result) << message_of(result);
    EXPECT_EQ(result->text, "{ZARNO_P1}{ZARNO_P2}{ZARNO_P3}");
    EXPECT_EQ(describe(result->parts), "C'b' C'zarno-ph-2' C'e'");
    EXPECT_EQ(keys(result->tags), "b e zarno-ph-2");
}

// Projection has to be repeatable, so the second pass must first restore the unprojected text and
// then issue the same tokens. The text with a literal {ZARNO_P1} also shows that the namespace is
// hashed from the restored text, since hashing the projected one would give another name.
TEST(ProjectSegment, ProjectingAProjectionGivesItAgain) {
    const std::vector<std::string> texts = {"Hello %s and %d", "{ZARNO_P1} stays, %s goes", "none here", ""};
    for (const std::string& text : texts) {
        const ProjectionOptions options = projection(options_for({"c-printf"}), true, true, false);
        auto first = project_text(text, options.placeholder);
        ASSERT_TRUE(first) << message_of(first);
        auto second = project_segment(first->text, first->parts, first->tags, options);
        ASSERT_TRUE(second) << message_of(second);
        EXPECT_EQ(*second, *first) << text;
    }
}

// The literal {ZARNO_P1} belongs to the text and stays. The issued token uses the hashed
// namespace, so the two can be told apart on restoration, and numbering still begins at 1.
TEST(ProjectSegment, TextLikeATokenGetsAHashedNamespace) {
    const std::string text = "Keep {ZARNO_P1} and %s";
    auto result = project_text(text, options_for({"c-printf"}));
    ASSERT_TRUE(result) << message_of(result);
    const std::string ns = "ZARNO_" + hex16(fnv1a_64(text), true);
    EXPECT_EQ(result->token_namespace, ns);
    EXPECT_EQ(result->text, "Keep {ZARNO_P1} and {" + ns + "_P1}");
}

TEST(ProjectSegment, TagKeyCollisions) {
    const ProjectionOptions options = projection(options_for({"c-printf"}), true, false, false);
    // The fallback key is built from the hash of the segment text and the token number, and is
    // used only when the plain key is already taken by one of the caller's tags.
    const std::string hashed = "zarno-" + hex16(fnv1a_64("%s"), false) + "-ph-1";
    {
        const std::vector<InlineTag> tags = {make_tag("zarno-ph-1")};
        auto result = project_segment("%s", {C("zarno-ph-1"), T("%s")}, tags, options);
        ASSERT_TRUE(result) << message_of(result);
        EXPECT_EQ(describe(result->parts), "C'zarno-ph-1' C'" + hashed + "'");
        // The id must follow the replaced key, otherwise it would still equal the caller's
        // zarno-ph-1.
        EXPECT_EQ(result->tags[1].id, hashed);
    }
    {
        // With the plain key, the hashed key and its -2 form all taken, counting goes on to -3.
        const std::vector<InlineTag> tags = {make_tag("zarno-ph-1"), make_tag(hashed), make_tag(hashed + "-2")};
        auto result = project_segment("%s", {C("zarno-ph-1"), C(hashed), C(hashed + "-2"), T("%s")}, tags, options);
        ASSERT_TRUE(result) << message_of(result);
        EXPECT_EQ(keys(result->tags), "zarno-ph-1 " + hashed + " " + hashed + "-2 " + hashed + "-3");
    }
}

// Markup that does not add up is handed back untouched, with even the %s left alone, as long as no
// tag carries projection metadata. Placing tokens would need parts and text to agree, and without
// metadata there is no earlier projection to undo.
TEST(ProjectSegment, InconsistentMarkupWithoutMetadataStaysUnprojected) {
    const ProjectionOptions options = projection(options_for({"c-printf"}), true, true, false);
    struct Case {
        std::string text;
        std::vector<SegmentPart> parts;
        std::vector<InlineTag> tags;
    };
    const std::vector<Case> cases = {
        {"Hello %s", {T("Bye %s")}, {}},                                  // parts do not spell the text
        {"a%s", {T("a%s"), C("x")}, {}},                                  // reference without tag
        {"a%s", {T("a%s")}, {make_tag("x")}},                             // tag without reference
        {"a%s", {}, {make_tag("x")}},                                     // tags without parts
        {"a%s", {C("x"), C("x"), T("a%s")}, {make_tag("x")}},             // reference twice
        {"a%s", {C("x"), T("a%s")}, {make_tag("x"), make_tag("x")}},      // key twice
    };
    for (const Case& c : cases) {
        auto result = project_segment(c.text, c.parts, c.tags, options);
        ASSERT_TRUE(result) << message_of(result) << " " << c.text;
        EXPECT_EQ(*result, (ProjectionResult{c.text, c.tags, c.parts, "ZARNO"}));
    }
    // With metadata on a tag the same fault is an error.
    const std::vector<InlineTag> tags = {runtime_tag("zarno-ph-1", "1", "{ZARNO_P1}", "%s")};
    // Restoring the runtime tag gives "Hello %s" for the text but "Bye %s" for the parts. The
    // metadata shows that tokens were issued before, so returning the segment as it is would leave
    // them in the text.
    auto result = project_segment("Hello {ZARNO_P1}", {T("Bye "), C("zarno-ph-1")}, tags, options);
    EXPECT_EQ(message_of(result), "text parts do not reproduce the associated plain text");
}

TEST(ProjectSegment, Limits) {
    auto limited = options_for({"c-printf"});
    limited.max_occurrences = 1;
    EXPECT_EQ(message_of(project_text("%s %s", limited)), "placeholder occurrence limit 1 exceeded");
    // Inline tokens count against the same limit.
    const std::vector<InlineTag> tags = {make_tag("b")};
    // One runtime placeholder and one inline tag make two tokens, one more than the limit,
    // although detection alone finds a single occurrence.
    EXPECT_EQ(message_of(project_segment("%s", {T("%s"), C("b")}, tags, projection(limited, true, true, false))),
              "placeholder occurrence limit 1 exceeded");
    // The limit applies to the unprojected text.
    limited.max_input_bytes = 2;
    // The projected text is 10 bytes long but restores to the two bytes of %s, so it fits the
    // limit of 2. Measuring before stripping would refuse a segment that had passed on its first
    // projection.
    EXPECT_TRUE(project_segment("{ZARNO_P1}", {C("zarno-ph-1")}, {runtime_tag("zarno-ph-1", "1", "{ZARNO_P1}", "%s")},
                                projection(limited, true, false, false)));
    EXPECT_EQ(message_of(project_text("%s ", limited)), "placeholder input is 3 bytes; limit is 2");
}

// The number in the token and the sequence attribute must both equal the place in reading order.
// The token is compared first: {ZARNO_P2} with attribute 3 reports 2, while {ZARNO_P1} with
// attribute 2 gets past the token and fails on the attribute. "01" passes since attributes allow
// leading zeros.
TEST(ProjectSegment, SequenceErrors) {
    const ProjectionOptions options = projection(auto_options(), true, true, false);
    struct Case {
        std::string token;
        std::string sequence;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"{ZARNO_P1}", "2", "projected placeholder sequence expected 1, got 2"},
        {"{ZARNO_P2}", "2", "projected placeholder sequence expected 1, got 2"},
        {"{ZARNO_P2}", "3", "projected placeholder sequence expected 1, got 2"},
        {"{ZARNO_P1}", "01", "ok"},
    };
    for (const Case& c : cases) {
        const std::vector<InlineTag> tags = {with_inline_metadata(make_tag("1"), c.sequence, c.token)};
        auto result = project_segment(c.token, {C("1")}, tags, options);
        EXPECT_EQ(message_of(result), c.message) << c.token << " " << c.sequence;
        // The last row succeeds, so error() may be read only for a failed result.
        if (!result) {
            EXPECT_EQ(result.error().kind, PlaceholderErrorKind::unexpected_token_sequence);
        }
    }
}

TEST(IndexSegmentMarkup, StripsProjectionAndChecksEverything) {
    struct Case {
        std::string name;
        std::string text;
        std::vector<SegmentPart> parts;
        std::vector<InlineTag> tags;
        std::string expected;  // "text | parts | keys" or the message
    };
    // An inline tag and a runtime tag are undone differently. The inline token is dropped from the
    // text and its tag kept without metadata. The runtime token turns back into its original text,
    // its tag disappears and the text joins the run beside it, so ">" and "%s" become one part.
    const InlineTag a1 = with_inline_metadata(make_tag("a", TagKind::AOpen), "1", "{ZARNO_P1}");
    const InlineTag r2 = runtime_tag("r", "2", "{ZARNO_P2}", "%s");
    const std::vector<Case> cases = {
        {"bare text", "x", {}, {}, "x |  | "},
        {"inline and runtime", "<{ZARNO_P1}>{ZARNO_P2}", {T("<"), C("a"), T(">"), C("r")}, {a1, r2},
         "<>%s | T'<' C'a' T'>%s' | a"},
        {"key twice", "", {}, {make_tag("k"), make_tag("k")}, "duplicate tag-map key \"k\""},
        {"tags without parts", "", {}, {make_tag("k")}, "tag-map entry \"k\" has no code-part reference"},
        {"reference twice", "{ZARNO_P1}", {C("a"), C("a")}, {a1}, "duplicate code-part reference \"a\""},
        {"reference without tag", "x", {C("z")}, {a1}, "code-part reference \"z\" has no tag-map entry"},
        {"tag without reference", "{ZARNO_P1}", {C("a")}, {a1, make_tag("k")},
         "tag-map entry \"k\" has no code-part reference"},
        {"malformed metadata", "x", {C("k"), T("x")},
         {make_tag("k", TagKind::CustomStandalone, {{"zarno.placeholder.kind", "runtime"}})},
         "tag-map entry \"k\" already contains Zarno placeholder projection metadata"},
        {"token that does not parse", "{ZARNO_P01}", {C("a")},
         {with_inline_metadata(make_tag("a"), "1", "{ZARNO_P01}")},
         "invalid projected placeholder token \"{ZARNO_P01}\""},
        {"second namespace", "{ZARNO_P1}{ZARNO_X_P2}", {C("a"), C("b")},
         {a1, with_inline_metadata(make_tag("b"), "2", "{ZARNO_X_P2}")},
         "invalid projected placeholder token \"{ZARNO_X_P2}\""},
        {"runtime tag of another kind", "{ZARNO_P1}", {C("r")},
         {[] {
             // Starts from a valid runtime tag and changes the type alone, so the refusal can come
             // only from that.
             InlineTag tag = runtime_tag("r", "1", "{ZARNO_P1}", "%s");
             tag.type = TagKind::CustomStandalone;
             return tag;
         }()},
         "tag-map entry \"r\" already contains Zarno placeholder projection metadata"},
        {"runtime tag without original", "{ZARNO_P1}", {C("r")},
         {[] {
             InlineTag tag = runtime_tag("r", "1", "{ZARNO_P1}", "%s");
             // Without the original text there is nothing to put in place of the token, so this
             // must be an error and not an empty replacement.
             tag.original_text.reset();
             return tag;
         }()},
         "runtime placeholder \"r\" has no exact original text"},
        {"tokens out of order", "{ZARNO_P2}", {C("r")}, {r2}, "projected placeholder sequence expected 1, got 2"},
        {"parts short of the text", "<{ZARNO_P1}>", {T("<"), C("a")}, {a1},
         "text parts do not reproduce the associated plain text"},
        {"markup without metadata passes", "ab", {T("a"), C("k"), T(""), T("b")}, {make_tag("k")},
         "ab | T'a' C'k' T'b' | k"},
    };
    for (const Case& c : cases) {
        // The rows use empty text where a fault in keys or references is expected, as those are
        // reported before the text is compared with the parts. An empty text part, as in the last
        // row, is dropped from the result.
        auto result = index_segment_markup(c.text, c.parts, c.tags);
        const std::string got =
            result ? result->text + " | " + describe(result->parts) + " | " + keys(result->tags) : message_of(result);
        EXPECT_EQ(got, c.expected) << c.name;
        if (result) {
            // Metadata left on a surviving tag would make the next projection treat it as already
            // projected.
            for (const InlineTag& tag : result->tags) EXPECT_FALSE(has_placeholder_metadata(tag)) << c.name;
        }
    }
}

// Stripping happens even when neither kind of projection is enabled. The runtime tag goes, and its
// text is merged with "Hi " into a single run.
TEST(ProjectSegment, RuntimeOffKeepsRunsAndStripsOldProjection) {
    const std::vector<InlineTag> tags = {runtime_tag("zarno-ph-1", "1", "{ZARNO_P1}", "%s")};
    auto result = project_segment("Hi {ZARNO_P1}", {T("Hi "), C("zarno-ph-1")}, tags,
                                  projection(auto_options(), false, false, false));
    ASSERT_TRUE(result) << message_of(result);
    EXPECT_EQ(*result, (ProjectionResult{"Hi %s", {}, {T("Hi %s")}, "ZARNO"}));
}

// The last-resort namespace is untested: a token is never issued in it when
// the text already holds its marker, since restoration would misread the text.
TEST(ProjectSegment, LastResortNamespaceThatCollidesIsRefused) {
    const ProjectionOptions options = projection(options_for({"c-printf"}), true, true, false);
    // Work out the length first, so that the text can hold its own fallback marker.
    std::string tail = " %s";
    std::string text = every_candidate_taken(tail);
    // The marker has to name the length of a text that includes the marker, so the length is fed
    // back until it settles. It starts at 30646 bytes; a marker with five digits adds 32, giving
    // 30678, and the next round writes 30678 without changing the length. The last round is spare.
    for (int round = 0; round < 3; ++round) {
        const std::string marker = " {" + zero_base + "_" + std::to_string(text.size()) + "_P";
        text = every_candidate_taken(marker + tail);
    }
    // Confirms the set-up before the real check: if the length had not settled, the fallback name
    // would differ from the marker in the text and nothing would collide.
    ASSERT_EQ(choose_token_namespace(text, zero_hash), zero_base + "_" + std::to_string(text.size()));
    EXPECT_EQ(message_of(project_segment(text, {}, {}, options, zero_hash)),
              "could not allocate a collision-free placeholder token namespace");

    // The same namespace without a token to issue is no error.
    std::string plain = text.substr(0, text.size() - tail.size()) + " ..";
    ASSERT_EQ(plain.size(), text.size());
    auto quiet = project_segment(plain, {}, {}, options, zero_hash);
    ASSERT_TRUE(quiet) << message_of(quiet);
    EXPECT_EQ(quiet->text, plain);

    // A last resort whose marker is not in the text serves as any namespace.
    const std::string free_text = every_candidate_taken(tail);
    // Here the fallback name ends in 30646, which appears in no marker of the text, so %s gets its
    // token as usual.
    auto projected = project_segment(free_text, {}, {}, options, zero_hash);
    ASSERT_TRUE(projected) << message_of(projected);
    EXPECT_EQ(projected->token_namespace, zero_base + "_" + std::to_string(free_text.size()));
}

}  // namespace
}  // namespace zarno::placeholder
