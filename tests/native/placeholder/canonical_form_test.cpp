// Canonical texts and signatures are stored by callers, so the cases compare
// whole byte strings.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "placeholder/canonical_form.hpp"
#include "placeholder_fixture.hpp"

namespace zarno::placeholder {
namespace {

using testing::options_for;

// U+001F, written as a named constant to keep the expectations readable.
#define US "\x1f"

// Each placeholder becomes a marker of the form US zarno:family:slot:role:type US, and the
// signature lists those last four fields in text order after "v1|", joined by semicolons. A slot
// repeats when both family and key do: "{a} {a} {b}" gives the slots 0, 0 and 1.
TEST(CanonicalForm, TextsAndSignatures) {
    struct Case {
        std::vector<std::string_view> syntaxes;
        std::string text;
        std::string canonical_text;
        std::string signature;
    };
    const Case cases[] = {
        {{"python-brace"}, "Hello {name}, {count} new",
         "Hello " US "zarno:brace:0:value:any" US ", " US "zarno:brace:1:value:any" US " new",
         "v1|brace:0:value:any;brace:1:value:any"},
        {{"python-brace"}, "{a} {a} {b}",
         US "zarno:brace:0:value:any" US " " US "zarno:brace:0:value:any" US " " US "zarno:brace:1:value:any" US,
         "v1|brace:0:value:any;brace:0:value:any;brace:1:value:any"},
        {{"c-printf"}, "%s has %d",
         US "zarno:printf:0:value:string" US " has " US "zarno:printf:1:value:integer" US,
         "v1|printf:0:value:string;printf:1:value:integer"},
        // Literal separators are doubled, also around markers.
        {{"c-printf"}, "a" US "b" US US "%s" US, "a" US US "b" US US US US US "zarno:printf:0:value:string" US US US,
         "v1|printf:0:value:string"},
        {{"c-printf"}, "no placeholders", "no placeholders", "v1|"},
        {{"c-printf"}, "", "", "v1|"},
        // The family joins the key in a slot's pair: '@0' of printf and of
        // brace are two pairs; two printf syntaxes share one family.
        {{"c-printf", "python-brace"}, "%s {} %s",
         US "zarno:printf:0:value:string" US " " US "zarno:brace:1:value:any" US " " US "zarno:printf:2:value:string" US,
         "v1|printf:0:value:string;brace:1:value:any;printf:2:value:string"},
        {{"python-percent", "c-printf"}, "%(a)s %1$d %(a)d",
         US "zarno:printf:0:value:string" US " " US "zarno:printf:1:value:integer" US " " US "zarno:printf:0:value:integer" US,
         "v1|printf:0:value:string;printf:1:value:integer;printf:0:value:integer"},
        {{"icu"}, "{n, plural, one {#} other {#}} {d, date}",
         US "zarno:message:0:selector:number" US " " US "zarno:message:1:value:date" US,
         "v1|message:0:selector:number;message:1:value:date"},
        {{"mf2", "qt-plural"}, "{#b}%n{/b}",
         US "zarno:message2:0:markup:any" US US "zarno:qt:1:selector:count" US US "zarno:message2:0:markup:any" US,
         "v1|message2:0:markup:any;qt:1:selector:count;message2:0:markup:any"},
    };
    for (const Case& c : cases) {
        // The options start with no syntax and with auto-detection off, so a case runs with
        // exactly the syntaxes it lists, added in its own order.
        PlaceholderOptions options = build_placeholder_options({}, {}, false);
        // A name in the table must be one that parse_syntax_name accepts, since its result is
        // dereferenced without a check.
        for (std::string_view name : c.syntaxes) options.enabled.add(*parse_syntax_name(name));
        const auto form = canonicalize_text(c.text, options);
        // ASSERT ends the whole test here, because the lines below read the form and need a value;
        // a failed EXPECT lets the loop go on to the next case.
        ASSERT_TRUE(form.has_value()) << c.text;
        EXPECT_EQ(form->canonical_text, c.canonical_text) << c.text;
        EXPECT_EQ(form->signature, c.signature) << c.text;
    }
}

TEST(CanonicalForm, SlotsCountDistinctPairsInTextOrder) {
    // The key b takes slot 0 and a takes slot 1, and each later {b} or {a} gets its old slot
    // again. The two empty braces have the generated keys @0 and @1, so they are distinct pairs
    // and take slots 2 and 4, with c at 3 between them.
    const auto found = find_placeholders("{b} {a} {b} {} {c} {a} {}", options_for({"python-brace"}));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(assign_signature_slots(*found), (std::vector<std::uint64_t>{0, 1, 0, 2, 3, 1, 4}));
}

TEST(CanonicalForm, DetectionErrorsPassThrough) {
    PlaceholderOptions options = options_for({"python-brace"});
    options.max_input_bytes = 3;
    // The trailing space makes the text 4 bytes long, one over the limit; the error carries the
    // size first and the limit second.
    const auto form = canonicalize_text("{a} ", options);
    ASSERT_FALSE(form.has_value());
    EXPECT_EQ(form.error(), PlaceholderError::input_too_large(4, 3));
}

TEST(CanonicalForm, PythonArgumentsAreCheckedFirst) {
    using Names = std::optional<std::vector<std::string>>;
    // The last argument also passes a nesting limit of zero, and the unknown name must still be
    // the error reported.
    const auto unknown = canonicalize_placeholders("{a}", {Names{{"nope"}}, {}, true, {}, {}, {}, 0});
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(format_detect_error(unknown.error()), "unknown placeholder syntax \"nope\"");
    // These arguments are valid, so the error comes from detection itself: the second %d goes over
    // the occurrence limit of 1.
    const auto limit = canonicalize_placeholders("%d %d", {Names{{"c"}}, {}, true, {}, 1, {}, {}});
    ASSERT_FALSE(limit.has_value());
    EXPECT_EQ(format_detect_error(limit.error()), "placeholder occurrence limit 1 exceeded");
    // Auto-detection when no syntax is named.
    const auto automatic = canonicalize_placeholders("Hi %s {{x}}", {});
    ASSERT_TRUE(automatic.has_value());
    EXPECT_EQ(automatic->signature, "v1|printf:0:value:string;mustache:1:value:any");
}

#undef US

}  // namespace
}  // namespace zarno::placeholder
