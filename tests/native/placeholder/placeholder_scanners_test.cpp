// One table per grammar: each case enables one syntax (or auto-detection) and
// lists what detection finds, described as
// "<syntax> <text>@<start> key=<key>[@<key_start>] <role> <value type>".

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "placeholder/character_classes.hpp"
#include "placeholder/placeholder_scanners.hpp"
#include "placeholder_fixture.hpp"

namespace zarno::placeholder {
namespace {

using testing::auto_options;
using testing::detect;
using testing::options_for;

// Holds one row of a grammar table for run_cases: `syntax` picks the options, `text` goes through
// detect, and the resulting strings must equal `expected` in number, order and wording. An empty
// list demands that nothing comes back, not even an error, because detect reports a failed scan as
// an "error: ..." string in the same vector.
struct GrammarCase {
    std::string_view syntax;  // "auto" for auto-detection
    // Positions in the expected strings are byte offsets into this text, so a two-byte letter such
    // as "\xc3\xa9" moves what follows it by two.
    std::string text;
    std::vector<std::string> expected;
};

void run_cases(const std::vector<GrammarCase>& cases) {
    for (const GrammarCase& c : cases) {
        // A named syntax is tried alone, which lets rows give the same text different meanings:
        // "%b" is a placeholder for c-printf and nothing for "auto".
        const PlaceholderOptions options = c.syntax == "auto" ? auto_options() : options_for({c.syntax});
        // EXPECT rather than ASSERT, so one failing row does not hide the rows after it; the
        // message names the syntax and the text because the rows share this line.
        EXPECT_EQ(detect(c.text, options), c.expected) << c.syntax << " on '" << c.text << "'";
    }
}

// Pins the rules of balanced_scan for escapes, quotes, both limits and both bracket kinds. The
// random comparison further down relies on reference_balanced_scan, which follows the same rules,
// so a change of rule has to be made in both places.
TEST(PlaceholderGrammar, BalancedScan) {
    using O = BalancedScan::Outcome;
    struct Case {
        std::string text;
        // `open` is the offset of the opening bracket, `max_bytes` the greatest distance from it
        // that may be looked at, and `max_nesting` the permitted depth with the outer bracket
        // counted as one.
        std::uint64_t open, max_bytes, max_nesting;
        O outcome;
        // An offset into the whole text, not a distance from `open`: "x{a{b}c}" scanned from 1
        // closes at 7.
        std::uint64_t close;
    };
    // The limit rows turn on the distance of the last byte looked at. With a limit of 4, "{abc}"
    // closes at distance 4 and passes, while "{abcd}" would close at 5 and is too long. "{abcd"
    // has its last byte at distance 4, so the text runs out first and the scan is unclosed;
    // "{abcde" has a byte at 5 and is too long.
    const Case cases[] = {
        {"{a}", 0, 64, 64, O::closed, 2},
        {"x{a{b}c}", 1, 64, 64, O::closed, 7},
        {"{a\\}b}", 0, 64, 64, O::closed, 5},       // escaped close
        {"{'}'}", 0, 64, 64, O::closed, 4},         // quoted close
        {"{\"it's\"}", 0, 64, 64, O::closed, 7},    // apostrophe inside double quotes
        {"{it's}", 0, 64, 64, O::unclosed, 0},      // the apostrophe opens a quote
        {"{abc", 0, 64, 64, O::unclosed, 0},
        {"{abc}", 0, 4, 64, O::closed, 4},          // the closing byte is 4 bytes on
        {"{abcd}", 0, 4, 64, O::too_long, 0},
        {"{abcd", 0, 4, 64, O::unclosed, 0},        // ends within the limit
        {"{abcde", 0, 4, 64, O::too_long, 0},
        {"{a}", 0, 64, 1, O::closed, 2},
        {"{a{b}}", 0, 64, 1, O::too_deep, 0},
        {"(a(b)c)", 0, 64, 64, O::closed, 6},
        {"(a{)", 0, 64, 64, O::closed, 3},          // other brackets do not count
    };
    for (const Case& c : cases) {
        const BalancedScan scan = balanced_scan(c.text, c.open, c.max_bytes, c.max_nesting);
        EXPECT_EQ(scan.outcome, c.outcome) << c.text;
        // `close` has a meaning for closed scans alone; the 0 in the other rows is filler and is
        // not compared.
        if (c.outcome == O::closed) {
            EXPECT_EQ(scan.close, c.close) << c.text;
        }
    }
}

// The scan as a plain walk over every byte: what the block-wise skipping of
// plain text must agree with.
BalancedScan reference_balanced_scan(std::string_view text, std::uint64_t open, std::uint64_t max_bytes,
                                     std::uint64_t max_nesting) {
    // A byte other than '(' is taken for a brace, so the caller must pass an `open` that lies
    // inside the text and on '(' or '{'.
    const char close_byte = text[open] == '(' ? ')' : '}';
    std::uint64_t depth = 0;
    char quote = 0;
    bool escaped = false;
    // The walk starts on the opening bracket itself, which raises `depth` from 0 to 1 like a
    // nested one would. That is why a nesting limit of 1 admits "{a}" but not "{a{b}}".
    for (std::uint64_t at = open; at < text.size(); ++at) {
        // Tested before the byte is read, so a closing bracket beyond the limit no longer counts.
        // If the text ends first, the loop runs out instead and the result is unclosed.
        if (at - open > max_bytes) return {BalancedScan::Outcome::too_long};
        const char byte = text[at];
        // Escapes come before quotes and brackets: the byte after a backslash loses its meaning
        // even inside a quote, and an escaped backslash does not escape the byte after it.
        if (escaped) {
            escaped = false;
        } else if (byte == '\\') {
            escaped = true;
        } else if (quote != 0) {
            // Inside a quote just the same quote character or a backslash matters. Brackets and
            // the other quote character are passed over, so the apostrophe in "{\"it's\"}" opens
            // nothing.
            if (byte == quote) quote = 0;
        } else if (byte == '"' || byte == '\'') {
            quote = byte;
        } else if (byte == text[open]) {
            // Depth is raised before the comparison, so the error falls on the first bracket that
            // goes beyond the limit, even if the text would balance later.
            if (++depth > max_nesting) return {BalancedScan::Outcome::too_deep};
        } else if (byte == close_byte) {
            if (depth > 0) --depth;
            // The first return to depth zero ends the scan; whatever follows the closing bracket
            // is never looked at.
            if (depth == 0) return {BalancedScan::Outcome::closed, at};
        }
    }
    return {BalancedScan::Outcome::unclosed};
}

TEST(PlaceholderGrammar, BalancedScanAgreesWithAByteByByteWalk) {
    // Long runs of plain text between the bytes that count, so that they
    // fall on every position of the sixteen-byte blocks, and limits that end
    // inside a block, on an escape or on its escaped byte.
    const std::vector<std::string_view> alphabet = {"{", "}", "(", ")", "\\", "'", "\"", "a", "bcdefgh",
                                                    "ijklmnopqrstuvwxyz0123", "\xc3\xa9", " "};
    // A constant seed instead of the time, so that a failing text turns up again on the next run.
    testing::Lcg random{29};
    for (int round = 0; round < 20000; ++round) {
        // The bracket is put first so that offset 0 is a valid opening for both scans, whatever
        // pieces follow it.
        std::string text = random.next() % 2 == 0 ? "{" : "(";
        text += testing::random_text(random, alphabet, random.next() % 40);
        // About a third of the rounds get a limit of 65536, the rest one from 0 to 79. With 0, any
        // byte after the opening bracket already makes the scan too long.
        const std::uint64_t max_bytes = random.next() % 3 == 0 ? 65536 : random.next() % 80;
        // Between 1 and 4, never 0, since a limit of 0 would reject the outer bracket and end the
        // scan on its first byte.
        const std::uint64_t max_nesting = 1 + random.next() % 4;
        const BalancedScan expected = reference_balanced_scan(text, 0, max_bytes, max_nesting);
        const BalancedScan scan = balanced_scan(text, 0, max_bytes, max_nesting);
        // The outcomes are compared first because `close` can be relied on just when both scans
        // closed. ASSERT stops at the first disagreement, so thousands of later rounds do not bury
        // it.
        ASSERT_EQ(scan.outcome, expected.outcome) << text << " limit " << max_bytes;
        if (expected.outcome == BalancedScan::Outcome::closed) {
            ASSERT_EQ(scan.close, expected.close) << text;
        }
    }
}

// Checks the splitter that separates a name from what follows it. A separator counts just outside
// brackets, quotes and escapes, and the answer is an offset into the whole text.
TEST(PlaceholderGrammar, FindTopLevelByte) {
    struct Case {
        std::string text;
        std::optional<std::uint64_t> expected;
    };
    // In "a[b,c],d" the comma at 3 is inside the brackets, so the one at 6 is found; in "\\,a,"
    // the comma at 1 is escaped and the one at 3 is found.
    const Case cases[] = {
        {"a,b", 1},
        {"a[b,c],d", 6},
        {"(,)x{,}y,", 8},
        {"'a,b',c", 5},
        {"\\,a,", 3},
        {"a)],b", 3},       // closers at depth zero stay at zero
        {"abc", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(find_top_level_byte(c.text, 0, c.text.size(), ","), c.expected) << c.text;
    }
    // With several separators the earliest in the text wins, not the first in the list: ':' at 1
    // is found before '!' at 3 although '!' is listed first.
    EXPECT_EQ(find_top_level_byte("a:b!c", 0, 5, "!:,"), 1u);
    EXPECT_EQ(find_top_level_byte("a,b", 0, 1, ","), std::nullopt);  // `to` is exclusive
}

// Compares positions, key range and error offset along with the outcome, with no exception for
// scans that did not match. A remembered scan must therefore leave the same values in these fields
// as a fresh one even when it finds nothing.
bool same_result(const ScanResult& a, const ScanResult& b) {
    return a.outcome == b.outcome && a.has_key == b.has_key && a.key_start == b.key_start &&
           a.key_end == b.key_end && a.end == b.end && a.role == b.role && a.value_type == b.value_type &&
           a.syntax == b.syntax && a.error_offset == b.error_offset;
}

// The name of a brace field or message argument as written: up to the first
// top-level separator, trimmed, whatever it holds.
enum class Name { empty, valid, invalid };
// Writes the trimmed name's range to `from` and `to` as offsets into the whole text. For "{ name
// }" with `open` 0 and `close` 7 that is 2 to 6. `close` must come from a scan that closed, as it
// bounds the search.
Name reference_name(std::string_view text, std::uint64_t open, std::uint64_t close, std::string_view separators,
                    std::uint64_t& from, std::uint64_t& to) {
    // Without a top-level separator the name runs up to the closing bracket, which is itself left
    // out.
    const std::uint64_t split = find_top_level_byte(text, open + 1, close, separators).value_or(close);
    std::tie(from, to) = trim_range(text, open + 1, split);
    // Tested before is_argument_name so that "{}" and "{ }" are told apart from a bad name such as
    // "a b"; some grammars admit an empty name, none of those compared here admits a bad one.
    if (from == to) return Name::empty;
    return is_argument_name(text.substr(from, to - from)) ? Name::valid : Name::invalid;
}

// The grammar of `syntax` at the context's position, and the byte it starts at.
char trigger_of(PlaceholderSyntax syntax) {
    // A grammar added to the list in the test below that opens with another byte needs its own
    // case. Under the default it would be started at '{', and its real openings would be skipped
    // without any failure.
    switch (syntax) {
    case PlaceholderSyntax::shell_parameter: return '$';
    case PlaceholderSyntax::swift_interpolation: return '\\';
    default: return '{';
    }
}
ScanResult scan_with(PlaceholderSyntax syntax, const ScanContext& context) {
    // The scanners that serve several syntaxes take the syntax as an argument, the others imply
    // it. Python and .NET fields reach the default, so a new grammar that is not a brace field
    // needs a case here as well as in trigger_of.
    switch (syntax) {
    case PlaceholderSyntax::mustache: return scan_mustache_tag(context, syntax);
    case PlaceholderSyntax::fluent: return scan_fluent_placeable(context);
    case PlaceholderSyntax::unicode_message_format_2: return scan_message2_placeholder(context);
    case PlaceholderSyntax::java_message_format: return scan_message_argument(context, syntax);
    case PlaceholderSyntax::shell_parameter: return scan_sigil_brace_expression(context, syntax);
    case PlaceholderSyntax::swift_interpolation: return scan_interpolation(context);
    default: return scan_brace_field(context, syntax);
    }
}

// Runs each scanner twice at the same position, once with a memo shared by the whole text and once
// without, and demands equal results. The memo itself is then held against balanced_scan, and the
// names found against reference_name.
TEST(PlaceholderGrammar, RememberedScansAnswerAsFreshOnes) {
    // The scan loop remembers balanced scans, closing delimiters and the
    // white space before them across the triggers of a text, and stops a
    // name at the first byte that rules it out. Runs of escaped, nested and
    // quoted brackets (where one scan settles many openings), white space of
    // one and of several bytes, ill-formed UTF-8 and small limits; the
    // openings asked for skip some, as matches do.
    const std::vector<std::string_view> alphabet = {
        "{", "}", "{{", "}}", "}}}", "(", ")", "\\", "\\{", "\\(", "'", "\"", "a", "b1", " ", "\t",
        "\xc2\xa0", "\xe3\x80\x80", "\xe2\x80", "\xff", "\xc3\xa9", ",", ":", "!", "[", "]", "$", "#", "/"};
    const PlaceholderSyntax grammars[] = {PlaceholderSyntax::mustache, PlaceholderSyntax::fluent,
                                          PlaceholderSyntax::python_brace, PlaceholderSyntax::dotnet_composite,
                                          PlaceholderSyntax::java_message_format,
                                          PlaceholderSyntax::unicode_message_format_2,
                                          PlaceholderSyntax::shell_parameter, PlaceholderSyntax::swift_interpolation};
    testing::Lcg random{31};
    for (int round = 0; round < 6000; ++round) {
        const std::string text = testing::random_text(random, alphabet, 1 + random.next() % 60);
        // The limits start at 1 here and stay small in about two thirds of the rounds, so that
        // many scans end in an error, which a remembered answer must reproduce with the same
        // offset.
        const std::uint64_t max_bytes = random.next() % 3 == 0 ? 65536 : 1 + random.next() % 40;
        const std::uint64_t max_nesting = random.next() % 3 == 0 ? 64 : 1 + random.next() % 4;
        // One memo per text, built with the same limits as the contexts below. It outlives the
        // loop over positions on purpose: what it learned at earlier openings is what later ones
        // are answered from.
        ScanMemo memo(text, max_bytes, max_nesting);
        // Openings are asked for in ascending order, and about one position in four is left out,
        // so the memo cannot count on having seen the openings before the current one.
        for (std::uint64_t at = 0; at < text.size(); ++at) {
            if (random.next() % 4 == 0) continue;
            const std::string where = std::to_string(at) + " in '" + text + "' limits " + std::to_string(max_bytes) +
                                      ", " + std::to_string(max_nesting);
            const ScanContext fresh{text, at, max_bytes, max_nesting, false, nullptr};
            // Copied from `fresh` so that the two contexts differ in nothing but the memo pointer;
            // any difference in the results then comes from the memo.
            ScanContext remembered = fresh;
            remembered.memo = &memo;
            // The grammars that start at this byte use the same memo one after the other, so an
            // answer stored for one of them is also tried on the next.
            for (const PlaceholderSyntax syntax : grammars) {
                if (text[at] != trigger_of(syntax)) continue;  // as the scan loop asks
                ASSERT_TRUE(same_result(scan_with(syntax, fresh), scan_with(syntax, remembered)))
                    << syntax_name(syntax) << " at " << where;
            }
            // balanced_scan expects a bracket at its opening. For '$' and '\\' the comparison ends
            // here, after the scanners have run.
            if (text[at] != '{' && text[at] != '(') continue;
            const BalancedScan scan = balanced_scan(text, at, max_bytes, max_nesting);
            // Asks the memo directly, which also covers openings where no grammar shows the
            // difference, such as a '(' without a backslash before it.
            ASSERT_EQ(memo.balanced(at).outcome, scan.outcome) << where;
            // reference_name needs the closing offset as the end of its range, and the two
            // grammars compared below open with a brace.
            if (text[at] != '{' || scan.outcome != BalancedScan::Outcome::closed) continue;
            ASSERT_EQ(memo.balanced(at).close, scan.close) << where;
            // The names of fields and arguments as the plain split finds them.
            for (const auto& [syntax, separators] : {std::pair{PlaceholderSyntax::python_brace, "!:,"},
                                                     std::pair{PlaceholderSyntax::java_message_format, ","}}) {
                // Set by reference_name before they are read below.
                std::uint64_t from = 0, to = 0;
                const Name name = reference_name(text, at, scan.close, separators, from, to);
                // The fresh scan is enough here, since the remembered one was found equal to it
                // above.
                const ScanResult got = scan_with(syntax, fresh);
                // "{}" is a python-brace field without a name but no java-message-format argument,
                // so the same empty name has to match in one and fail in the other.
                const bool empty_admitted = syntax == PlaceholderSyntax::python_brace;
                const bool matches = name == Name::valid || (name == Name::empty && empty_admitted);
                // Checked in both directions: a valid name must match, and an invalid one such as
                // "a b" must not.
                ASSERT_EQ(got.outcome == ScanOutcome::match, matches) << syntax_name(syntax) << " at " << where;
                // An empty name has no written key, so its range is left out of the comparison.
                if (name == Name::valid) {
                    ASSERT_EQ(std::pair(got.key_start, got.key_end), std::pair(from, to)) << where;
                }
            }
        }
    }
}

// A key such as "@0" without an offset after it is the running number of a placeholder that names
// no argument, whereas "0@1" is the key "0" written at byte 1. Where a format follows the name, it
// can narrow the value type: "{0:s}" is a string, "{0}" is any.
TEST(PlaceholderGrammar, BraceFields) {
    // The ':' in "{a[b:c]}" sits inside brackets and so belongs to the key. In "{0}{1}" the second
    // field is reported at 3 with its key at 4, counted from the start of the text.
    run_cases({
        {"python-brace", "{}", {"python-brace {}@0 key=@0 value any"}},
        {"python-brace", "{0!r:>10}", {"python-brace {0!r:>10}@0 key=0@1 value any"}},
        {"python-brace", "{x:.3e}", {"python-brace {x:.3e}@0 key=x@1 value number"}},
        {"python-brace", "{a[b:c]}", {"python-brace {a[b:c]}@0 key=a[b:c]@1 value any"}},
        {"python-brace", "{ name }", {"python-brace { name }@0 key=name@2 value any"}},
        {"python-brace", "{0:%}", {"python-brace {0:%}@0 key=0@1 value number"}},
        {"python-brace", "{0:s}", {"python-brace {0:s}@0 key=0@1 value string"}},
        {"python-brace", "{a b}", {}},
        {"python-brace", "{ }", {"python-brace { }@0 key=@0 value any"}},
        {"cxx-std-format", "{:x}", {"cxx-std-format {:x}@0 key=@0 value integer"}},
        {"rust-format", "{}", {"rust-format {}@0 key=@0 value any"}},
        {"dotnet-composite", "{}", {}},
        {"dotnet-composite", "{0,10:N2}", {"dotnet-composite {0,10:N2}@0 key=0@1 value any"}},
        {"dotnet-composite", "{0:yyyy-MM-dd}", {"dotnet-composite {0:yyyy-MM-dd}@0 key=0@1 value integer"}},
        {"perl-brace", "{}", {}},
        {"perl-brace", "{caf\xc3\xa9}", {"perl-brace {caf\xc3\xa9}@0 key=caf\xc3\xa9@1 value any"}},
        {"python-brace", "{0}{1}", {"python-brace {0}@0 key=0@1 value any", "python-brace {1}@3 key=1@4 value any"}},
    });
}

// Shows the difference between an error and a mismatch: too deep a nesting makes detect return
// just the error, while a field with an unusable name is dropped and the search goes on.
TEST(PlaceholderGrammar, BraceNesting) {
    PlaceholderOptions options = options_for({"python-brace"});
    options.max_nesting = 1;
    // The error names byte 0, where the scan was started, not byte 2, where the brace that goes
    // too deep stands.
    EXPECT_EQ(detect("{a{b}}", options),
              std::vector<std::string>{"error: placeholder at byte 0 exceeds the nesting limit 1"});
    options.max_nesting = 2;
    // 'a{b}' is no argument name; the scan then goes on at the inner brace.
    EXPECT_EQ(detect("{a{b}}", options), std::vector<std::string>{"python-brace {b}@2 key=b@3 value any"});
}

TEST(PlaceholderGrammar, FluentPlaceables) {
    // The key starts after the '$': in "{ $n -> ..." the sigil is at 2 and the key at 3. The arrow
    // makes the placeholder a selector. A name ends at the first byte that does not fit, so "{
    // $x-y }" still matches, with key x.
    run_cases({
        {"fluent", "{ $n -> [one] x *[other] y }", {"fluent { $n -> [one] x *[other] y }@0 key=n@3 selector any"}},
        {"fluent", "{$count}", {"fluent {$count}@0 key=count@2 value any"}},
        {"fluent", "{\t$x }", {"fluent {\t$x }@0 key=x@3 value any"}},
        {"fluent", "{ NUMBER($n) }", {}},
        {"fluent", "{ $ }", {}},
        {"fluent", "{\xc2\xa0$x}", {}},  // only ASCII white space before the '$'
        {"fluent", "{ $x-y }", {"fluent { $x-y }@0 key=x@3 value any"}},
    });
}

TEST(PlaceholderGrammar, SigilBraceExpressionsAndShellNames) {
    // The two syntaxes treat the rest of the braces differently. An ecmascript-template needs the
    // whole trimmed content to be a name, so "${a + b}" yields nothing; a shell-parameter takes
    // the leading name and accepts what follows, so "${HOME:-x}" has the key HOME. The form
    // without braces belongs to the shell alone, and a digit cannot start its name.
    run_cases({
        {"ecmascript-template", "${user.name}", {"ecmascript-template ${user.name}@0 key=user.name@2 value any"}},
        {"ecmascript-template", "${ x }", {"ecmascript-template ${ x }@0 key=x@3 value any"}},
        {"ecmascript-template", "${a + b}", {}},
        {"ecmascript-template", "${}", {}},
        {"ecmascript-template", "$name", {}},
        {"shell-parameter", "${HOME:-x}", {"shell-parameter ${HOME:-x}@0 key=HOME@2 value any"}},
        {"shell-parameter", "$HOME/x", {"shell-parameter $HOME@0 key=HOME@1 value any"}},
        {"shell-parameter", "$_a1b", {"shell-parameter $_a1b@0 key=_a1b@1 value any"}},
        {"shell-parameter", "$1 $$ $-", {}},
        {"shell-parameter", "${-x}", {}},
        {"shell-parameter", "costs $", {}},
    });
    PlaceholderOptions options = options_for({"shell-parameter"});
    // In "a ${abcdef}" the brace is at 3 and its partner at 10, a distance of 7 against the limit
    // of 4.
    options.max_placeholder_bytes = 4;
    // Errors of the balanced scan name the brace, not the '$'.
    EXPECT_EQ(detect("a ${abcdef}", options),
              std::vector<std::string>{"error: placeholder at byte 3 exceeds the 4-byte limit"});
}

TEST(PlaceholderGrammar, MustacheTags) {
    // The character after the braces sets the role: '#', '/', '^' and '>' give markup, while '&'
    // and a third brace keep a plain value. The key starts after that character and any white
    // space, so "{{> header}}" has it at 4. Comments, empty tags and tags holding more than a name
    // yield nothing.
    run_cases({
        {"mustache", "{{{body}}}", {"mustache {{{body}}}@0 key=body@3 value any"}},
        {"mustache", "{{#items}}", {"mustache {{#items}}@0 key=items@3 markup any"}},
        {"mustache", "{{/items}}", {"mustache {{/items}}@0 key=items@3 markup any"}},
        {"mustache", "{{^empty}}", {"mustache {{^empty}}@0 key=empty@3 markup any"}},
        {"mustache", "{{> header}}", {"mustache {{> header}}@0 key=header@4 markup any"}},
        {"mustache", "{{& raw }}", {"mustache {{& raw }}@0 key=raw@4 value any"}},
        {"mustache", "{{! note }}", {}},
        {"mustache", "{{#each items}}", {}},
        {"mustache", "{{ }}", {}},
        {"mustache", "{{name", {}},
        {"handlebars", "Hi {{ user.name }}!", {"handlebars {{ user.name }}@3 key=user.name@6 value any"}},
        // The first "}}" closes, even inside what looks like a nested tag.
        {"mustache", "{{a}}}", {"mustache {{a}}@0 key=a@2 value any"}},
    });
    PlaceholderOptions options = options_for({"mustache"});
    // The tag in "x {{abcdef}}" is ten bytes long. Unlike the shell form, the error names the
    // start of the whole placeholder, byte 2.
    options.max_placeholder_bytes = 8;
    EXPECT_EQ(detect("x {{abcdef}}", options),
              std::vector<std::string>{"error: placeholder at byte 2 exceeds the 8-byte limit"});
}

TEST(PlaceholderGrammar, PrintfDirectives) {
    // A directive the syntax does not know is passed over without using up a running number: in
    // "%b %q %s" for shell-printf the "%s" is still "@0". A letter can also be a length in one
    // place and no conversion in another: c-printf finds "%jd" but not a bare "%j". Auto-detection
    // is stricter and leaves out "% d", which also occurs in prose such as "5 % down".
    run_cases({
        {"c-printf", "%1$s", {"c-printf %1$s@0 key=1@1 value string"}},
        {"c-printf", "%-08.3lf", {"c-printf %-08.3lf@0 key=@0 value float"}},
        {"c-printf", "%n", {"c-printf %n@0 key=@0 value pointer"}},
        {"c-printf", "%b", {"c-printf %b@0 key=@0 value any"}},
        {"auto", "%b", {}},
        {"c-printf", "% d", {"c-printf % d@0 key=@0 value integer"}},
        {"auto", "% d", {}},
        {"c-printf", "%zu %lld %hhx", {"c-printf %zu@0 key=@0 value integer", "c-printf %lld@4 key=@1 value integer",
                                       "c-printf %hhx@9 key=@2 value integer"}},
        {"c-printf", "%Tx", {"c-printf %Tx@0 key=@0 value date"}},
        {"c-printf", "%12", {}},
        {"c-printf", "%", {}},
        {"c-printf", "%y", {}},
        {"c-printf", "%\xc3\xa9", {}},
        {"python-percent", "%(name)s", {"python-percent %(name)s@0 key=name@2 value string"}},
        {"python-percent", "%(name", {}},
        {"python-percent", "%()s", {}},
        {"python-percent", "%(a b)s", {}},
        {"python-percent", "%(a)", {}},
        {"java-formatter", "%tY", {"java-formatter %tY@0 key=@0 value date"}},
        {"java-formatter", "%<s", {"java-formatter %<s@0 key=@0 value string"}},
        {"java-formatter", "%2$tm", {"java-formatter %2$tm@0 key=2@1 value date"}},
        {"ruby-format", "%{name}", {"ruby-format %{name}@0 key=name@2 value any"}},
        {"ruby-format", "%{a b}", {}},
        {"ruby-format", "%<n>.2f", {"ruby-format %<n>.2f@0 key=n@2 value float"}},
        {"go-format", "%[2]d", {"go-format %[2]d@0 key=2@2 value integer"}},
        {"go-format", "%[]v", {"go-format %[]v@0 key=@0 value any"}},
        {"go-format", "%[x]d", {}},
        {"go-format", "%T", {"go-format %T@0 key=@0 value date"}},
        {"objective-c-printf", "%@", {"objective-c-printf %@@0 key=@0 value string"}},
        // 'j' is JavaScript's JSON conversion; 'i' is no JavaScript conversion.
        {"javascript-printf", "%j %i", {"javascript-printf %j@0 key=@0 value string"}},
        {"c-printf", "%jd %j", {"c-printf %jd@0 key=@0 value integer"}},
        {"lua-printf", "%q", {"lua-printf %q@0 key=@0 value string"}},
        {"modula2-printf", "%f %s", {"modula2-printf %s@3 key=@0 value string"}},
        {"d-format", "%Y", {"d-format %Y@0 key=@0 value any"}},
        {"shell-printf", "%b %q %s", {"shell-printf %s@6 key=@0 value string"}},
    });
}

TEST(PlaceholderGrammar, PercentNumbers) {
    // The same digits are split differently: qt-arg reads "%10" as argument 10, while smalltalk
    // takes a single digit and leaves the '0' as text. An 'L' moves the key by one byte, so "%L12"
    // has its key at 2. "%n" is found under qt-plural and ignored under qt-arg.
    run_cases({
        {"qt-plural", "%n", {"qt-plural %n@0 key=n@1 selector count"}},
        {"qt-plural", "%Ln", {"qt-plural %Ln@0 key=n@2 selector count"}},
        {"qt-arg", "%n", {}},
        {"qt-arg", "%L12", {"qt-arg %L12@0 key=12@2 value any"}},
        {"qt-arg", "%10", {"qt-arg %10@0 key=10@1 value any"}},
        {"qt-arg", "%L", {}},
        {"kde", "%1 of %2", {"kde %1@0 key=1@1 value any", "kde %2@6 key=2@7 value any"}},
        {"smalltalk", "%10", {"smalltalk %1@0 key=1@1 value any"}},
        {"ycp", "%0", {}},
        {"ycp", "%9", {"ycp %9@0 key=9@1 value any"}},
    });
}

// Tests the two type lookups directly, without a scan around them; unknown input gives `any`
// rather than an error.
TEST(PlaceholderGrammar, ValueTypeTables) {
    using VT = PlaceholderValueType;
    // Leading white space, including the three-byte ideographic space, and letter case do not
    // matter, and text after the keyword is accepted, as in "plural, one {x}". A shortened keyword
    // such as "numbe" is not recognised. "selectordinal" has to be told apart from "select", with
    // which it begins: one is a number, the other any.
    const std::pair<std::string_view, VT> argument_types[] = {
        {"number", VT::number},  {"  Numbers", VT::number},   {"plural, one {x}", VT::number},
        {"selectordinal", VT::number}, {"select", VT::any},   {"datetime", VT::date},
        {"\xe3\x80\x80" "DATE", VT::date}, {"time, short", VT::time}, {" :number", VT::any},
        {"", VT::any},           {"numbe", VT::any},
    };
    for (const auto& [text, expected] : argument_types) {
        EXPECT_EQ(argument_type_value_type(text), expected) << text;
    }
    const std::pair<char, VT> directives[] = {
        {'a', VT::string}, {'S', VT::string}, {'w', VT::string}, {'D', VT::integer}, {'r', VT::integer},
        {'x', VT::integer}, {'c', VT::character}, {'F', VT::float_}, {'g', VT::float_}, {'<', VT::any},
        {'p', VT::any},
    };
    for (const auto& [directive, expected] : directives) {
        // Plain char may be signed, so the cast keeps a byte above 127 from becoming negative when
        // it is widened.
        EXPECT_EQ(tilde_value_type(static_cast<unsigned char>(directive)), expected) << directive;
    }
}

TEST(PlaceholderGrammar, MessageArguments) {
    // The keyword after the first comma decides both role and type: "plural", "select" and
    // "selectordinal" make a selector, "date" and "time" a typed value. The name must not be
    // empty, unlike in python-brace, and an unclosed "{0" is no match rather than an error.
    run_cases({
        {"icu-message-format-1", "{count, plural, one {# item} other {# items}}",
         {"icu-message-format-1 {count, plural, one {# item} other {# items}}@0 key=count@1 selector number"}},
        {"icu-message-format-1", "{d, date, short}", {"icu-message-format-1 {d, date, short}@0 key=d@1 value date"}},
        {"icu-message-format-1", "{g, select, a {x} other {y}}",
         {"icu-message-format-1 {g, select, a {x} other {y}}@0 key=g@1 selector any"}},
        {"icu-message-format-1", "{n, selectordinal, one {#st}}",
         {"icu-message-format-1 {n, selectordinal, one {#st}}@0 key=n@1 selector number"}},
        {"icu-message-format-1", "{ , number}", {}},
        {"icu-message-format-1", "{a b}", {}},
        {"icu-message-format-1", "{n, Plural}", {"icu-message-format-1 {n, Plural}@0 key=n@1 value number"}},
        {"java-message-format", "{0}", {"java-message-format {0}@0 key=0@1 value any"}},
        {"java-message-format", "{ 1 ,time}", {"java-message-format { 1 ,time}@0 key=1@2 value time"}},
        {"java-message-format", "{a.b[0], number}", {"java-message-format {a.b[0], number}@0 key=a.b[0]@1 value number"}},
        // Brackets hide the comma from the split, and a comma is no name character.
        {"java-message-format", "{a[1,2], number}", {}},
        {"java-message-format", "{}", {}},
        {"java-message-format", "{0", {}},
    });
}

TEST(PlaceholderGrammar, MessageFormat2Placeholders) {
    // The sigil must follow the brace directly, so "{ $n }" yields nothing here although the
    // fluent grammar accepts it. The name ends at the first byte that does not fit, which gives
    // "{$n-1}" the key n. ":number" leaves the type at any, as the " :number" row of the type
    // table does.
    run_cases({
        {"unicode-message-format-2", "{$n :number}", {"unicode-message-format-2 {$n :number}@0 key=n@2 value any"}},
        {"unicode-message-format-2", "{#b}", {"unicode-message-format-2 {#b}@0 key=b@2 markup any"}},
        {"unicode-message-format-2", "{/b}", {"unicode-message-format-2 {/b}@0 key=b@2 markup any"}},
        {"unicode-message-format-2", "{$when date}", {"unicode-message-format-2 {$when date}@0 key=when@2 value date"}},
        {"unicode-message-format-2", "{$n-1}", {"unicode-message-format-2 {$n-1}@0 key=n@2 value any"}},
        {"unicode-message-format-2", "{ $n }", {}},
        {"unicode-message-format-2", "{$}", {}},
        {"unicode-message-format-2", "{n}", {}},
        {"unicode-message-format-2", "{$n", {}},
    });
    PlaceholderOptions options = options_for({"unicode-message-format-2"});
    options.max_placeholder_bytes = 4;
    // The sigil is checked before the balanced scan, which alone reports sizes.
    EXPECT_EQ(detect("{abcdef}", options), std::vector<std::string>{});
    // With a sigil the balanced scan does run: the closing brace is 8 bytes on, beyond the limit
    // of 4, and the error names the brace.
    EXPECT_EQ(detect("{$abcdef}", options),
              std::vector<std::string>{"error: placeholder at byte 0 exceeds the 4-byte limit"});
}

TEST(PlaceholderGrammar, SwiftInterpolations) {
    // The key is the trimmed content whatever it holds, so a call such as f(x, ")") is a key as it
    // stands. The parenthesis inside the quotes does not close the interpolation, because the
    // balanced scan skips quoted text.
    run_cases({
        {"swift-interpolation", "\\( count )", {"swift-interpolation \\( count )@0 key=count@3 value any"}},
        {"swift-interpolation", "a \\(f(x, \")\")) b",
         {"swift-interpolation \\(f(x, \")\"))@2 key=f(x, \")\")@4 value any"}},
        {"swift-interpolation", "\\( )", {}},
        {"swift-interpolation", "\\(x", {}},
        {"swift-interpolation", "\\x(y)", {}},
        // A backslash protects nothing: the second one starts the interpolation.
        {"swift-interpolation", "\\\\(y)", {"swift-interpolation \\(y)@1 key=y@3 value any"}},
    });
    PlaceholderOptions options = options_for({"swift-interpolation"});
    // The outer parenthesis uses up the one level, so the inner one in "x \\((a))" is too deep.
    // The error names the parenthesis at 3, not the backslash at 2.
    options.max_nesting = 1;
    EXPECT_EQ(detect("x \\((a))", options),
              std::vector<std::string>{"error: placeholder at byte 3 exceeds the nesting limit 1"});
}

TEST(PlaceholderGrammar, ObjectPascalSpecifiers) {
    // Digits are an argument index just when a ':' follows them: "%0:s" has the key 0, whereas in
    // "%10s" they are a width and the placeholder takes a running number. An index without a
    // conversion, or a ':' without an index, yields nothing.
    run_cases({
        {"object-pascal", "%0:s", {"object-pascal %0:s@0 key=0@1 value string"}},
        {"object-pascal", "%-10.2f", {"object-pascal %-10.2f@0 key=@0 value float"}},
        {"object-pascal", "%1:-*.*d", {"object-pascal %1:-*.*d@0 key=1@1 value integer"}},
        {"object-pascal", "%m %n %X", {"object-pascal %m@0 key=@0 value any", "object-pascal %n@3 key=@1 value pointer",
                                       "object-pascal %X@6 key=@2 value integer"}},
        {"object-pascal", "%10s", {"object-pascal %10s@0 key=@0 value string"}},
        {"object-pascal", "%:s %0: %c %-", {}},
    });
}

TEST(PlaceholderGrammar, CompilerDirectives) {
    // Markup directives take running numbers like values do: after three values "%r" is "@3" and
    // "%R" is "@4". A precision of ".*" is accepted with "%s" but not with "%d", and "%5d" is
    // rejected for its width.
    run_cases({
        {"gcc-internal", "%qs", {"gcc-internal %qs@0 key=@0 value string"}},
        {"gcc-internal", "%<", {"gcc-internal %<@0 key=@0 markup any"}},
        {"gcc-internal", "%.*s", {"gcc-internal %.*s@0 key=@0 value string"}},
        {"gcc-internal", "%lld %wu %+#D %r %R %{ %}",
         {"gcc-internal %lld@0 key=@0 value integer", "gcc-internal %wu@5 key=@1 value integer",
          "gcc-internal %+#D@9 key=@2 value any", "gcc-internal %r@14 key=@3 markup any",
          "gcc-internal %R@17 key=@4 markup any", "gcc-internal %{@20 key=@5 markup any",
          "gcc-internal %}@23 key=@6 markup any"}},
        {"gcc-internal", "%'", {"gcc-internal %'@0 key=@0 markup any"}},
        {"gcc-internal", "%.*d %5d %b %", {}},
        {"gfc-internal", "%ld %C %L", {"gfc-internal %ld@0 key=@0 value integer", "gfc-internal %C@4 key=@1 value character",
                                       "gfc-internal %L@7 key=@2 value any"}},
        {"gfc-internal", "%qs %f %l", {}},
    });
}

TEST(PlaceholderGrammar, BoostReferences) {
    // The closing '%' belongs to the placeholder, and without it "%1" is nothing. In "%12% of %3%"
    // the first reference takes four bytes, and the second starts at 8 with its key at 9.
    run_cases({
        {"boost", "%1%", {"boost %1%@0 key=1@1 value any"}},
        {"boost", "%12% of %3%", {"boost %12%@0 key=12@1 value any", "boost %3%@8 key=3@9 value any"}},
        {"boost", "%1 %a% %%", {}},
    });
}

TEST(PlaceholderGrammar, TildeDirectives) {
    // "~~" is no directive, and the search goes on at the second tilde, so "~~a" yields "~a" at 1.
    // Parameters may stand before the letter, including a quoted character as in "~3,'0D".
    // Parameters without a directive after them, as in "~12", yield nothing.
    run_cases({
        {"lisp", "~~a", {"lisp ~a@1 key=@0 value string"}},
        {"lisp", "~:(x", {"lisp ~:(@0 key=@0 value any"}},
        {"lisp", "~3,'0D", {"lisp ~3,'0D@0 key=@0 value integer"}},
        {"scheme", "~@[~a~]", {"scheme ~@[@0 key=@0 value any", "scheme ~a@3 key=@1 value string"}},
        {"librep", "~S ~%", {"librep ~S@0 key=@0 value string"}},
        {"lisp", "~", {}},
        {"lisp", "~12", {}},
        {"lisp", "~\xc3\xa9", {}},
    });
}

// Every syntax finds its own placeholder and passes over a near miss.
TEST(PlaceholderGrammar, EverySyntaxHasAPositiveAndANegativeCase) {
    // `positive` must be a single placeholder without text around it, because the loop compares
    // its range with the whole string. `negative` must yield an empty result, so an input that
    // ends in an error does not qualify.
    struct Row {
        std::string_view syntax;
        std::string positive;  // one placeholder, the whole text
        std::string negative;  // nothing
    };
    const Row rows[] = {
        {"c-printf", "%5.2f", "%y"},
        {"objective-c-printf", "%@", "%b"},
        {"cxx-printf", "%lu", "%k"},
        {"cxx-std-format", "{:>8}", "{a b}"},
        {"python-percent", "%(n)d", "%(n"},
        {"python-brace", "{0.name}", "{a b}"},
        {"java-message-format", "{0,number}", "{,number}"},
        {"java-formatter", "%1$tY", "%n"},
        {"icu-message-format-1", "{n, plural, other {#}}", "{ }"},
        {"unicode-message-format-2", "{$x :string}", "{x}"},
        {"dotnet-composite", "{0:N2}", "{}"},
        {"javascript-printf", "%j", "%i"},
        {"ecmascript-template", "${a.b}", "${a()}"},
        {"rust-format", "{:?}", "{a b}"},
        {"go-format", "%[1]v", "%[a]v"},
        {"ruby-format", "%<a>s", "%{a b}"},
        {"php-printf", "%'*10s", "%y"},
        {"shell-printf", "%x", "%b"},
        {"awk-printf", "%c", "%y"},
        {"lua-printf", "%q", "%p"},
        {"object-pascal", "%0:m", "%0:z"},
        {"modula2-printf", "%u", "%f"},
        {"d-format", "%Z", "%1"},
        {"ocaml-printf", "%B", "%!"},
        {"qt-arg", "%L1", "%n"},
        {"qt-plural", "%n", "%x"},
        {"kde", "%10", "%L"},
        {"kde-kuit", "%2", "%a"},
        {"boost", "%1%", "%1"},
        {"tcl-printf", "%v", "%k"},
        {"perl-printf", "%-5s", "%k"},
        {"perl-brace", "{name}", "{}"},
        {"scheme", "~a", "~~"},
        {"lisp", "~10,2F", "~1"},
        {"elisp", "%S", "%k"},
        {"librep", "~{", "~}"},
        {"smalltalk", "%1", "%0"},
        {"fluent", "{ $x }", "{ x }"},
        {"mustache", "{{x}}", "{{!x}}"},
        {"handlebars", "{{> p}}", "{{x"},
        {"shell-parameter", "$x", "$1"},
        {"swift-interpolation", "\\(x)", "\\()"},
        {"gcc-internal", "%qD", "%k"},
        {"gfc-internal", "%lu", "%x"},
        {"ycp", "%9", "%a"},
    };
    // Fails as soon as a syntax is added without a row here, before any scan is run.
    ASSERT_EQ(std::size(rows), syntax_count);
    // Indexed by the numeric value of the syntax, which therefore has to stay below syntax_count.
    std::vector<bool> seen(syntax_count, false);
    for (const Row& row : rows) {
        const PlaceholderOptions options = options_for({row.syntax});
        // Calls find_placeholders instead of detect because the raw offsets and the syntax value
        // are needed. The two assertions after it guard the accesses to the result and to its
        // first element.
        const auto found = find_placeholders(row.positive, options);
        ASSERT_TRUE(found.has_value()) << row.syntax;
        ASSERT_EQ(found->size(), 1u) << row.syntax << " on '" << row.positive << "'";
        EXPECT_EQ((*found)[0].start, 0u) << row.syntax;
        EXPECT_EQ((*found)[0].end, row.positive.size()) << row.syntax;
        // Compares the name of the syntax reported with the name it was enabled by, so the name
        // table is checked in both directions.
        EXPECT_EQ(syntax_name((*found)[0].syntax), row.syntax);
        seen[static_cast<std::size_t>((*found)[0].syntax)] = true;
        EXPECT_EQ(detect(row.negative, options), std::vector<std::string>{}) << row.syntax << " on '" << row.negative << "'";
    }
    // The row count alone would accept a syntax listed twice in place of another; the one left out
    // would stay false here. std::count returns a signed number, hence the cast.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), static_cast<long>(syntax_count));
}

// Only six syntaxes can be found without an explicit list.
TEST(PlaceholderGrammar, AutoDetectionNeverTriesTheOtherGrammars) {
    // The text mixes grammars. "~a", "\\(x)" and "%qs" yield nothing, while "%1%" and "%0:s",
    // placeholders of boost and object-pascal, are read as the shorter qt-arg forms "%1" at 15 and
    // "%0" at 24. The brace form is reported as python-brace, still with the type number.
    run_cases({
        {"auto", "{0, number} ~a %1% \\(x) %0:s %qs", {"python-brace {0, number}@0 key=0@1 value number",
                                                        "qt-arg %1@15 key=1@16 value any",
                                                        "qt-arg %0@24 key=0@25 value any"}},
    });
}

}  // namespace
}  // namespace zarno::placeholder
