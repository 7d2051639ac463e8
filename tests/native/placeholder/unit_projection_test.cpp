/*
 * Checks how a whole unit is projected: its source, its single target and its list of locale
 * targets. Projection swaps each placeholder for a token such as {ZARNO_P1} and records the
 * original in tags and parts, which resolve_unit_placeholders later uses to restore the text. With
 * both the runtime and the inline switch off, apply_placeholder_projection returns the unit as it
 * is, while project_unit_placeholders removes an earlier projection. A further switch decides
 * whether targets are touched at all. The tests assert success before they read a result, since it
 * may hold an error instead.
 */
#include "placeholder/unit_projection.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "placeholder/placeholder_projection.hpp"
#include "placeholder/placeholder_restoration.hpp"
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

// Text and tags are optional on their own, because the tests tell a missing tag set from an empty
// one and a missing text from an empty string.
TargetEntry target_entry(std::string locale, std::optional<std::string> text,
                         std::optional<TargetTagSet> tags = std::nullopt) {
    TargetEntry entry;
    entry.locale = std::move(locale);
    entry.text = std::move(text);
    entry.tags = std::move(tags);
    return entry;
}

// The flags entry is added only when flags are given, since even a flag that names no syntax
// changes the options used for the unit. The Draft status is set so that a test can see it carried
// through.
UnitData unit_with(std::string source, std::optional<std::string> flags = std::nullopt) {
    UnitData unit;
    unit.source = std::move(source);
    unit.status = UnitStatus::Draft;
    if (flags) unit.extensions.append("flags", *flags);
    return unit;
}

// The tag's odd metadata shows that the unit is handed back before its tags are looked at. The
// same unit fails as soon as the runtime switch is on.
TEST(ApplyPlaceholderProjection, NothingAskedForChangesNothing) {
    UnitData unit = unit_with("Hello %s {ZARNO_P1}", "c-format");
    // Malformed metadata would fail any projection.
    unit.tags = UnitTags{{make_tag("k", TagKind::CustomStandalone, {{"zarno.placeholder.kind", "odd"}})},
                         {},
                         {C("k")},
                         {}};
    // Asking for targets alone does not count as asking for a projection; one of the other two
    // switches has to be on.
    auto result = apply_placeholder_projection(unit, projection(auto_options(), false, false, true));
    ASSERT_TRUE(result) << message_of(result);
    EXPECT_EQ(*result, unit);
    EXPECT_EQ(message_of(apply_placeholder_projection(unit, projection(auto_options(), true, false, true))),
              "tag-map entry \"k\" already contains Zarno placeholder projection metadata");
}

TEST(ApplyPlaceholderProjection, UnitWithoutPlaceholdersStaysAsItWas) {
    const UnitData unit = unit_with("Hello");
    auto result = apply_placeholder_projection(unit, projection(auto_options(), true, true, true));
    ASSERT_TRUE(result) << message_of(result);
    EXPECT_EQ(*result, unit);
    // The tags stay absent. An empty tag set would make an untouched unit compare unequal to its
    // input.
    EXPECT_FALSE(result->tags);
}

TEST(ApplyPlaceholderProjection, RuntimePlaceholderInTheSource) {
    auto result = apply_placeholder_projection(unit_with("Hello %s"), projection(auto_options(), true, false, false));
    ASSERT_TRUE(result) << message_of(result);
    EXPECT_EQ(result->source, "Hello {ZARNO_P1}");
    ASSERT_TRUE(result->tags);
    EXPECT_EQ(keys(result->tags->source_tag_map), "zarno-ph-1");
    // The parts split the text at the token: the plain run before it is a text part, and the token
    // itself is a code part that names its tag by key. The string is empty after the token, so no
    // text part follows.
    EXPECT_EQ(describe(result->tags->source_parts), "T'Hello ' C'zarno-ph-1'");
    EXPECT_TRUE(result->tags->target_tag_map.empty());
    EXPECT_TRUE(result->tags->target_parts.empty());
    EXPECT_EQ(result->status, UnitStatus::Draft);
}

// The tags of the single target live in the unit's own tags beside those of the source, while each
// locale target carries its own tag set. Numbering starts again in each segment, so source and
// targets can all hold {ZARNO_P1} and the key zarno-ph-1.
TEST(ApplyPlaceholderProjection, TargetsOnlyWhenAskedFor) {
    UnitData unit = unit_with("Hello %s");
    unit.target = "Bonjour %s";
    unit.targets.push_back(target_entry("de", "Hallo %s!"));
    unit.targets.push_back(target_entry("es", "Hola"));
    unit.targets.push_back(target_entry("it", std::nullopt));

    auto kept = apply_placeholder_projection(unit, projection(auto_options(), true, true, false));
    ASSERT_TRUE(kept) << message_of(kept);
    EXPECT_EQ(*kept->target, "Bonjour %s");
    EXPECT_EQ(kept->targets, unit.targets);

    auto projected = apply_placeholder_projection(unit, projection(auto_options(), true, true, true));
    ASSERT_TRUE(projected) << message_of(projected);
    EXPECT_EQ(*projected->target, "Bonjour {ZARNO_P1}");
    EXPECT_EQ(keys(projected->tags->target_tag_map), "zarno-ph-1");
    EXPECT_EQ(describe(projected->tags->target_parts), "T'Bonjour ' C'zarno-ph-1'");
    EXPECT_EQ(*projected->targets[0].text, "Hallo {ZARNO_P1}!");
    EXPECT_EQ(describe(projected->targets[0].tags->parts), "T'Hallo ' C'zarno-ph-1' T'!'");
    EXPECT_EQ(projected->targets[1], unit.targets[1]);  // nothing found: no tag set added
    // An entry with neither text nor tags passes through without an error.
    EXPECT_EQ(projected->targets[2], unit.targets[2]);
}

// Each row runs the same text and lists the syntax of each tag in text order. In the last row %s
// goes to c-printf and %(x)d to python-percent, while {0} and {name} stay plain text because no
// brace syntax is chosen; fuzzy names no syntax and adds nothing.
TEST(ApplyPlaceholderProjection, FlagsChooseTheSyntaxesOfTheUnit) {
    const std::string text = "%s {0} {name} %(x)d";
    struct Case {
        std::optional<std::string> flags;
        PlaceholderOptions options;
        std::string expected;  // the syntax attribute of each tag
    };
    const std::vector<Case> cases = {
        // python-brace from the options, c-printf from the flag, no auto-detection.
        {"c-format", options_for({"python-brace"}), "c-printf python-brace python-brace"},
        {std::nullopt, options_for({"python-brace"}), "python-brace python-brace"},
        // Auto-detection stays, but never as c-printf.
        {"no-c-format", auto_options(), "python-brace python-brace"},
        {std::nullopt, auto_options(), "c-printf python-brace python-brace"},
        {"fuzzy, python-format", options_for({"c-printf"}), "c-printf python-percent"},
    };
    for (const Case& c : cases) {
        auto result = apply_placeholder_projection(unit_with(text, c.flags), projection(c.options, true, false, false));
        ASSERT_TRUE(result) << message_of(result);
        std::string syntaxes;
        for (const InlineTag& tag : result->tags->source_tag_map)
            syntaxes += (syntaxes.empty() ? "" : " ") + *tag.attributes.find("zarno.placeholder.syntax");
        EXPECT_EQ(syntaxes, c.expected) << c.flags.value_or("<none>");
    }
}

// When a unit has flags, its options are built anew from the chosen syntaxes and the flags, so a
// custom limit does not carry over. With the limit of 1, "%s %s" fails without flags, yet gives
// two tokens once the unit has the flag fuzzy, although that flag names no syntax.
TEST(ApplyPlaceholderProjection, FlagsBringTheDefaultLimitsBack) {
    PlaceholderOptions limited = options_for({"c-printf"});
    limited.max_occurrences = 1;
    EXPECT_EQ(message_of(apply_placeholder_projection(unit_with("%s %s"), projection(limited, true, false, false))),
              "placeholder occurrence limit 1 exceeded");
    auto with_flags =
        apply_placeholder_projection(unit_with("%s %s", "fuzzy"), projection(limited, true, false, false));
    ASSERT_TRUE(with_flags) << message_of(with_flags);
    EXPECT_EQ(with_flags->source, "{ZARNO_P1} {ZARNO_P2}");
    // Compares the rebuilt options as a whole, so every other setting also has to match what
    // build_placeholder_options gives for the same syntax and flag.
    EXPECT_EQ(unit_projection_options(unit_with("x", "fuzzy"), projection(limited, true, false, false)).placeholder,
              build_placeholder_options({PlaceholderSyntax::c_printf}, {"fuzzy"}, true));
}

TEST(ProjectUnitPlaceholders, BothSwitchesOffStripsAnEarlierProjection) {
    UnitData unit = unit_with("Hello %s");
    unit.target = "Salut %s";
    unit.targets.push_back(target_entry("de", "Hallo %s"));
    auto projected = project_unit_placeholders(unit, projection(auto_options(), true, true, true));
    ASSERT_TRUE(projected) << message_of(projected);
    // The same switches make apply_placeholder_projection return its input, so only this function
    // can be used to undo a projection.
    auto stripped = project_unit_placeholders(*projected, projection(auto_options(), false, false, true));
    ASSERT_TRUE(stripped) << message_of(stripped);
    EXPECT_EQ(stripped->source, "Hello %s");
    // Stripping does not bring back the unit as it was before projection: the tags remain, with an
    // empty tag map and the whole text as one text part.
    EXPECT_EQ(describe(stripped->tags->source_parts), "T'Hello %s'");
    EXPECT_TRUE(stripped->tags->source_tag_map.empty());
    EXPECT_EQ(*stripped->target, "Salut %s");
    EXPECT_EQ(*stripped->targets[0].text, "Hallo %s");
    EXPECT_EQ(describe(stripped->targets[0].tags->parts), "T'Hallo %s'");
    // project_targets off: the targets keep their projection.
    auto source_only = project_unit_placeholders(*projected, projection(auto_options(), false, false, false));
    ASSERT_TRUE(source_only) << message_of(source_only);
    EXPECT_EQ(source_only->source, "Hello %s");
    EXPECT_EQ(*source_only->target, "Salut {ZARNO_P1}");
    EXPECT_EQ(source_only->targets, projected->targets);
}

// Tags without a text are an error, not an entry to skip: the parts have no plain text to agree
// with. The check runs only when targets are included, so with project_targets off the same entry
// is passed on untouched.
TEST(ProjectUnitPlaceholders, TargetWithTagsButNoText) {
    UnitData unit = unit_with("Hello %s");
    unit.targets.push_back(target_entry("fr", std::nullopt, TargetTagSet{{make_tag("x")}, {C("x")}}));
    EXPECT_EQ(message_of(project_unit_placeholders(unit, projection(auto_options(), true, true, true))),
              "text parts do not reproduce the associated plain text");
    auto ignored = project_unit_placeholders(unit, projection(auto_options(), true, true, false));
    ASSERT_TRUE(ignored) << message_of(ignored);
    EXPECT_EQ(ignored->targets, unit.targets);
}

// The unit starts with a fault in its target and another in a locale target, and each step changes
// which one is met first. The target has sequence 2 where numbering must start at 1, and that is
// reported before the bad tag of the de entry.
TEST(ProjectUnitPlaceholders, FirstErrorInSourceTargetTargetsOrder) {
    // A lone token attribute, without kind or sequence, is enough for the tag to be refused as
    // holding projection metadata.
    const InlineTag bad = make_tag("k", TagKind::CustomStandalone, {{"zarno.placeholder.token", "x"}});
    const std::string bad_message = "tag-map entry \"k\" already contains Zarno placeholder projection metadata";
    UnitData unit = unit_with("ok %s");
    unit.target = "{ZARNO_P1}";
    unit.tags = UnitTags{{}, {runtime_tag("r", "2", "{ZARNO_P2}", "%s")}, {}, {C("r")}};
    unit.targets.push_back(target_entry("de", "x", TargetTagSet{{bad}, {C("k")}}));
    EXPECT_EQ(message_of(project_unit_placeholders(unit, projection(auto_options(), true, true, true))),
              "projected placeholder sequence expected 1, got 2");
    // With the target text gone, its tags stay behind in the unit but raise no error ahead of the
    // one in the de entry.
    unit.target.reset();
    EXPECT_EQ(message_of(project_unit_placeholders(unit, projection(auto_options(), true, true, true))), bad_message);
    unit.source = "x";
    unit.tags->source_tag_map = {bad};
    unit.tags->source_parts = {C("k"), T("x")};
    EXPECT_EQ(message_of(project_unit_placeholders(unit, projection(auto_options(), true, true, true))), bad_message);
}

TEST(ProjectUnitPlaceholders, EverySegmentHasItsOwnNamespaceAndNumbering) {
    UnitData unit = unit_with("{ZARNO_P1} %s %d");
    unit.targets.push_back(target_entry("de", "%d"));
    // Only c-printf is chosen, so that {ZARNO_P1} in the source stays literal text. Auto-detection
    // would also look for brace placeholders such as {name}.
    auto result = project_unit_placeholders(unit, projection(options_for({"c-printf"}), true, true, true));
    ASSERT_TRUE(result) << message_of(result);
    // The source already contains {ZARNO_P1}, so its tokens need a namespace of their own: ZARNO_
    // followed by the hash of the source text in 16 upper-case hex digits, padded with zeros. The
    // buffer has room for these and the final null, and the cast makes the argument fit the llX
    // format on every platform.
    const std::string ns = "ZARNO_" + [] {
        char buffer[17];
        std::snprintf(buffer, sizeof buffer, "%016llX",
                      static_cast<unsigned long long>(fnv1a_64("{ZARNO_P1} %s %d")));
        return std::string(buffer);
    }();
    EXPECT_EQ(result->source, "{ZARNO_P1} {" + ns + "_P1} {" + ns + "_P2}");
    // The de target holds no such literal, so it keeps the short namespace and starts at 1.
    EXPECT_EQ(*result->targets[0].text, "{ZARNO_P1}");
    // Argument positions are counted per segment as well: %d is the second placeholder of the
    // source but the first of this target, hence @0.
    EXPECT_EQ(*result->targets[0].tags->tag_map[0].attributes.find("zarno.placeholder.key"), "@0");
}

// A target that stays bare text but already holds the source's marker is
// given its text as its one part, so that restoration does not read its
// token-like text as translated tokens.
TEST(ProjectUnitPlaceholders, BareTargetWithTheSourceMarkerKeepsItsText) {
    UnitData unit = unit_with("Hello %s");
    unit.target = "Literal {ZARNO_P1}";
    // The number does not have to occur in the source. P9 has no counterpart there, but the text
    // shares the marker of the source's tokens and is therefore protected too.
    unit.targets.push_back(target_entry("de", "Wörtlich {ZARNO_P9}"));
    unit.targets.push_back(target_entry("fr", "Rien"));
    // With c-printf alone, the braces in the targets are not taken for placeholders, so these
    // targets have nothing to project and stay bare text.
    const ProjectionOptions options = projection(options_for({"c-printf"}), true, true, true);
    auto projected = project_unit_placeholders(unit, options);
    ASSERT_TRUE(projected) << message_of(projected);
    EXPECT_EQ(*projected->target, "Literal {ZARNO_P1}");
    EXPECT_EQ(describe(projected->tags->target_parts), "T'Literal {ZARNO_P1}'");
    EXPECT_EQ(*projected->targets[0].text, "Wörtlich {ZARNO_P9}");
    EXPECT_EQ(projected->targets[0].tags, (TargetTagSet{{}, {T("Wörtlich {ZARNO_P9}")}}));
    // Without the marker there is nothing to mistake for a token, so this entry gets no tag set.
    EXPECT_EQ(projected->targets[1], unit.targets[1]);
    // The round trip shows what the single text part is for. Read as a translated token,
    // {ZARNO_P1} in the target would come back as %s; here it survives as written while the source
    // gets its %s back.
    auto resolved = resolve_unit_placeholders(*projected);
    ASSERT_TRUE(resolved) << message_of(resolved);
    EXPECT_EQ(resolved->source, "Hello %s");
    EXPECT_EQ(*resolved->target, "Literal {ZARNO_P1}");
    EXPECT_EQ(*resolved->targets[0].text, "Wörtlich {ZARNO_P9}");
    // Without project_targets the targets are translations of the source.
    auto source_only = project_unit_placeholders(unit, projection(options_for({"c-printf"}), true, true, false));
    ASSERT_TRUE(source_only) << message_of(source_only);
    // In that case token-like text in a target is meant to stand for the source's placeholders, so
    // no protecting text part is written for the target or the de entry.
    EXPECT_TRUE(source_only->tags->target_parts.empty());
    EXPECT_FALSE(source_only->targets[0].tags);
}

}  // namespace
}  // namespace zarno::placeholder
