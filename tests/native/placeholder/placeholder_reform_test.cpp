/*
 * Exercises reform_candidate_target, which takes a stored source and its translation plus a new
 * query source, and rewrites the translation's placeholder keys to the query's names. The three
 * texts are read with one set of options, source and query must have the same signature, and each
 * target placeholder must map back to a source slot before its key is replaced. Table tests
 * compare flattened results or error messages, further tests pin the order of checks and the
 * output limit, and two seeded random tests hold the general rules: self-reform changes nothing,
 * and renaming follows slots.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "placeholder/canonical_form.hpp"
#include "placeholder/placeholder_reform.hpp"
#include "placeholder_fixture.hpp"

namespace zarno::placeholder {
namespace {

using testing::options_for;

// "<text>|<rewritten>|<signature>" or "error: <message>".
std::string reform(std::string_view candidate_source, std::string_view candidate_target,
                   std::string_view query_source, const PlaceholderOptions& options) {
    // Arguments go in the order candidate source, candidate target, query source, the same as in
    // the case tables below. Swapping the last two would still compile, since all three are string
    // views.
    const auto result = reform_candidate_target(candidate_source, candidate_target, query_source, options);
    // Success and failure both become one string, so a table can state either outcome with a
    // single EXPECT_EQ and each successful case also checks the rewritten flag and the signature.
    if (!result) return "error: " + format_placeholder_error(result.error());
    return result->text + "|" + (result->rewritten ? "true" : "false") + "|" + result->signature;
}

// A slot is the number a key gets from its first appearance in the source. Take source "{a} of
// {b}" and query "{x} of {y}": a and x share slot 0, b and y share slot 1, so a target that starts
// with {b!r:>4} comes out starting with {y!r:>4}. A repeated key keeps its slot, which is why the
// icu cases with {n} twice show message:0 two times, once as selector and once as value.
TEST(PlaceholderReform, RewritesWrittenKeysBySlot) {
    struct Case {
        std::string_view syntax;
        std::string candidate_source, candidate_target, query_source;
        std::string expected;
    };
    // The text around the query's placeholders plays no part: "Remove {file}?" against "Delete
    // {file}?" reforms to the unchanged target. The flag is then false, because it reports a
    // changed key and not merely a successful mapping.
    const Case cases[] = {
        {"python-brace", "Delete {file}?", "Supprimer {file} ?", "Delete {path}?",
         "Supprimer {path} ?|true|v1|brace:0:value:any"},
        {"python-brace", "Delete {file}?", "Supprimer {file} ?", "Remove {file}?",
         "Supprimer {file} ?|false|v1|brace:0:value:any"},
        // Order and repeats follow the target; the rest of a placeholder stays.
        {"python-brace", "{a} of {b}", "{b!r:>4} / { a } / {b}", "{x} of {y}",
         "{y!r:>4} / { x } / {y}|true|v1|brace:0:value:any;brace:1:value:any"},
        // Unused source placeholders are ignored.
        {"python-brace", "{a} {b}", "{b}", "{x} {y}", "{y}|true|v1|brace:0:value:any;brace:1:value:any"},
        {"python-brace", "{a} {b}", "rien", "{x} {y}", "rien|false|v1|brace:0:value:any;brace:1:value:any"},
        {"python-brace", "{a}", "", "{b}", "|false|v1|brace:0:value:any"},
        // Keyless placeholders map by position in their family and are copied.
        {"c-printf", "%d files", "%f fichiers", "%d items", "%f fichiers|false|v1|printf:0:value:integer"},
        // A key is only rewritten when both sides write one.
        {"c-printf", "%1$s", "%1$s!", "%s", "%1$s!|false|v1|printf:0:value:string"},
        {"c-printf", "%s", "%s!", "%1$s", "%s!|false|v1|printf:0:value:string"},
        {"c-printf", "%1$s %2$d", "%2$d %1$s", "%2$s %1$d",
         "%1$d %2$s|true|v1|printf:0:value:string;printf:1:value:integer"},
        {"ruby-format", "%<a>s", "[%<a>-5s]", "%<long_name>s", "[%<long_name>-5s]|true|v1|printf:0:value:string"},
        {"icu", "{n, plural, other {#}}", "{n,plural,other{# x}}", "{count, plural, one {#}}",
         "{count,plural,other{# x}}|true|v1|message:0:selector:number"},
        // Value types: any matches everything; integer, number and float match each other.
        {"python-brace", "{a:d}", "{a:.2f} {a}", "{b:x}", "{b:.2f} {b}|true|v1|brace:0:value:integer"},
        {"swift-interpolation", "\\(a)", "\\( a )", "\\(b.c)", "\\( b.c )|true|v1|swift:0:value:any"},
        // A key that is both a selector and a plain value in the source may be
        // either in the target, in any order; a text reformed against itself
        // comes back unchanged.
        {"icu", "{n, plural, other {#}} ({n})", "{n, plural, other {#}} ({n})", "{n, plural, other {#}} ({n})",
         "{n, plural, other {#}} ({n})|false|v1|message:0:selector:number;message:0:value:any"},
        {"icu", "{n, plural, other {#}} ({n})", "({n}) {n, plural, other {# x}}", "{c, plural, other {#}} ({c})",
         "({c}) {c, plural, other {# x}}|true|v1|message:0:selector:number;message:0:value:any"},
    };
    for (const Case& c : cases) {
        // Detection is limited to the case's own syntax, so text such as "%d" is not picked up in
        // a python-brace case. The target is printed on failure to tell which row broke.
        EXPECT_EQ(reform(c.candidate_source, c.candidate_target, c.query_source, options_for({c.syntax})), c.expected)
            << c.candidate_target;
    }
}

// Each row fails for one of three reasons: the signatures of source and query differ, a target
// placeholder has no counterpart in the source, or it has one with another role or value type.
TEST(PlaceholderReform, Errors) {
    struct Case {
        std::string_view syntax;
        std::string candidate_source, candidate_target, query_source;
        std::string message;
    };
    // Keyless placeholders are reported under generated keys that count from zero. With source "%d
    // files" only "@0" exists, so the second %d of the target "%d %d" is "@1" and maps to nothing,
    // even though its type would match.
    const Case cases[] = {
        {"python-brace", "Delete {file}?", "Supprimer {other} ?", "Delete {path}?",
         "target placeholder \"other\" (python-brace) does not map to the candidate source"},
        {"python-brace", "Delete {file}?", "Supprimer {file} ?", "Delete {path} {n}?",
         "candidate placeholder signature \"v1|brace:0:value:any\" is incompatible with query signature "
         "\"v1|brace:0:value:any;brace:1:value:any\""},
        {"c-printf", "%d files", "%s fichiers", "%d items",
         "target placeholder \"@0\" (c-printf) has an incompatible role or value type"},
        {"c-printf", "%d files", "%d %d", "%d items",
         "target placeholder \"@1\" (c-printf) does not map to the candidate source"},
        // Roles must be equal even where value types agree.
        {"icu", "{n, plural, other {#}}", "{n, number}", "{m, plural, other {#}}",
         "target placeholder \"n\" (icu-message-format-1) has an incompatible role or value type"},
        {"icu", "{d, date}", "{d, time}", "{e, date}",
         "target placeholder \"d\" (icu-message-format-1) has an incompatible role or value type"},
        {"icu", "{n, plural, other {#}} ({n, date})", "{n, time}", "{m, plural, other {#}} ({m, date})",
         "target placeholder \"n\" (icu-message-format-1) has an incompatible role or value type"},
        // The first offending target placeholder is the one reported.
        {"python-brace", "{a:s}", "{a:d} {zz}", "{b:s}",
         "target placeholder \"a\" (python-brace) has an incompatible role or value type"},
        {"python-brace", "", "{x}", "", "target placeholder \"x\" (python-brace) does not map to the candidate source"},
    };
    for (const Case& c : cases) {
        // The prefix added here matches the one the helper writes, so a row that unexpectedly
        // succeeds also fails the comparison.
        EXPECT_EQ(reform(c.candidate_source, c.candidate_target, c.query_source, options_for({c.syntax})),
                  "error: " + c.message)
            << c.candidate_target;
    }
}

// Which text is examined first decides which error a caller sees when several are bad. The limits
// are moved between the checks so that a different text is the first to break one.
TEST(PlaceholderReform, DetectionErrorsComeInOrderSourceQueryTarget) {
    PlaceholderOptions options = options_for({"python-brace"});
    options.max_occurrences = 1;
    // The three texts hold two, four and three placeholders in checking order, so each of them
    // breaks the limit of one. The message gives the limit, not the number found.
    EXPECT_EQ(reform("{a}{b}", "{a}{b}{c}", "{a}{b}{c}{d}", options),
              "error: placeholder occurrence limit 1 exceeded");
    options.max_occurrences = 4;
    options.max_input_bytes = 5;
    // The source has 3 bytes and fits. The query "{b}  +" has 6 and the target "{a} +++" has 7, so
    // the reported 6 shows that the query is examined before the target.
    EXPECT_EQ(reform("{a}", "{a} +++", "{b}  +", options), "error: placeholder input is 6 bytes; limit is 5");
    // With the query cut to 3 bytes, the target's 7 bytes are the first to pass the limit.
    EXPECT_EQ(reform("{a}", "{a} +++", "{b}", options), "error: placeholder input is 7 bytes; limit is 5");
    // The byte limit has to go up again first, since the nested query is 6 bytes long and would
    // otherwise fail on its size before its depth is looked at.
    options.max_input_bytes = 64;
    options.max_nesting = 1;
    // The outer brace at byte 0 is the one named, although it is the inner {c} that makes the
    // second level.
    EXPECT_EQ(reform("{a}", "{a}", "{b{c}}", options), "error: placeholder at byte 0 exceeds the nesting limit 1");
}

// The same option bounds both the input texts and the result, so a short target can still fail
// once a longer query key is put in.
TEST(PlaceholderReform, OutputLimitIsMaxInputBytes) {
    PlaceholderOptions options = options_for({"python-brace"});
    options.max_input_bytes = 18;
    // The result is 10 bytes of "Supprimer ", 6 of "{path}" and 2 of " ?", which makes exactly 18.
    // A length equal to the limit is accepted.
    EXPECT_EQ(reform("Delete {file}?", "Supprimer {file} ?", "Delete {path}?", options),
              "Supprimer {path} ?|true|v1|brace:0:value:any");
    // The piece that passes the limit names the length reached: "}" at 17
    // fits, the final " ?" reaches 19.
    EXPECT_EQ(reform("Delete {file}?", "Supprimer {file} ?", "Delete {paths}?", options),
              "error: reformed placeholder output exceeds the 18-byte limit at 19 bytes");
    // Here the query's key is the piece that passes the limit.
    options.max_input_bytes = 15;
    // The inputs are 11, 15 and 15 bytes, so all pass the input check and the failure comes from
    // the output alone. "Supprimer {" takes 11 bytes and "paths" brings it to 16.
    EXPECT_EQ(reform("Delete {f}?", "Supprimer {f} ?", "Delete {paths}?", options),
              "error: reformed placeholder output exceeds the 15-byte limit at 16 bytes");
}

// Pieces are collected as views with a running total, and the limit is tested before a piece is
// taken. A refused piece must leave the total as it was.
TEST(PlaceholderReform, AppendPieceSaturatesAndKeepsOnlyNonEmptyPieces) {
    std::vector<std::string_view> pieces;
    std::uint64_t total = 0;
    // An empty piece succeeds without being stored, which is why the list below holds just "abcd".
    ASSERT_TRUE(append_reform_piece(pieces, total, "", 4).has_value());
    ASSERT_TRUE(append_reform_piece(pieces, total, "abcd", 4).has_value());
    EXPECT_EQ(pieces, std::vector<std::string_view>{"abcd"});
    // The error carries the length that would have been reached, 4 + 1 = 5, while the total
    // checked next is still 4.
    EXPECT_EQ(append_reform_piece(pieces, total, "e", 4).error(), PlaceholderError::reform_output_too_large(5, 4));
    EXPECT_EQ(total, 4u);
    // Adding 3 to UINT64_MAX - 1 would wrap round to 1 and appear to fit. The sum must stop at
    // UINT64_MAX so that it still compares as larger than the limit.
    total = UINT64_MAX - 1;
    EXPECT_EQ(append_reform_piece(pieces, total, "xyz", UINT64_MAX - 1).error(),
              PlaceholderError::reform_output_too_large(UINT64_MAX, UINT64_MAX - 1));
}

TEST(PlaceholderReform, PythonArgumentsAreCheckedFirst) {
    using Names = std::optional<std::vector<std::string>>;
    // A limit of zero is refused as a bad argument, through format_detect_error rather than the
    // placeholder error formatter used elsewhere in these tests.
    const auto zero = reform_placeholders("a", "b", "c", {{}, {}, true, 0, {}, {}, {}});
    ASSERT_FALSE(zero.has_value());
    EXPECT_EQ(format_detect_error(zero.error()), "max_input_bytes must be greater than zero");
    // Only the brace syntax is named, while the texts also contain %s, so the result shows whether
    // any other syntax was detected. With %s counted, the signature would have had a printf entry.
    const auto reformed = reform_placeholders("%s {n}", "{n} %s", "%s {m}",
                                              {{}, Names{{"python-brace-format"}}, true, {}, {}, {}, {}});
    ASSERT_TRUE(reformed.has_value());
    // The flag turns auto-detection off: '%s' is no placeholder then.
    EXPECT_EQ(*reformed, (ReformResult{"{m} %s", "v1|brace:0:value:any", true}));
}

// The expected signature comes from canonicalize_text and not from the reform itself, so the two
// ways of computing it are held against each other.
TEST(PlaceholderReform, ATextReformedAgainstItselfComesBackUnchanged) {
    // Fragments of every grammar, so that all families, generated keys and
    // repeats meet; whatever the text, its own reform changes nothing.
    const std::vector<std::string_view> alphabet = {
        "{a}", "{b}", "{}", "%s", "%d", "%1$s", "%(n)d", "{{m}}", "${x}", "$y", "{n, plural, other {#}}", "{$v}",
        "{ $f }", "%1", "%n", "%1%", "~a", "~d", "\\(e)", "%0:s", "%qs", " ", "x", "\xc3\xa9", "\x1f", "{", "%"};
    std::vector<PlaceholderSyntax> every;
    // Walking the ids up to syntax_count brings in each syntax without a list of names, so a
    // syntax added to the enum is covered here without an edit.
    for (std::size_t id = 0; id < syntax_count; ++id) every.push_back(static_cast<PlaceholderSyntax>(id));
    const PlaceholderOptions options = build_placeholder_options(every, {}, false);
    // The fixed seed gives the same texts on each run, so a failure can be repeated; the text
    // itself is printed with each check.
    testing::Lcg random{11};
    for (int round = 0; round < 1000; ++round) {
        const std::string text = testing::random_text(random, alphabet, random.next() % 24);
        const auto form = canonicalize_text(text, options);
        ASSERT_TRUE(form.has_value()) << text;
        const auto reformed = reform_candidate_target(text, text, text, options);
        ASSERT_TRUE(reformed.has_value()) << text;
        EXPECT_EQ(*reformed, (ReformResult{text, form->signature, false})) << text;
    }
}

// Builds source, query, target and expected result side by side from the same random choices, so
// the expectation does not depend on the code under test.
TEST(PlaceholderReform, RenamedQueryRenamesTheTargetBySlot) {
    // The query is the candidate source with its names swapped one for one;
    // the target, written in any order with repeats, follows the renaming.
    const std::string_view names[] = {"a", "b", "c"};
    // The name "a" stands on both sides: a becomes q, and c becomes a. Renaming by repeated text
    // replacement would carry c on to q, so this catches any mapping that does not go by slot.
    const std::string_view renamed[] = {"q", "r", "a"};
    testing::Lcg random{5};
    const PlaceholderOptions options = options_for({"python-brace"});
    for (int round = 0; round < 500; ++round) {
        std::string source, query, target, expected;
        std::vector<std::size_t> used;
        // At least one placeholder is written, which keeps used non-empty for the modulo below.
        for (std::uint32_t i = 0, n = 1 + random.next() % 5; i < n; ++i) {
            const std::size_t name = random.next() % 3;
            used.push_back(name);
            source += "{" + std::string(names[name]) + "} ";
            query += "{" + std::string(renamed[name]) + "} ";
        }
        for (std::uint32_t i = 0, n = random.next() % 5; i < n; ++i) {
            // Picking from used, and not from names, keeps the target to keys that the source
            // really has. Any other key would make the reform fail.
            const std::size_t name = used[random.next() % used.size()];
            // The ":>4" and the angle brackets are there to show that only the key changes and the
            // rest is copied.
            target += "<{" + std::string(names[name]) + ":>4}>";
            expected += "<{" + std::string(renamed[name]) + ":>4}>";
        }
        const auto reformed = reform_candidate_target(source, target, query, options);
        ASSERT_TRUE(reformed.has_value()) << source << " / " << target;
        EXPECT_EQ(reformed->text, expected) << source << " / " << target;
        // No name maps to itself, so a target with even one placeholder counts as rewritten. The
        // target is empty when the loop above ran zero times.
        EXPECT_EQ(reformed->rewritten, !target.empty()) << source << " / " << target;
    }
}

}  // namespace
}  // namespace zarno::placeholder
