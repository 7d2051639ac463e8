/*
 * Checks the way back from projected units, where placeholders and inline tags have been replaced
 * in the text by numbered tokens such as {ZARNO_P1}. resolve_unit_placeholders puts the original
 * placeholder text and tags back, while literalize_unit_placeholders keeps the tokens as ordinary
 * text and drops the tags that describe them. The unit builders at the top supply small projected
 * units, on which single rules are tested: token checks against the source, pair order, and what
 * stays untouched. The round-trip tests then project whole units, fixed and random, resolve them
 * and compare with the start.
 */
#include "placeholder/placeholder_restoration.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "placeholder/placeholder_projection.hpp"
#include "placeholder/unit_projection.hpp"
#include "placeholder_fixture.hpp"
#include "projection_fixture.hpp"

namespace zarno::placeholder {
namespace {

using testing::C;
using testing::describe;
using testing::keys;
using testing::make_tag;
using testing::message_of;
using testing::options_for;
using testing::paired_tag;
using testing::projection;
using testing::runtime_tag;
using testing::T;
using testing::with_inline_metadata;

// Status and an extension are filled in with fixed values so that tests can tell whether restoring
// leaves them alone. Without the tags argument the entry has no tag set at all, which is different
// from an empty one.
TargetEntry target_entry(std::string locale, std::optional<std::string> text,
                         std::optional<TargetTagSet> tags = std::nullopt) {
    TargetEntry entry;
    entry.locale = std::move(locale);
    entry.text = std::move(text);
    entry.tags = std::move(tags);
    entry.status = UnitStatus::Translated;
    entry.extensions.append("note", "kept");
    return entry;
}

// Source 'Hello {ZARNO_P1}' projected from 'Hello %s'.
UnitData hello_unit() {
    // The token stands in two places that must agree: in the plain text, and in the metadata of
    // the tag that the code part refers to by key. "Hello " plus the tag's token has to give the
    // source text again.
    UnitData unit;
    unit.source = "Hello {ZARNO_P1}";
    // The members of UnitTags go source tags, target tags, source parts, target parts. The two
    // target lists are empty here because the unit has no target of its own.
    unit.tags = UnitTags{{runtime_tag("zarno-ph-1", "1", "{ZARNO_P1}", "%s")}, {}, {T("Hello "), C("zarno-ph-1")}, {}};
    unit.status = UnitStatus::Reviewed;
    unit.extensions.append("flags", "c-format");
    return unit;
}

// Source 'Click {ZARNO_P1}here{ZARNO_P2}' with a paired a.open / a.close.
UnitData paired_unit() {
    // Both tags carry the pair id "p", which is what lets the order check match the closing token
    // with its opening one. Unlike the runtime tag above, they stand for markup and put no text
    // back when resolved.
    UnitData unit;
    unit.source = "Click {ZARNO_P1}here{ZARNO_P2}";
    unit.tags = UnitTags{{with_inline_metadata(paired_tag("1", TagKind::AOpen, "p"), "1", "{ZARNO_P1}"),
                          with_inline_metadata(paired_tag("2", TagKind::AClose, "p"), "2", "{ZARNO_P2}")},
                         {},
                         {T("Click "), C("1"), T("here"), C("2")},
                         {}};
    return unit;
}

// Writes text, parts and tag keys into one string. A set with no tags ends in " | " with nothing
// after it, whereas a missing set reads "no set", so the two cannot be confused in an expectation.
std::string describe_target(const TargetEntry& entry) {
    std::string out = entry.text.value_or("<no text>");
    if (entry.tags) out += " | " + describe(entry.tags->parts) + " | " + keys(entry.tags->tag_map);
    else out += " | no set";
    return out;
}

// The target has tokens but no tag set, so its tokens are looked up in the source's tags.
TEST(ResolveUnitPlaceholders, RuntimeTokenInSourceAndBareTarget) {
    UnitData unit = hello_unit();
    unit.targets.push_back(target_entry("fr", "Bonjour {ZARNO_P1}"));
    // The unit is passed without a move, since it is compared with the result further down.
    auto resolved = resolve_unit_placeholders(unit);
    ASSERT_TRUE(resolved) << message_of(resolved);
    EXPECT_EQ(resolved->source, "Hello %s");
    ASSERT_TRUE(resolved->tags);
    // The restored %s joins the text before it, so one text part is left where there were a text
    // and a code part, and the runtime tag disappears from the list.
    EXPECT_EQ(describe(resolved->tags->source_parts), "T'Hello %s'");
    EXPECT_TRUE(resolved->tags->source_tag_map.empty());
    EXPECT_EQ(describe_target(resolved->targets[0]), "Bonjour %s | T'Bonjour %s' | ");
    // Only texts, tag lists and parts change.
    EXPECT_EQ(resolved->status, UnitStatus::Reviewed);
    EXPECT_EQ(resolved->extensions, unit.extensions);
    EXPECT_EQ(resolved->targets[0].extensions, unit.targets[0].extensions);
    EXPECT_EQ(resolved->targets[0].status, UnitStatus::Translated);
}

// A target without tag set is accepted only if its tokens agree with the source's: each known,
// none repeated, none left out. The messages name the first token that breaks a rule.
TEST(ResolveUnitPlaceholders, TargetTokensAreCheckedAgainstTheSource) {
    struct Case {
        UnitData unit;
        std::string target;
        std::string expected;  // the restored target or the message
    };
    // With a second token in the source, a target can leave one out or change their order. The
    // text, the tag list and the parts must be extended together or the source itself would be
    // refused.
    UnitData two = hello_unit();
    two.source = "Hello {ZARNO_P1} {ZARNO_P2}";
    two.tags->source_tag_map.push_back(runtime_tag("zarno-ph-2", "2", "{ZARNO_P2}", "%d"));
    two.tags->source_parts = {T("Hello "), C("zarno-ph-1"), T(" "), C("zarno-ph-2")};
    // A target with no token at all passes unchanged and without a set, although the source has
    // one. Leaving a token out is only an error once the target holds another, as in "Hallo
    // {ZARNO_P2}". "{ZARNO_P01}" is refused for its leading zero, while "{ZARNO_Q1}" does not
    // begin like a token and is plain text.
    const std::vector<Case> cases = {
        {hello_unit(), "Bonjour", "Bonjour | no set"},
        {hello_unit(), "Bonjour {ZARNO_P1} {ZARNO_P1}",
         "translated target repeats projected placeholder token \"{ZARNO_P1}\""},
        {hello_unit(), "Bonjour {ZARNO_P2}",
         "translated target contains unknown projected placeholder token \"{ZARNO_P2}\""},
        {hello_unit(), "Bonjour {ZARNO_P01}", "invalid projected placeholder token \"{ZARNO_P01}\""},
        {hello_unit(), "{ZARNO_Q1} {ZARNO_P1}", "{ZARNO_Q1} %s | T'{ZARNO_Q1} %s' | "},
        {two, "Hallo {ZARNO_P2}", "translated target is missing projected placeholder token \"{ZARNO_P1}\""},
        {two, "{ZARNO_P2} then {ZARNO_P1}.", "%d then %s. | T'%d then %s.' | "},
    };
    for (const Case& c : cases) {
        UnitData unit = c.unit;
        unit.targets.push_back(target_entry("de", c.target));
        auto resolved = resolve_unit_placeholders(std::move(unit));
        // One expected string serves both outcomes: the description of the restored target, or the
        // message if resolving failed.
        EXPECT_EQ(resolved ? describe_target(resolved->targets[0]) : message_of(resolved), c.expected) << c.target;
    }
}

// A token start with no closing brace is quoted back from the marker on, and the quote has to be
// bounded because the rest of the text may be long.
TEST(ResolveUnitPlaceholders, UnclosedTokenShowsAtMost128Characters) {
    struct Case {
        std::string rest;      // after "Bonjour "
        std::string excerpt;   // what the message quotes
    };
    // Each "é" takes two bytes in UTF-8, so a limit counted in bytes gives a different excerpt
    // from one counted in characters. After the 9 bytes of the marker, 119 more bytes would be 59
    // letters and half of another, a broken sequence.
    const std::string e200 = [] {
        std::string s;
        for (int i = 0; i < 200; ++i) s += "é";
        return s;
    }();
    const std::string marker = "{ZARNO_P1";
    std::string e119;  // 128 characters minus the marker's 9
    for (int i = 0; i < 119; ++i) e119 += "é";
    // The second row is shorter than the limit and is quoted in full. The last two are cut after 9
    // + 119 characters, with the same result for two-byte and one-byte letters.
    const std::vector<Case> cases = {
        {marker, marker},
        {marker + " and more", marker + " and more"},
        {marker + e200, marker + e119},
        {marker + std::string(300, 'x'), marker + std::string(119, 'x')},
    };
    for (const Case& c : cases) {
        UnitData unit = hello_unit();
        unit.targets.push_back(target_entry("fr", "Bonjour " + c.rest));
        auto resolved = resolve_unit_placeholders(std::move(unit));
        // The length of the text is printed in place of the text, which can run to several hundred
        // bytes.
        EXPECT_EQ(message_of(resolved), "invalid projected placeholder token \"" + c.excerpt + "\"") << c.rest.size();
    }
}

// Inline tokens must also open before they close. In the first row the closing token arrives while
// nothing is open; in the last row the order so far is right, so the absent closing token is
// reported as missing instead.
TEST(ResolveUnitPlaceholders, InlineTokenOrder) {
    struct Case {
        std::string target;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"{ZARNO_P2}x{ZARNO_P1}", "translated target places projected inline token \"{ZARNO_P2}\" in an invalid order"},
        {"{ZARNO_P1}x{ZARNO_P2}", "x | C'1' T'x' C'2' | 1 2"},
        {"{ZARNO_P1}x", "translated target is missing projected placeholder token \"{ZARNO_P2}\""},
    };
    for (const Case& c : cases) {
        UnitData unit = paired_unit();
        unit.targets.push_back(target_entry("fr", c.target));
        auto resolved = resolve_unit_placeholders(std::move(unit));
        EXPECT_EQ(resolved ? describe_target(resolved->targets[0]) : message_of(resolved), c.expected) << c.target;
        if (resolved) {
            // The target's tags are the source's, without metadata.
            EXPECT_EQ(resolved->targets[0].tags->tag_map, resolved->tags->source_tag_map);
            // Removing the projection metadata must not take the tag's original markup with it.
            EXPECT_EQ(resolved->targets[0].tags->tag_map[0].original_text, "<b>");
        }
    }
}

TEST(ResolveUnitPlaceholders, OpenTokensLeftOpenAndForeignPairs) {
    // Two opening tokens with their closings swapped: the closing one meets
    // the other pair; an opening one never closed names the last opened.
    UnitData unit;
    // The pairs are nested, with "p" outside and "q" inside. Checking them works like a stack:
    // each closing token must belong to the pair opened last.
    unit.source = "{ZARNO_P1}{ZARNO_P2}a{ZARNO_P3}{ZARNO_P4}";
    unit.tags = UnitTags{{with_inline_metadata(paired_tag("1", TagKind::BOpen, "p"), "1", "{ZARNO_P1}"),
                          with_inline_metadata(paired_tag("2", TagKind::IOpen, "q"), "2", "{ZARNO_P2}"),
                          with_inline_metadata(paired_tag("3", TagKind::IClose, "q"), "3", "{ZARNO_P3}"),
                          with_inline_metadata(paired_tag("4", TagKind::BClose, "p"), "4", "{ZARNO_P4}")},
                         {},
                         {C("1"), C("2"), T("a"), C("3"), C("4")},
                         {}};
    struct Case {
        std::string target;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"{ZARNO_P1}{ZARNO_P2}b{ZARNO_P4}{ZARNO_P3}",
         "translated target places projected inline token \"{ZARNO_P4}\" in an invalid order"},
        {"{ZARNO_P1}{ZARNO_P2}b{ZARNO_P3}{ZARNO_P4}", "b | C'1' C'2' T'b' C'3' C'4' | 1 2 3 4"},
    };
    for (const Case& c : cases) {
        UnitData copy = unit;
        // This time the translation is the unit's own target and not a per-locale entry. The same
        // order rule applies, and the result is found in the unit's target lists.
        copy.target = c.target;
        auto resolved = resolve_unit_placeholders(std::move(copy));
        EXPECT_EQ(resolved ? *resolved->target + " | " + describe(resolved->tags->target_parts) + " | " +
                                 keys(resolved->tags->target_tag_map)
                           : message_of(resolved),
                  c.expected)
            << c.target;
    }
    // A closing token of a tag without pair_id takes no part in the check.
    UnitData lone = unit;
    // Taking the pair id from the outer two tags leaves only tokens 2 and 3 under the order check.
    lone.tags->source_tag_map[3].pair_id.reset();
    lone.tags->source_tag_map[0].pair_id.reset();
    // Token 4 closes before token 1 opens, yet this passes: neither has a pair id any more, and 2
    // still comes before 3.
    lone.target = "{ZARNO_P4}{ZARNO_P2}{ZARNO_P3}{ZARNO_P1}";
    EXPECT_TRUE(resolve_unit_placeholders(lone));
    // Token 3 is left out, so "q" is opened and never closed. The missing token is what gets
    // reported, not the order.
    lone.target = "{ZARNO_P4}{ZARNO_P2}{ZARNO_P1}";
    EXPECT_EQ(message_of(resolve_unit_placeholders(lone)),
              "translated target is missing projected placeholder token \"{ZARNO_P3}\"");
    // The same order was refused above while "p" was still a pair. Now token 4 no longer counts
    // between 2 and 3.
    lone.target = "{ZARNO_P1}{ZARNO_P2}{ZARNO_P4}{ZARNO_P3}b";
    EXPECT_TRUE(resolve_unit_placeholders(lone));
    // Having no pair id frees a token from the order check alone. The target must still contain
    // the whole set.
    lone.target = "{ZARNO_P1}{ZARNO_P2}{ZARNO_P4}";
    EXPECT_EQ(message_of(resolve_unit_placeholders(lone)),
              "translated target is missing projected placeholder token \"{ZARNO_P3}\"");
    // Starts again from the unit with both pairs and turns token 3 into an opening tag of a third
    // pair, so that p, q and r are all open when token 4 arrives.
    UnitData never_closed = unit;
    never_closed.tags->source_tag_map[2].type = TagKind::IOpen;
    never_closed.tags->source_tag_map[2].pair_id = "r";
    never_closed.target = "{ZARNO_P1}{ZARNO_P2}{ZARNO_P3}{ZARNO_P4}";
    // The b.close meets the open i of "r" on top of the stack.
    EXPECT_EQ(message_of(resolve_unit_placeholders(never_closed)),
              "translated target places projected inline token \"{ZARNO_P4}\" in an invalid order");
    // Now all four tokens open and none closes. Nothing is missing and no closing token clashes,
    // so the error can only come from the end of the text, where the last opened token is named.
    never_closed.tags->source_tag_map[3].type = TagKind::BOpen;
    EXPECT_EQ(message_of(resolve_unit_placeholders(never_closed)),
              "translated target places projected inline token \"{ZARNO_P4}\" in an invalid order");
}

// Three targets take three paths: one resolves through its own tags, one has no tags to resolve
// with, and one has no text. The unit has no tags, so the source offers nothing to look tokens up
// in.
TEST(ResolveUnitPlaceholders, TargetsWithTheirOwnMarkupAndUnitsWithoutTags) {
    // A per-locale target projected on its own comes back through its own tags.
    TargetTagSet own{{runtime_tag("zarno-ph-1", "1", "{ZARNO_P1}", "%d")}, {T("Zahl "), C("zarno-ph-1")}};
    UnitData unit;
    unit.source = "Number {ZARNO_P1}";
    unit.targets.push_back(target_entry("de", "Zahl {ZARNO_P1}", own));
    unit.targets.push_back(target_entry("fr", "Nombre {ZARNO_P1}"));
    unit.targets.push_back(target_entry("it", std::nullopt, TargetTagSet{}));
    auto resolved = resolve_unit_placeholders(unit);
    ASSERT_TRUE(resolved) << message_of(resolved);
    EXPECT_EQ(resolved->source, "Number {ZARNO_P1}");  // no UnitTags: the source stays
    EXPECT_FALSE(resolved->tags);
    EXPECT_EQ(describe_target(resolved->targets[0]), "Zahl %d | T'Zahl %d' | ");
    // A token in a bare target is ordinary text when the source has no tags. It is neither
    // restored nor reported as unknown.
    EXPECT_EQ(describe_target(resolved->targets[1]), "Nombre {ZARNO_P1} | no set");
    // An empty set without a text is accepted and returned as it was. The test further down shows
    // that a set with a tag in it is not.
    EXPECT_EQ(resolved->targets[2], unit.targets[2]);
}

// The unit's single target follows the same path as the per-locale ones, but its parts are written
// to the shared UnitTags.
TEST(ResolveUnitPlaceholders, UnitTargetAgainstTheSource) {
    UnitData unit = hello_unit();
    unit.target = "Salut {ZARNO_P1}!";
    auto resolved = resolve_unit_placeholders(unit);
    ASSERT_TRUE(resolved) << message_of(resolved);
    EXPECT_EQ(*resolved->target, "Salut %s!");
    EXPECT_EQ(describe(resolved->tags->target_parts), "T'Salut %s!'");
    // Without a target text the target lists stay as they are.
    UnitData no_target = hello_unit();
    // The target text is unset, so there is nothing to check these parts against or rebuild them
    // from.
    no_target.tags->target_parts = {T("kept")};
    auto kept = resolve_unit_placeholders(no_target);
    ASSERT_TRUE(kept) << message_of(kept);
    EXPECT_EQ(describe(kept->tags->target_parts), "T'kept'");
}

// Both sides are wrong: the source parts give "Hi " where the text says "Hello ", and the target
// has an unknown token 9. The message must be the one about the source, because targets are judged
// by the source's tags.
TEST(ResolveUnitPlaceholders, SourceErrorsComeFirst) {
    UnitData unit = hello_unit();
    unit.tags->source_parts = {T("Hi "), C("zarno-ph-1")};
    unit.targets.push_back(target_entry("fr", "{ZARNO_P9}"));
    EXPECT_EQ(message_of(resolve_unit_placeholders(unit)), "text parts do not reproduce the associated plain text");
}

TEST(PlaceholderRestoration, TargetWithoutTextButWithTagsFailsBoth) {
    // Runs with and without unit tags, since the tag set of a target must be checked in either
    // case.
    for (bool with_unit_tags : {false, true}) {
        UnitData unit = with_unit_tags ? hello_unit() : UnitData{};
        // The set holds a tag but no parts, and there is no text it could belong to. Both ways of
        // restoring refuse it with the same message.
        unit.targets.push_back(target_entry("fr", std::nullopt, TargetTagSet{{make_tag("x")}, {}}));
        EXPECT_EQ(message_of(resolve_unit_placeholders(unit)), "text parts do not reproduce the associated plain text");
        EXPECT_EQ(message_of(literalize_unit_placeholders(unit)),
                  "text parts do not reproduce the associated plain text");
    }
}

// Text that looks like a token means nothing unless a tag carries matching metadata. No tag here
// does, so both functions must return an equal unit.
TEST(PlaceholderRestoration, NeverProjectedUnitComesBackTheSame) {
    UnitData unit;
    unit.source = "Plain {ZARNO_P1} <b>";
    unit.target = "{ZARNO_P1}";
    unit.tags = UnitTags{{make_tag("b", TagKind::BOpen)}, {make_tag("i")}, {T("Plain {ZARNO_P1} <b>"), C("b")},
                         {C("i"), T("{ZARNO_P1}")}};
    unit.targets.push_back(target_entry("de", "Text {ZARNO_P1}"));
    // The parts say "y" and the text says "x". This mismatch passes through, because nothing in
    // the set was projected and so there is nothing to rebuild.
    unit.targets.push_back(target_entry("fr", "x", TargetTagSet{{make_tag("k")}, {T("y"), C("k")}}));
    unit.targets.push_back(target_entry("it", std::nullopt));
    auto resolved = resolve_unit_placeholders(unit);
    ASSERT_TRUE(resolved) << message_of(resolved);
    EXPECT_EQ(*resolved, unit);
    auto literal = literalize_unit_placeholders(unit);
    ASSERT_TRUE(literal) << message_of(literal);
    EXPECT_EQ(*literal, unit);
}

// Literalizing turns the code parts of projected tags into text parts holding the token. The
// visible text does not change; only the link from token to tag is gone.
TEST(LiteralizeUnitPlaceholders, TokensStayAsText) {
    UnitData unit = hello_unit();
    unit.targets.push_back(target_entry("fr", "Bonjour {ZARNO_P1}"));
    auto literal = literalize_unit_placeholders(unit);
    ASSERT_TRUE(literal) << message_of(literal);
    EXPECT_EQ(literal->source, "Hello {ZARNO_P1}");
    EXPECT_EQ(describe(literal->tags->source_parts), "T'Hello {ZARNO_P1}'");
    EXPECT_TRUE(literal->tags->source_tag_map.empty());
    // The bare target comes back with no set, while resolving the same kind of target gives it
    // one. Its text already is the literal form.
    EXPECT_EQ(literal->targets[0], unit.targets[0]);

    // Inline tokens too; tags without metadata and their code parts stay.
    UnitData paired = paired_unit();
    paired.source = "Click {ZARNO_P1}here{ZARNO_P2}";
    // A tag without metadata is added to the source to show that only projected tags are removed.
    // Its code part adds no characters, so the parts still reproduce the source text.
    paired.tags->source_tag_map.push_back(make_tag("k"));
    paired.tags->source_parts.push_back(C("k"));
    paired.target = "x{ZARNO_P1}";
    // Unit target and per-locale target each bring their own runtime tag, under the same key "r".
    // Keys only have to be unique within one segment.
    paired.tags->target_tag_map = {runtime_tag("r", "1", "{ZARNO_P1}", "%s")};
    paired.tags->target_parts = {T("x"), C("r")};
    paired.targets.push_back(
        target_entry("de", "y{ZARNO_P1}", TargetTagSet{{runtime_tag("r", "1", "{ZARNO_P1}", "%s")}, {T("y"), C("r")}}));
    auto literal_paired = literalize_unit_placeholders(paired);
    ASSERT_TRUE(literal_paired) << message_of(literal_paired);
    // The tokens merge with the texts around them into one part, and the merging stops at the code
    // part that stays.
    EXPECT_EQ(describe(literal_paired->tags->source_parts), "T'Click {ZARNO_P1}here{ZARNO_P2}' C'k'");
    EXPECT_EQ(keys(literal_paired->tags->source_tag_map), "k");
    EXPECT_EQ(describe(literal_paired->tags->target_parts), "T'x{ZARNO_P1}'");
    EXPECT_EQ(describe_target(literal_paired->targets[0]), "y{ZARNO_P1} | T'y{ZARNO_P1}' | ");
}

TEST(LiteralizeSegment, SameChecksButNotTheRuntimeTagDetails) {
    // The tag is given an opening type and loses its original text. Literalizing needs neither,
    // because it writes the token and not what the token stands for.
    InlineTag odd = runtime_tag("r", "1", "{ZARNO_P1}", "%s");
    odd.type = TagKind::BOpen;
    odd.original_text.reset();
    auto literal = literalize_segment("{ZARNO_P1}", {C("r")}, {odd});
    ASSERT_TRUE(literal) << message_of(literal);
    EXPECT_EQ(describe(literal->parts), "T'{ZARNO_P1}'");
    // The stricter reader refuses the same tag, so the first result is not due to the tag being
    // well formed.
    EXPECT_EQ(message_of(index_segment_markup("{ZARNO_P1}", {C("r")}, {odd})),
              "tag-map entry \"r\" already contains Zarno placeholder projection metadata");
    // Token numbers must start at 1 and follow the order of the parts. A segment whose first token
    // is 2 is refused even though its text, part and tag agree with each other.
    EXPECT_EQ(message_of(literalize_segment("{ZARNO_P2}", {C("r")}, {runtime_tag("r", "2", "{ZARNO_P2}", "")})),
              "projected placeholder sequence expected 1, got 2");
    // The text has an "x" that no part accounts for, so the check against the plain text applies
    // here too.
    EXPECT_EQ(message_of(literalize_segment("x{ZARNO_P1}", {C("r")}, {runtime_tag("r", "1", "{ZARNO_P1}", "")})),
              "text parts do not reproduce the associated plain text");
}

// Project, then resolve: every text and every original tag comes back.
TEST(PlaceholderRoundTrip, ProjectThenResolveGivesTheUnitBack) {
    // Two syntaxes are enabled together, so %s and {name} are both projected while the braces of
    // the tokens themselves come near the brace syntax.
    const ProjectionOptions options = projection(options_for({"c-printf", "python-brace"}), true, true, true);
    std::vector<UnitData> corpus;
    {
        // The unit has no tags at all, so any tag seen after projecting was made for a
        // placeholder. The Spanish text has no placeholder and the Italian entry no text.
        UnitData unit;  // bare texts, per-locale targets with text
        unit.source = "Hello %s, you have %d messages";
        unit.target = "Bonjour %s, vous avez %d messages";
        unit.targets.push_back(target_entry("de", "Hallo %s, du hast %d Nachrichten"));
        unit.targets.push_back(target_entry("it", std::nullopt));
        unit.targets.push_back(target_entry("es", "Sin marcadores"));
        corpus.push_back(unit);
    }
    {
        UnitData unit;  // paired inline tags and a runtime placeholder in source and targets
        // The target lists use their own keys and hold an opening tag that is never closed. That
        // is accepted, as the target resolves through its own tags and is not compared with the
        // source's pairs.
        unit.source = "Click here for {name}";
        unit.tags = UnitTags{{paired_tag("1", TagKind::AOpen, "p"), paired_tag("2", TagKind::AClose, "p")},
                             {paired_tag("t1", TagKind::AOpen, "p")},
                             {T("Click "), C("1"), T("here"), C("2"), T(" for {name}")},
                             {C("t1"), T("Ici {name}")}};
        unit.target = "Ici {name}";
        unit.targets.push_back(target_entry(
            "de", "Hier klicken {name}",
            TargetTagSet{{paired_tag("d1", TagKind::BOpen, "q"), paired_tag("d2", TagKind::BClose, "q")},
                         {C("d1"), T("Hier"), C("d2"), T(" klicken {name}")}}));
        corpus.push_back(unit);
    }
    {
        // The literal {ZARNO_P1} must come back as those same characters and must not be taken for
        // the token of the %s beside it.
        UnitData unit;  // texts that already hold token-like text
        unit.source = "Literal {ZARNO_P1} and %s";
        unit.targets.push_back(target_entry("fr", "Littéral {ZARNO_P1} et %s"));
        unit.targets.push_back(target_entry("de", "{ZARNO_P2}"));
        corpus.push_back(unit);
    }
    {
        // The only content is a standalone tag, so the source text is empty until projection gives
        // the tag a token.
        UnitData unit;  // markup without any text
        unit.source = "";
        unit.tags = UnitTags{{make_tag("br", TagKind::BrStandalone)}, {}, {C("br")}, {}};
        corpus.push_back(unit);
    }
    for (const UnitData& unit : corpus) {
        auto projected = project_unit_placeholders(unit, options);
        ASSERT_TRUE(projected) << message_of(projected) << " " << unit.source;
        // Without this, a projection that did nothing would make the comparisons below pass
        // without testing anything.
        EXPECT_NE(*projected, unit) << unit.source;
        auto resolved = resolve_unit_placeholders(*projected);
        ASSERT_TRUE(resolved) << message_of(resolved) << " " << unit.source;
        EXPECT_EQ(resolved->source, unit.source);
        EXPECT_EQ(resolved->target, unit.target);
        ASSERT_EQ(resolved->targets.size(), unit.targets.size());
        // Only the texts are compared for all targets, because a bare target with a placeholder
        // can come back with a tag set it did not have before. Targets that started with a set are
        // compared in full below.
        for (std::size_t i = 0; i < unit.targets.size(); ++i) EXPECT_EQ(resolved->targets[i].text, unit.targets[i].text);
        // Original tags come back whole; the parts take the merged form.
        if (unit.tags) {
            EXPECT_EQ(resolved->tags->source_tag_map, unit.tags->source_tag_map);
            EXPECT_EQ(resolved->tags->target_tag_map, unit.tags->target_tag_map);
            EXPECT_EQ(resolved->tags->source_parts, unit.tags->source_parts);
            EXPECT_EQ(resolved->tags->target_parts, unit.tags->target_parts);
        }
        for (std::size_t i = 0; i < unit.targets.size(); ++i) {
            if (unit.targets[i].tags) {
                EXPECT_EQ(resolved->targets[i].tags, unit.targets[i].tags) << i;
            }
        }
    }
}

// Bare translated targets rebuilt against the projected source.
TEST(PlaceholderRoundTrip, TranslatedTargetsTakeTheSourceTags) {
    // Follows the usual life of a unit: project the source, receive a translation that holds only
    // tokens, then rebuild its markup from the source.
    UnitData unit;
    unit.source = "Click here for %s";
    unit.tags = UnitTags{{paired_tag("1", TagKind::AOpen, "p"), paired_tag("2", TagKind::AClose, "p")},
                         {},
                         {T("Click "), C("1"), T("here"), C("2"), T(" for %s")},
                         {}};
    auto projected = project_unit_placeholders(unit, projection(options_for({"c-printf"}), true, true, false));
    ASSERT_TRUE(projected) << message_of(projected);
    // Numbering runs through the text from left to right and is shared by inline tags and
    // placeholders, so the %s after the two tags becomes token 3.
    ASSERT_EQ(projected->source, "Click {ZARNO_P1}here{ZARNO_P2} for {ZARNO_P3}");
    UnitData translated = *projected;
    // Token 3 moves to the front. It has no pair, so it may stand anywhere, while 1 and 2 must
    // keep their order.
    translated.target = "{ZARNO_P3} : cliquez {ZARNO_P1}ici{ZARNO_P2}";
    translated.targets.push_back(target_entry("de", "Für {ZARNO_P3} {ZARNO_P1}hier{ZARNO_P2} klicken"));
    auto resolved = resolve_unit_placeholders(translated);
    ASSERT_TRUE(resolved) << message_of(resolved);
    EXPECT_EQ(resolved->source, unit.source);
    EXPECT_EQ(resolved->tags->source_tag_map, unit.tags->source_tag_map);
    // The inline tokens leave nothing in the plain text. They live on as code parts between the
    // text parts, as the next check shows.
    EXPECT_EQ(*resolved->target, "%s : cliquez ici");
    EXPECT_EQ(describe(resolved->tags->target_parts), "T'%s : cliquez ' C'1' T'ici' C'2'");
    // The runtime tag for %s is not carried over. Only the two original inline tags are left, the
    // same as in the source.
    EXPECT_EQ(resolved->tags->target_tag_map, unit.tags->source_tag_map);
    EXPECT_EQ(describe_target(resolved->targets[0]), "Für %s hier klicken | T'Für %s ' C'1' T'hier' C'2' T' klicken' | 1 2");
}

}  // namespace
}  // namespace zarno::placeholder

namespace zarno::placeholder {
namespace {

// Segments built at random from pieces that mix placeholders, token-like
// text, braces and multi-byte characters, with inline tags between them.
class SegmentMaker {
public:
    explicit SegmentMaker(std::uint32_t seed) : random_(seed) {}

    // pieces: the fragments to draw from; prefix: tag keys of this segment.
    TargetTagSet make(std::string& text, const std::vector<std::string>& pieces, const std::string& prefix,
                      bool with_tags) {
        // Text and parts are filled in step, so the text parts joined together always equal the
        // text. The text goes out through the first argument, and the tags and parts are returned.
        TargetTagSet set;
        text.clear();
        std::vector<std::string> open;  // pair ids opened and not closed yet
        // Between 0 and 7 pieces are drawn. With 0 the segment is empty and gets no tags, a case
        // the units must handle as well.
        const int count = static_cast<int>(random_() % 8);
        for (int i = 0; i < count; ++i) {
            const std::string& piece = pieces[random_() % pieces.size()];
            text += piece;
            push_text_part(set.parts, piece);
            // About one piece in three is followed by a tag. A tag adds a code part but no
            // characters to the text.
            if (!with_tags || random_() % 3 != 0) continue;
            // Numbering by the current size of the list keeps keys unique within the segment. With
            // the prefix "zarno-ph-" the first two are "zarno-ph-0" and "zarno-ph-1".
            const std::string key = prefix + std::to_string(set.tag_map.size());
            // A closing tag always takes the pair opened last, so pairs are properly nested. Some
            // may still be open when the loop ends.
            if (!open.empty() && random_() % 2 == 0) {
                set.tag_map.push_back(testing::paired_tag(key, TagKind::BClose, open.back()));
                open.pop_back();
            } else if (random_() % 2 == 0) {
                // The key is unique, so the pair id made from it is too, and two pairs in one
                // segment are never mixed up.
                open.push_back("p" + key);
                set.tag_map.push_back(testing::paired_tag(key, TagKind::BOpen, open.back()));
            } else {
                set.tag_map.push_back(make_tag(key, TagKind::BrStandalone));
            }
            set.parts.push_back(C(key));
        }
        return set;
    }

    // Draws from the same generator as make, so adding or removing a call changes all the units
    // that follow.
    bool coin() { return random_() % 2 == 0; }

private:
    // The C++ standard fixes the output of mt19937 for a given seed, and the values are reduced
    // with a plain modulo instead of a library distribution, so the same units are drawn on each
    // platform.
    std::mt19937 random_;
};

// Holds four rules for each random unit: it can be projected, projecting twice is the same as
// once, literalizing keeps the projected text, and resolving gives back the texts and the tags.
TEST(PlaceholderRoundTrip, RandomUnits) {
    // Pieces are joined without separators, so whole tokens, broken ones such as "{ZARNO_P"
    // followed by "}", and stray braces meet real placeholders in many combinations.
    const std::vector<std::string> source_pieces = {"Hello", " ", "%s", "%d", "{name}", "{ZARNO_P1}", "{ZARNO_P",
                                                    "é", "}", "{", "%%", "zarno-ph-1", "日本"};
    const std::vector<std::string> target_pieces = {"Hallo", " ", "%s", "%d",  "{name}", "{ZARNO_P1}",
                                                    "ü",     "%%", "{", "}", "{ZARNO_P", "{ZARNO_P2}"};
    const ProjectionOptions options = projection(options_for({"c-printf", "python-brace"}), true, true, true);
    // The constant seed makes a failing round number enough to find the unit again.
    SegmentMaker maker(20261212);
    for (int round = 0; round < 1000; ++round) {
        UnitData unit;
        // Source tags named like the placeholder tags, so that keys collide.
        TargetTagSet source = maker.make(unit.source, source_pieces, "zarno-ph-", true);
        std::string target_text;
        // The target is drawn before the coin decides whether it is used, so both outcomes take
        // the same number of draws for it.
        TargetTagSet target = maker.make(target_text, target_pieces, "t", true);
        if (maker.coin()) unit.target = target_text;
        // Tags are set only if a segment really has markup. A side without tags gets empty parts,
        // even though the maker returned text parts for it, because that is the bare form that the
        // expectations below rely on.
        if (!source.tag_map.empty() || (unit.target && !target.tag_map.empty()))
            unit.tags = UnitTags{source.tag_map, unit.target ? target.tag_map : std::vector<InlineTag>{},
                                 source.tag_map.empty() ? std::vector<SegmentPart>{} : source.parts,
                                 unit.target && !target.tag_map.empty() ? target.parts : std::vector<SegmentPart>{}};
        for (const char* locale : {"de", "fr"}) {
            std::string text;
            // Each locale has its own key prefix, such as "de-0". These sets are resolved through
            // their own tags, so their pairs need no counterpart in the source.
            TargetTagSet set = maker.make(text, target_pieces, std::string(locale) + "-", true);
            TargetEntry entry;
            entry.locale = locale;
            entry.text = text;
            if (!set.tag_map.empty()) entry.tags = set;
            unit.targets.push_back(entry);
        }

        auto projected = project_unit_placeholders(unit, options);
        ASSERT_TRUE(projected) << message_of(projected) << " round " << round;
        // Token-like text in a projected unit must be recognized as already projected. Otherwise a
        // second pass would number the tokens again.
        auto again = project_unit_placeholders(*projected, options);
        ASSERT_TRUE(again) << message_of(again) << " round " << round;
        EXPECT_EQ(*again, *projected) << "round " << round;
        auto literal = literalize_unit_placeholders(*projected);
        ASSERT_TRUE(literal) << message_of(literal) << " round " << round;
        EXPECT_EQ(literal->source, projected->source) << "round " << round;

        auto resolved = resolve_unit_placeholders(*projected);
        ASSERT_TRUE(resolved) << message_of(resolved) << " round " << round;
        EXPECT_EQ(resolved->source, unit.source) << "round " << round;
        EXPECT_EQ(resolved->target, unit.target) << "round " << round;
        // A segment without markup that had a placeholder comes back with
        // its text as its one text part; every other comes back as it was.
        const auto expected_parts = [](const std::vector<SegmentPart>& original, const std::string& text,
                                       const std::vector<SegmentPart>& got) {
            // Original parts are expected back unchanged. An originally empty list may stay empty,
            // or become a single part with the whole text if the segment had a placeholder; with
            // got empty, the empty original is returned.
            if (!original.empty() || got.empty()) return original;
            return std::vector<SegmentPart>{T(text)};
        };
        // Takes the place of tags the unit never had. Tag sets made during projection must then
        // come back with empty tag lists.
        const UnitTags none;
        const UnitTags& before = unit.tags ? *unit.tags : none;
        if (resolved->tags) {
            EXPECT_EQ(resolved->tags->source_tag_map, before.source_tag_map) << "round " << round;
            EXPECT_EQ(resolved->tags->target_tag_map, before.target_tag_map) << "round " << round;
            EXPECT_EQ(resolved->tags->source_parts,
                      expected_parts(before.source_parts, unit.source, resolved->tags->source_parts))
                << "round " << round;
            EXPECT_EQ(resolved->tags->target_parts,
                      expected_parts(before.target_parts, unit.target.value_or(""), resolved->tags->target_parts))
                << "round " << round;
        } else {
            // A result without tags is right only for a unit that began without them.
            EXPECT_FALSE(unit.tags) << "round " << round;
        }
        for (std::size_t i = 0; i < unit.targets.size(); ++i) {
            const TargetEntry& was = unit.targets[i];
            const TargetEntry& got = resolved->targets[i];
            EXPECT_EQ(got.text, was.text) << "round " << round;
            if (was.tags) {
                EXPECT_EQ(got.tags, was.tags) << "round " << round;
            } else if (got.tags) {
                // A set that was added for a bare target may remain, but the tags made for its
                // placeholders must all be gone.
                EXPECT_TRUE(got.tags->tag_map.empty()) << "round " << round;
                EXPECT_EQ(got.tags->parts, expected_parts({}, *was.text, got.tags->parts)) << "round " << round;
            }
        }
    }
}

}  // namespace
}  // namespace zarno::placeholder
