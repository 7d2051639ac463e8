/*
 * Checks find_placeholders against expected lists, at its limits and on random text. The table
 * tests use detect from the fixture, which turns a result into one string per occurrence, or into
 * a single error string. For the address rule, reference_qt_arg works out the answer in the
 * plainest way and the finder must give the same spans. The last test has no expected output and
 * checks only that returned lists are well formed. Both random tests use fixed seeds, so a failing
 * text comes back on the next run.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "placeholder_fixture.hpp"

namespace zarno::placeholder {
namespace {

using testing::auto_options;
using testing::detect;
using testing::options_for;
using Found = std::vector<std::string>;

// An expected string gives the syntax, the matched text with its start byte, the key, the role and
// the value type. In "python-brace {0}@0 key=0@1 value any" the placeholder starts at byte 0 and
// its key at byte 1. A generated key such as @0 has no offset after it.
TEST(FindPlaceholders, TriggerRulesAndKeys) {
    struct Case {
        std::string label;
        PlaceholderOptions options;
        std::string text;
        Found expected;
    };
    // A doubled percent passes over a single byte, so in "%%%d" the scan steps from 0 to 1 to 2
    // and finds %d at byte 2. Braces depend on the mode: python-brace alone finds nothing in
    // "{{name}}", while in automatic mode "{{0}" falls back to the second brace at byte 1.
    const Case cases[] = {
        {"empty text", auto_options(), "", {}},
        {"keyless printf numbered", options_for({"c-printf"}), "%d and %s",
         {"c-printf %d@0 key=@0 value integer", "c-printf %s@7 key=@1 value string"}},
        {"only keyless ones count", options_for({"python-brace"}), "{0} {}",
         {"python-brace {0}@0 key=0@1 value any", "python-brace {}@4 key=@0 value any"}},
        {"counters per family", options_for({"c-printf", "python-brace"}), "%s {} %d",
         {"c-printf %s@0 key=@0 value string", "python-brace {}@3 key=@0 value any",
          "c-printf %d@6 key=@1 value integer"}},
        {"two syntaxes of one family share a counter", options_for({"python-brace", "cxx-std-format"}),
         "{} {}", {"python-brace {}@0 key=@0 value any", "python-brace {}@3 key=@1 value any"}},
        {"enabled order decides within a group", options_for({"dotnet-composite", "python-brace"}), "{0} {}",
         {"dotnet-composite {0}@0 key=0@1 value any", "python-brace {}@4 key=@0 value any"}},
        {"brace after a dollar", options_for({"python-brace"}), "${name}", {}},
        {"double brace passed over", options_for({"python-brace"}), "{{name}}", {}},
        {"double brace in auto mode", auto_options(), "{{name}}", {"mustache {{name}}@0 key=name@2 value any"}},
        {"second brace examined when no tag", auto_options(), "{{0}", {"python-brace {0}@1 key=0@2 value any"}},
        {"dollar before a double brace", auto_options(), "${{x}}", {"python-brace {x}@2 key=x@3 value any"}},
        {"dollar before a passed double brace", options_for({"python-brace"}), "${{x}}", {}},
        {"doubled percent", options_for({"c-printf"}), "%%d", {"c-printf %d@1 key=@0 value integer"}},
        {"three percents", options_for({"c-printf"}), "%%%d", {"c-printf %d@2 key=@0 value integer"}},
        {"adjacent", options_for({"python-brace"}), "{0}{1}",
         {"python-brace {0}@0 key=0@1 value any", "python-brace {1}@3 key=1@4 value any"}},
        {"backslash protects nothing", options_for({"c-printf"}), "\\%d", {"c-printf %d@1 key=@0 value integer"}},
        {"byte offsets", options_for({"c-printf"}), "\xc3\xa9 %s", {"c-printf %s@3 key=@0 value string"}},
        {"nested ones are not reported", options_for({"ecmascript-template", "python-brace"}), "${a} {b}",
         {"ecmascript-template ${a}@0 key=a@2 value any", "python-brace {b}@5 key=b@6 value any"}},
        {"excluded syntax skipped", build_placeholder_options({PlaceholderSyntax::c_printf},
                                                             {"no-c-format c-format"}, false),
         "%d", {}},
        {"excluded auto syntax", build_placeholder_options({}, {"no-python-brace-format"}, true),
         "{x} %s", {"c-printf %s@4 key=@0 value string"}},
        {"auto finds exactly six syntaxes", auto_options(),
         "{{m}} {$f} {p} ${e} %s %1 $sh %(x)d ~a",
         {"mustache {{m}}@0 key=m@2 value any", "fluent {$f}@6 key=f@8 value any",
          "python-brace {p}@11 key=p@12 value any", "ecmascript-template ${e}@15 key=e@17 value any",
          "c-printf %s@20 key=@0 value string", "qt-arg %1@23 key=1@24 value any"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detect(c.text, c.options), c.expected) << c.label;
    }
}

TEST(FindPlaceholders, AddressEscapesInAutoMode) {
    // A '%' with two hex digits is an escape, not a reference, when the word before it looks like
    // an address: it holds "://", '?' or '#', or starts with '/' once leading quotes and brackets
    // are removed. In "/x %s%41" the word before %41 is just "%s", so %41 is still reported.
    const struct {
        std::string text;
        Found expected;
    } cases[] = {
        {"open file:///a%20b", {}},
        {"open /srv/a%20b", {}},
        {"see (\"/a%20b", {}},                          // leading quote and parenthesis removed
        {"go to x?q=%41", {}},
        {"x#%41", {}},
        {"a %20b", {"qt-arg %20@2 key=20@3 value any"}},  // empty word: left to the groups
        {"(\"' %41", {"qt-arg %41@4 key=41@5 value any"}},
        {"\"'(%41", {"qt-arg %41@3 key=41@4 value any"}},  // only the removable characters
        {"a/b%41", {"qt-arg %41@3 key=41@4 value any"}}, // '/' not at the start
        {"http:/x%41", {"qt-arg %41@7 key=41@8 value any"}},
        {"/x\xe3\x80\x80%41", {"qt-arg %41@5 key=41@6 value any"}},  // ideographic space ends the word
        {"/x %s%41", {"c-printf %s@3 key=@0 value string", "qt-arg %41@5 key=41@6 value any"}},
        {"/x%4", {"qt-arg %4@2 key=4@3 value any"}},     // needs two hex digits
        {"/a%1f%s", {"c-printf %s@5 key=@0 value string"}},  // non-hex pair is not an escape
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detect(c.text, auto_options()), c.expected) << c.text;
    }
    // Outside auto-detection the rule does not apply.
    EXPECT_EQ(detect("open /srv/a%20b", options_for({"qt-arg"})), Found{"qt-arg %20@11 key=20@12 value any"});
}

TEST(FindPlaceholders, Limits) {
    PlaceholderOptions options = options_for({"c-printf"});
    options.max_input_bytes = 4;
    // The limit is inclusive: this 4-byte text passes, and one more space makes the whole call
    // fail with no partial list.
    EXPECT_EQ(detect("%d%s", options), (Found{"c-printf %d@0 key=@0 value integer", "c-printf %s@2 key=@1 value string"}));
    EXPECT_EQ(detect("%d%s ", options), Found{"error: placeholder input is 5 bytes; limit is 4"});

    // The options are built afresh because the input limit of 4 would refuse the 5-byte "%d %d"
    // before any occurrence is counted.
    options = options_for({"c-printf"});
    options.max_occurrences = 2;
    EXPECT_EQ(detect("%d %d", options).size(), 2u);
    EXPECT_EQ(detect("%d %d %d", options), Found{"error: placeholder occurrence limit 2 exceeded"});

    // A match longer than the limit fails where it starts.
    options = options_for({"c-printf"});
    // The first match, %.2f, is exactly 4 bytes and passes; %10.2f has 6 and starts at byte 7, and
    // its error replaces the whole list.
    options.max_placeholder_bytes = 4;
    EXPECT_EQ(detect("%.2f x %10.2f", options), Found{"error: placeholder at byte 7 exceeds the 4-byte limit"});

    // An unclosed brace fails with the size error when a brace syntax is a candidate.
    const std::string unclosed = "x {" + std::string(70'000, 'a');
    // The brace at byte 2 has 70000 bytes after it and no closing one, so the search runs past the
    // default limit of 65536.
    EXPECT_EQ(detect(unclosed, options_for({"python-brace"})),
              Found{"error: placeholder at byte 2 exceeds the 65536-byte limit"});
    EXPECT_EQ(detect(unclosed, auto_options()), Found{"error: placeholder at byte 2 exceeds the 65536-byte limit"});
    // No brace syntax is enabled, so the open brace is not tried and its length does not matter.
    EXPECT_EQ(detect(unclosed, options_for({"c-printf"})), Found{});
    // Ending within the limit is no error.
    EXPECT_EQ(detect("{" + std::string(65'535, 'a'), auto_options()), Found{});
}

TEST(FindPlaceholders, HostileTextKeepsItsResults) {
    // The remembered delimiter searches must answer like fresh searches.
    std::string text;
    // These 100 bytes yield no match of their own, so the first one is {{name}} at byte 100. The
    // later {{ }} at 117 has no name and is no mustache tag; its second brace gives the
    // python-brace match at 118.
    for (int i = 0; i < 50; ++i) text += "{{";
    text += "{{name}} {{{x}}} {{ }} {{y}}";
    EXPECT_EQ(detect(text, auto_options()),
              (Found{"mustache {{name}}@100 key=name@102 value any", "mustache {{{x}}}@109 key=x@112 value any",
                     "python-brace { }@118 key=@0 value any", "mustache {{y}}@123 key=y@125 value any"}));

    std::string percents;
    // The run is one 3000-byte word in which each '%' has two hex digits, so looking back afresh
    // every time would take quadratic time. It yields nothing, /x%41 is an address escape, and
    // only the last %41 is reported.
    for (int i = 0; i < 1000; ++i) percents += "%BB";
    percents += " /x%41 %41";
    EXPECT_EQ(detect(percents, auto_options()),
              Found{"qt-arg %41@" + std::to_string(percents.size() - 3) + " key=41@" +
                    std::to_string(percents.size() - 2) + " value any"});

    // Openings that one scan passes escaped, or escaped inside its quotes,
    // settle without a scan each: the results are those of scans of their own.
    std::string escaped;
    // Each round adds 82 bytes: a brace, 40 escaped braces and a closing brace. The last escaped
    // brace stands right before the closing one, so the two read as {} at byte 80 and, one round
    // later, at 162.
    for (int i = 0; i < 2; ++i) {
        escaped += '{';
        for (int j = 0; j < 40; ++j) escaped += "\\{";
        escaped += '}';
    }
    escaped += "{'";
    for (int j = 0; j < 40; ++j) escaped += "\\{";
    escaped += "'}'}' {a}";
    EXPECT_EQ(detect(escaped, auto_options()),
              (Found{"python-brace {}@80 key=@0 value any", "python-brace {}@162 key=@1 value any",
                     "python-brace {a}@252 key=a@253 value any"}));
    std::vector<PlaceholderSyntax> every;
    for (std::size_t id = 0; id < syntax_count; ++id) every.push_back(static_cast<PlaceholderSyntax>(id));
    EXPECT_EQ(detect(escaped, build_placeholder_options(every, {}, false)),
              (Found{"cxx-std-format {}@80 key=@0 value any", "cxx-std-format {}@162 key=@1 value any",
                     "java-message-format {a}@252 key=a@253 value any"}));

    std::string parens;
    // The only closing parenthesis belongs to the last piece, so all 1000 openings lead toward the
    // same one. They fill 2000 bytes, which puts %(k)s at byte 2000.
    for (int i = 0; i < 1000; ++i) parens += "%(";
    parens += "%(k)s";
    EXPECT_EQ(detect(parens, options_for({"python-percent"})),
              Found{"python-percent %(k)s@2000 key=k@2002 value string"});
}

}  // namespace
}  // namespace zarno::placeholder

namespace zarno::placeholder {
namespace {

// A small deterministic generator, so that failures reproduce.
// The address rule as written: look back from each '%' for the word, every time.
std::vector<std::pair<std::uint64_t, std::uint64_t>> reference_qt_arg(std::string_view text) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> found;
    // The cast is needed because isxdigit takes unsigned char values, and the texts hold bytes
    // above 0x7f that may be negative as plain char.
    const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    std::uint64_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] != '%') {
            ++pos;
            continue;
        }
        // Only one byte is passed over, so the second '%' is looked at in turn: "%%4" gives a
        // reference from 1 to 3.
        if (pos + 1 < text.size() && text[pos + 1] == '%') {
            ++pos;
            continue;
        }
        if (text.size() - pos >= 3 && hex(text[pos + 1]) && hex(text[pos + 2])) {
            // Goes back to the nearest space or two-byte no-break space. The random alphabet holds
            // no other word separator; one added there has to be added to this loop too.
            std::uint64_t from = pos;
            while (from > 0 && text[from - 1] != ' ' &&
                   !(from >= 2 && text.substr(from - 2, 2) == "\xc2\xa0")) {
                --from;
            }
            std::string_view word = text.substr(from, pos - from);
            while (!word.empty() && std::string_view("\"'(<").find(word[0]) != std::string_view::npos) {
                word.remove_prefix(1);
            }
            // The test for an empty word comes first because word[0] must not be read then. For
            // "(/b%41" the parenthesis has been stripped, the word is "/b", and %41 is passed
            // over.
            if (!word.empty() && (word.find("://") != std::string_view::npos || word[0] == '/' ||
                                  word.find_first_of("?#") != std::string_view::npos)) {
                ++pos;
                continue;
            }
        }
        // Takes the whole run of digits, with end just past it: "%41b" gives the span 0 to 3, and
        // a '%' without a digit gives none.
        std::uint64_t end = pos + 1;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        if (end > pos + 1) {
            found.emplace_back(pos, end);
            pos = end;
        } else {
            ++pos;
        }
    }
    return found;
}

TEST(FindPlaceholders, AddressRuleMatchesTheWrittenRuleOnRandomText) {
    // None of these bytes completes a printf conversion in auto mode, so only
    // percent-number references can be found.
    const std::vector<std::string_view> alphabet = {" ", "/", ":", "?", "#", "\"", "(", "<", "b", "%",
                                                    "4", "1", "\xc2\xa0", "//", "%4", "%%"};
    testing::Lcg random{42};
    PlaceholderOptions options = testing::auto_options();
    // Without this, a text with many references could end in the occurrence error and fail the
    // ASSERT below before any spans are compared.
    options.max_occurrences = UINT64_MAX;
    for (int round = 0; round < 2000; ++round) {
        const std::string text = testing::random_text(random, alphabet, 1 + random.next() % 40);
        const auto found = find_placeholders(text, options);
        ASSERT_TRUE(found.has_value()) << text;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
        for (const auto& o : *found) spans.emplace_back(o.start, o.end);
        ASSERT_EQ(spans, reference_qt_arg(text)) << text;
    }
}

TEST(FindPlaceholders, RandomTextKeepsTheInvariants) {
    // Fragments of every grammar, quotes, escapes, ill-formed and
    // truncated UTF-8, with small limits so that the size and nesting errors
    // are reached too.
    const std::vector<std::string_view> alphabet = {
        "{", "}", "{{", "}}", "$", "%", "\\", "(", ")", "'", "\"", "a", "1", "$n", " ", ":", "!", ",", "[",
        "]", "L", "n", "t", "<", ">", "#", "/", "->", "\xc3\xa9", "\xff", "\xe2\x80", "\xe3\x80\x80", "%(", "s",
        "d", "T", "&", "^", "~", ".", "\\(", "%1%", "~3,'0", "ql", "*", ", plural,", "$x", "%0:"};
    std::vector<PlaceholderSyntax> every;
    for (std::size_t id = 0; id < syntax_count; ++id) every.push_back(static_cast<PlaceholderSyntax>(id));
    PlaceholderOptions all = build_placeholder_options(every, {}, false);
    PlaceholderOptions automatic = testing::auto_options();
    // The loop goes over pointers so that the limits land in the two option objects themselves; a
    // list of the objects would hold copies.
    for (PlaceholderOptions* options : {&all, &automatic}) {
        options->max_placeholder_bytes = 24;
        options->max_nesting = 3;
        options->max_occurrences = 1000;
    }
    testing::Lcg random{7};
    for (int round = 0; round < 3000; ++round) {
        const std::string text = testing::random_text(random, alphabet, random.next() % 48);
        for (const PlaceholderOptions* options : {&all, &automatic}) {
            const auto found = find_placeholders(text, *options);
            // The small limits make errors a legitimate outcome, so a failed call is passed over;
            // a returned list must satisfy the fixture's checks under the same options.
            if (found) testing::expect_well_formed(text, *found, *options);
        }
    }
}

}  // namespace
}  // namespace zarno::placeholder
