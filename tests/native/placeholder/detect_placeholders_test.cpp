/*
 * Checks that detect_placeholders returns the right records, reports argument errors in a fixed
 * order and agrees field by field with find_placeholders. The first tests mostly go through
 * detect_with, which packs loose arguments into the struct that the function takes. The two
 * comparison tests take their option sets from every_option_set and run both functions on the same
 * texts, one on a fixed corpus and one on random text, through expect_records_match_occurrences.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "placeholder/detect_placeholders.hpp"
#include "placeholder/find_placeholders.hpp"
#include "placeholder_fixture.hpp"

namespace zarno::placeholder {
namespace {

using Names = std::optional<std::vector<std::string>>;
using Limit = std::optional<std::uint64_t>;

// The braces in the body fill the argument struct by position, so the parameter order has to
// follow its field order. An empty {} leaves a limit unset, whereas 0 is a limit that is present
// and gets refused.
auto detect_with(std::string_view text, Names syntaxes, Names flags = {}, bool auto_detect = true,
                 Limit input = {}, Limit occurrences = {}, Limit placeholder = {}, Limit nesting = {}) {
    return detect_placeholders(text, {syntaxes, flags, auto_detect, input, occurrences, placeholder, nesting});
}

TEST(DetectPlaceholders, RecordsFollowTheTupleOrder) {
    const auto found = detect_with("\xc3\xa9 %s {n}", Names{{"c-printf", "python-brace"}});
    ASSERT_TRUE(found.has_value());
    ASSERT_EQ(found->size(), 2u);
    // Offsets count bytes: the accented letter takes bytes 0 and 1 and the space byte 2, so %s
    // runs from 3 to 5 with the end excluded. A placeholder without a key of its own gets the
    // generated key "@0" and no key span.
    EXPECT_EQ((*found)[0], (DetectedPlaceholder{"c-printf", "value", "string", "@0", 3, 5, std::nullopt,
                                                std::nullopt, "%s"}));
    EXPECT_EQ((*found)[1],
              (DetectedPlaceholder{"python-brace", "value", "any", "n", 6, 9, 7, 8, "{n}"}));

    // The spans answer the same call without owning records.
    const auto spans = detect_placeholder_spans("\xc3\xa9 %s {n}",
                                                {Names{{"c-printf", "python-brace"}}, {}, true, {}, {}, {}, {}});
    ASSERT_TRUE(spans.has_value());
    ASSERT_EQ(spans->size(), 2u);
    EXPECT_FALSE((*spans)[0].has_key);
    // The span holds the bare number that appears as "@0" in the record above.
    EXPECT_EQ((*spans)[0].generated_key, 0u);
    EXPECT_EQ((*spans)[1].key_start, 7u);

    const auto none = detect_with("Hello", {});
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
}

TEST(DetectPlaceholders, ErrorsComeInArgumentOrder) {
    struct Case {
        std::string label;
        // The table calls detect_with while it is being built, so each result is already there
        // when the loop starts.
        std::expected<PlaceholderDetection, DetectError> result;
        std::string message;
    };
    // Names are checked before limits, and limits before the text is scanned. For example, "nope"
    // together with a zero nesting limit reports the name.
    const Case cases[] = {
        {"unknown name", detect_with("x", Names{{"c-printf", "foo"}}), "unknown placeholder syntax \"foo\""},
        {"zero limit", detect_with("x", {}, {}, true, {}, 0), "max_occurrences must be greater than zero"},
        {"name before limit", detect_with("x", Names{{"nope"}}, {}, true, {}, {}, {}, 0),
         "unknown placeholder syntax \"nope\""},
        {"limit before engine errors", detect_with("toolong", Names{{"icu"}}, {}, true, {}, {}, 0),
         "max_placeholder_bytes must be greater than zero"},
        {"engine error", detect_with("%d%d", Names{{"c"}}, {}, true, {}, 1),
         "placeholder occurrence limit 1 exceeded"},
        {"input limit", detect_with("ab", {}, {}, true, 1), "placeholder input is 2 bytes; limit is 1"},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.result.has_value()) << c.label;
        EXPECT_EQ(format_detect_error(c.result.error()), c.message) << c.label;
    }
}

TEST(DetectPlaceholders, EverySyntaxIsDetectedByNameAndFlag) {
    // Enabled by name, each syntax finds its placeholder; the syntaxes that
    // the first engine left unbuilt are among them.
    const std::pair<const char*, const char*> cases[] = {
        {"java-message-format", "{0}"}, {"icu-message-format-1", "{n, number}"},
        {"unicode-message-format-2", "{$n}"}, {"swift-interpolation", "\\(n)"}, {"object-pascal", "%0:s"},
        {"gcc-internal", "%qs"}, {"gfc-internal", "%ld"}, {"boost", "%1%"}, {"scheme", "~a"}, {"lisp", "~a"},
        {"librep", "~a"},
    };
    for (const auto& [name, text] : cases) {
        const auto result = detect_with(text, Names{{name}});
        ASSERT_TRUE(result.has_value()) << name;
        ASSERT_EQ(result->size(), 1u) << name;
        // The record must carry the very name that was asked for: scheme, lisp and librep each
        // accept ~a, and each must report itself.
        EXPECT_EQ((*result)[0].syntax, name);
    }
    // A "no-" flag still keeps a named syntax from being tried.
    const auto excluded = detect_with("%1% %d", Names{{"boost", "c-printf"}}, Names{{"no-boost-format"}});
    ASSERT_TRUE(excluded.has_value());
    ASSERT_EQ(excluded->size(), 1u);
    EXPECT_EQ((*excluded)[0].text, "%d");
    // No syntax is named here, so lisp comes in through the flag. The doubled ~~ gives no record,
    // hence the size of 1.
    const auto by_flag = detect_with("~a ~~", {}, Names{{"lisp-format"}});
    ASSERT_TRUE(by_flag.has_value());
    ASSERT_EQ(by_flag->size(), 1u);
    EXPECT_EQ((*by_flag)[0].syntax, "lisp");
}

// Detection records are built from spans on demand; find_placeholders builds
// owning records. Both must give the same fields in the same order, and the
// same error.
void expect_records_match_occurrences(std::string_view text, const PlaceholderArguments& arguments) {
    const auto records = detect_placeholders(text, arguments);
    // The options are dereferenced without a check, so callers must pass arguments that extract
    // successfully. The errors compared below are then those of the scan.
    const auto occurrences = find_placeholders(text, *extract_placeholder_options(arguments));
    ASSERT_EQ(records.has_value(), occurrences.has_value()) << text;
    // Both sides have failed at this point; each error goes through its own formatter and the
    // messages are compared.
    if (!records) {
        EXPECT_EQ(format_detect_error(records.error()), format_placeholder_error(occurrences.error())) << text;
        return;
    }
    // Equal sizes must be settled first, because the loop indexes the occurrences by the position
    // of the record.
    ASSERT_EQ(records->size(), occurrences->size()) << text;
    std::size_t index = 0;
    for (const DetectedPlaceholder& record : *records) {
        // The increment comes before the failure message is written, so a mismatch in the first
        // record prints #1.
        const PlaceholderOccurrence& o = (*occurrences)[index++];
        EXPECT_EQ(record, (DetectedPlaceholder{syntax_name(o.syntax), role_name(o.role), value_type_name(o.value_type),
                                               o.key, o.start, o.end, o.key_start, o.key_end, o.text}))
            << text << " #" << index;
    }
}

// Every syntax alone, all of them together, and auto-detection.
std::vector<PlaceholderArguments> every_option_set(std::optional<std::uint64_t> max_placeholder_bytes = {},
                                                   std::optional<std::uint64_t> max_nesting = {}) {
    std::vector<PlaceholderArguments> sets;
    std::vector<std::string> all;
    // The loop relies on the syntax ids running from 0 to syntax_count - 1 without gaps.
    for (std::size_t id = 0; id < syntax_count; ++id) {
        all.emplace_back(syntax_name(static_cast<PlaceholderSyntax>(id)));
        // UINT64_MAX lifts the occurrence limit, so that long texts are compared record by record
        // and not just by a limit error.
        sets.push_back({std::vector<std::string>{all.back()}, {}, true, {}, UINT64_MAX, max_placeholder_bytes,
                        max_nesting});
    }
    sets.push_back({all, {}, true, {}, UINT64_MAX, max_placeholder_bytes, max_nesting});
    sets.push_back({{}, {}, true, {}, UINT64_MAX, max_placeholder_bytes, max_nesting});
    return sets;
}

TEST(DetectPlaceholders, RecordsMatchTheOwningRecordsOnTheCorpus) {
    std::vector<std::string> corpus = {
        "Delete {count} files from \xe2\x80\x9c{folder}\xe2\x80\x9d? This cannot be undone.",
        "Hello, %s! You have %d new messages; %1$s of %2$*3$.2f, %-08lld, %%d, %(name)s, %{x}, %<y>d",
        "\xc3\x9c" "bersetzung von {{name}} f\xc3\xbcr ${user.name} und {{{raw}}} {{#each items}}{{/each}}",
        "%1 von %2 Dateien (%L3 MB), %n Elemente, %1% fertig, 50%% done, %0:s and %1:d",
        "Bienvenue { $user }, { $n -> [one] un message *[other] {$n} messages }.",
        "Open file:///tmp/report%20final.pdf or /srv/a%20b or https://x.org/?q=caf%C3%A9 and %20b",
        "{0} {1:.2f} {name!r:>10} {} {:#x} {0,number,integer} {n, plural, one {# item} other {# items}}",
        "{$count :number} {|literal|} \\(name) \\( user.name ) ~a ~S ~3,'0d ~{~a~^, ~} ~% $HOME $1",
        "%qs %<%s%> %qD %ld %+e \xd0\x9f\xd1\x80\xd0\xb8 %s \xe6\x97\xa5 {\xc3\xa9t\xc3\xa9} {k\xc3\xa9y}",
        "{a_very_long_key_name_that_takes_more_than_sixteen_bytes} {another_key_longer_than_sixty_four_bytes_"
        "so_that_it_is_never_shared_at_all}",
    };
    std::string keyless;
    // Each round has two keyless printf placeholders, so c-printf alone reaches @299, while the
    // empty braces take python-brace to @149.
    for (int i = 0; i < 150; ++i) keyless += "%s {} %d ";  // generated keys past @9 and @99
    corpus.push_back(keyless);
    std::string joined;
    for (const std::string& text : corpus) joined += text + "\n";
    // The joined text is added after the loop, since growing the corpus inside it could invalidate
    // the iteration.
    corpus.push_back(joined);
    for (const PlaceholderArguments& arguments : every_option_set()) {
        for (const std::string& text : corpus) expect_records_match_occurrences(text, arguments);
    }
}

TEST(DetectPlaceholders, RecordsMatchTheOwningRecordsOnRandomText) {
    // Whole tokens are mixed with single bytes so that near misses are common. The pieces \xff and
    // \xe2\x80 are ill-formed and truncated UTF-8, which both functions must treat alike.
    const std::vector<std::string_view> alphabet = {
        "{", "}", "{{", "}}", "$", "%", "\\", "(", ")", "'", "\"", "a", "1", "$n", " ", ":", "!", ",", "[",
        "]", "L", "n", "t", "<", ">", "#", "/", "->", "\xc3\xa9", "\xff", "\xe2\x80", "\xe3\x80\x80", "%(", "s",
        "d", "T", "&", "^", "~", ".", "\\(", "%1%", "~3,'0", "ql", "*", ", plural,", "$x", "%0:", "%s", "{0}",
        "{name}", "%%", "://"};
    testing::Lcg random{29};
    // The texts are made once, before the option loop, so every option set sees the same ones; the
    // fixed seed makes a failure repeatable.
    std::vector<std::string> texts;
    for (int round = 0; round < 300; ++round)
        texts.push_back(testing::random_text(random, alphabet, random.next() % 48));
    // Small limits, so that the errors are compared too.
    for (const PlaceholderArguments& arguments : every_option_set(24, 3)) {
        for (const std::string& text : texts) expect_records_match_occurrences(text, arguments);
    }
}

}  // namespace
}  // namespace zarno::placeholder
