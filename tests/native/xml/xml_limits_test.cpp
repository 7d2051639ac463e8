/*
 * Holds the tokenizer to its resource limits: bytes per event, total input, nesting depth and
 * buffer memory. drain() pulls events until the end or the first error and returns the error text,
 * so a test can state its outcome as one string, empty for success. Inputs of tens of MiB and more
 * come from a source that repeats a short unit, so no test holds them whole. Depth, discarding and
 * the input cap are fixed in the settings at construction, while the event budget is set on the
 * tokenizer and may change between events.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xml/xml_tokenizer.hpp"
#include "xml_fixture.hpp"

namespace zarno::xml {
namespace {

using fixture::GeneratedSource;
using fixture::Tokens;
using fixture::tokenize;
using Lines = std::vector<std::string>;

constexpr std::uint64_t kMiB = 1024 * 1024;
const std::string kBudgetError(kEventBudgetExceeded);

// Reads events until the end or an error; returns the error text.
std::string drain(Tokenizer& tokenizer, std::size_t* events = nullptr) {
    for (;;) {
        auto event = tokenizer.next();
        if (!event) return event.error().description;
        // Counted before the end check, so the total includes the end-of-input event but not a
        // call that failed.
        if (events != nullptr) ++*events;
        if (event->kind == EventKind::EndOfInput) return "";
    }
}

TEST(XmlLimits, EventBudgetCountsFromTheEventStart) {
    struct Case {
        std::string input;
        std::uint64_t budget;
        std::string error;
    };
    // The budget is the largest event still accepted, in raw bytes: "<abc/>" is 6 bytes, so it
    // passes at 6 and fails at 5. "&amp;" counts as 5 although its name has 3, and "<!--123-->" is
    // 10, one over its budget.
    const Case cases[] = {
        {"<abc/>", 6, ""},
        {"<abc/>", 5, kBudgetError},
        {"<a>12345</a>", 5, ""},  // the text takes 5 bytes; the "<" after it is not its own
        {"<a>123456</a>", 5, kBudgetError},
        {"<a>123&amp;</a>", 5, ""},
        {"<!--123-->", 9, kBudgetError},
    };
    for (const Case& c : cases) {
        // Slices of 1 and 4 bytes bring an event in over several refills, and the count must carry
        // on across them.
        for (const std::size_t slice : {SIZE_MAX, std::size_t{1}, std::size_t{4}}) {
            Tokenizer tokenizer(fixture::sliced(c.input, slice));
            tokenizer.set_event_budget(c.budget);
            EXPECT_EQ(drain(tokenizer), c.error) << c.input << " budget " << c.budget << " slice " << slice;
        }
    }
}

TEST(XmlLimits, PastTheBudgetTheEventBufferStopsGrowing) {
    // An event that spans refills is assembled until the budget runs out, and no further.
    const std::uint64_t budget = 4 * kMiB;
    // Each head starts an event that the 70 MiB body never closes: text after a start tag, an
    // attribute value, a comment.
    for (const std::string& head : {std::string("<a>"), std::string("<a b='"), std::string("<!--")}) {
        Tokenizer tokenizer(std::make_unique<GeneratedSource>(head, "x", 70 * kMiB, ""));
        tokenizer.set_event_budget(budget);
        EXPECT_EQ(drain(tokenizer), kBudgetError) << head;
        EXPECT_LE(tokenizer.buffer_capacity(), 2 * budget) << head;
        // The 3 is the "<a>" consumed before the text event starts; one source buffer of slack
        // covers the chunk being read when the budget runs out.
        EXPECT_LE(tokenizer.position(), budget + 3 + kSourceBufferSize) << head;
    }
}

TEST(XmlLimits, DiscardedEventsAreScannedNotAssembled) {
    TokenizerSettings settings;
    settings.discard = event_kinds(EventKind::Comment, EventKind::Doctype, EventKind::ProcessingInstruction,
                                   EventKind::Text, EventKind::Declaration);
    settings.check_comments = true;
    const Tokens small = tokenize("<?xml version='1.0'?>\n<!--c--><?p?><!DOCTYPE r>t<r>x</r>", settings);
    // The declaration that may name the encoding is always read.
    EXPECT_EQ(small.events, (Lines{"declaration \" version='1.0'\"", "text (discarded)", "comment (discarded)",
                                   "pi (discarded)", "doctype (discarded)", "text (discarded)", "start r",
                                   "text (discarded)", "end r", "eof"}));
    // A 60 MiB comment and doctype cost no memory, and their ends are still found.
    for (const auto& [head, tail] : {std::pair<std::string, std::string>{"<!--", "--><r/>"},
                                     std::pair<std::string, std::string>{"<!DOCTYPE r [<!--", "-->]><r/>"}}) {
        // Four bytes times 15 Mi is 60 MiB. The lone dashes look like the start of "-->" again and
        // again, yet never form the "--" that check_comments refuses.
        Tokenizer tokenizer(std::make_unique<GeneratedSource>(head, "-x- ", 15 * kMiB, tail), settings);
        auto skipped = tokenizer.next();
        ASSERT_TRUE(skipped.has_value());
        EXPECT_TRUE(skipped->discarded);
        // Taking the 4 bytes of "<r/>" off the tail puts the end right after "-->" or "-->]>".
        EXPECT_EQ(skipped->end, head.size() + 60 * kMiB + tail.size() - 4);
        auto root = tokenizer.next();
        ASSERT_TRUE(root.has_value());
        EXPECT_EQ(root->name, "r");
        EXPECT_LT(tokenizer.buffer_capacity(), kMiB);
    }
}

TEST(XmlLimits, InputCapEndsTheInputThere) {
    TokenizerSettings settings;
    settings.input_limit = 20;
    settings.detect_encoding = false;
    // The comment takes 18 bytes, so the cap of 20 leaves only "<r" of the tag, which is reported
    // at its start.
    EXPECT_EQ(tokenize("<!-- ten bytes --><r/>", settings).error, "unexpected end of input inside a start tag at byte 18");
    // Here the cap falls inside trailing text: comment to 13, spaces to 15, tag to 19, then one
    // byte of text. Text needs no closing mark, so the input simply ends.
    EXPECT_EQ(tokenize("<!-- nine -->  <r/>  tail", settings).events,
              (Lines{"comment \" nine \"", "text \"  \"", "empty r", "text \" \"", "eof"}));
    settings.input_limit = 64 * kMiB;
    // The body alone is 64 MiB, so with the 4-byte head the cap cuts it 4 bytes early and "-->" is
    // never reached.
    Tokenizer cut(std::make_unique<GeneratedSource>("<!--", "0123456789abcdef", 4 * kMiB, "--><r/>"), settings);
    EXPECT_EQ(drain(cut), "unexpected end of input inside a comment at byte 0");
    EXPECT_EQ(cut.position(), 64 * kMiB);
}

TEST(XmlLimits, DepthBoundAndDeepNesting) {
    const std::size_t levels = 100000;
    std::string deep;
    for (std::size_t i = 0; i < levels; ++i) deep += "<e>";
    for (std::size_t i = 0; i < levels; ++i) deep += "</e>";
    Tokenizer unbounded(fixture::sliced(deep));
    std::size_t events = 0;
    EXPECT_EQ(drain(unbounded, &events), "");
    EXPECT_EQ(events, 2 * levels + 1);

    TokenizerSettings settings;
    settings.max_depth = 300;
    Tokenizer bounded(fixture::sliced(deep), settings);
    // 300 tags of 3 bytes fill bytes 0 to 899, so the 301st starts at 900; being refused, it does
    // not add to the depth.
    EXPECT_EQ(drain(bounded), "element nesting exceeds 300 levels at byte 900");
    EXPECT_EQ(bounded.depth(), 300u);
}

TEST(XmlLimits, HostileInputsStayBoundedAndLinear) {
    // A 70 MiB name, attribute value, comment and doctype under the readers' 64 MiB budget.
    struct Case {
        std::string head, unit, tail;
    };
    const Case cases[] = {
        {"<", "n", ">"},
        {"<a b=\"", "v", "\"/>"},
        {"<r><!--", "c", "--></r>"},
        {"<!DOCTYPE r [", "<!ENTITY e 'x'>", "]><r/>"},
    };
    for (const Case& c : cases) {
        // Division rounds down for the 15-byte entity unit, which still leaves the total well
        // above the 64 MiB budget.
        const std::uint64_t repeats = 70 * kMiB / c.unit.size();
        Tokenizer tokenizer(std::make_unique<GeneratedSource>(c.head, c.unit, repeats, c.tail));
        tokenizer.set_event_budget(64 * kMiB);
        EXPECT_EQ(drain(tokenizer), kBudgetError) << c.head;
        EXPECT_LE(tokenizer.buffer_capacity(), 130 * kMiB) << c.head;
    }

    // A million attributes: one tag, iterated in linear time.
    std::string tag = "<a";
    // Names cycle through a0 to a9, so all but ten repeat an earlier one; the iterator must still
    // hand out each of them.
    for (int i = 0; i < 1000000; ++i) tag += " a" + std::to_string(i % 10) + "='1'";
    tag += "/>";
    Tokenizer many(fixture::sliced(tag));
    auto event = many.next();
    ASSERT_TRUE(event.has_value());
    AttributeIterator attributes = event->attributes();
    std::size_t count = 0;
    std::string scratch;
    while (auto attribute = attributes.next()) {
        // An attribute that fails to parse stops the loop, and the count below then falls short.
        if (!*attribute) break;
        ASSERT_TRUE(attribute_value(**attribute, many.decoder(), scratch).has_value());
        ++count;
    }
    EXPECT_EQ(count, 1000000u);

    // A 1 GB text node from a generating source: refused at the budget, or
    // scanned through in constant memory when the caller drops text.
    Tokenizer budgeted(std::make_unique<GeneratedSource>("<r>", "text ", 200 * kMiB, "</r>"));
    // "<r>" is read before the budget is set, so the limit is shown to apply to an event that
    // follows.
    ASSERT_TRUE(budgeted.next().has_value());
    budgeted.set_event_budget(64 * kMiB);
    EXPECT_EQ(drain(budgeted), kBudgetError);
    EXPECT_LT(budgeted.position(), 65 * kMiB);
    TokenizerSettings dropping;
    dropping.discard = event_kinds(EventKind::Text);
    Tokenizer dropped(std::make_unique<GeneratedSource>("<r>", "text ", 200 * kMiB, "</r>"), dropping);
    EXPECT_EQ(drain(dropped), "");
    // Five bytes times 200 Mi is 1000 MiB, plus 3 for "<r>" and 4 for "</r>".
    EXPECT_EQ(dropped.position(), 1000 * kMiB + 7);
    EXPECT_LT(dropped.buffer_capacity(), kMiB);
}

TEST(XmlLimits, BuffersShrinkBackOnRequest) {
    Tokenizer tokenizer(std::make_unique<GeneratedSource>("<r>", "t", 3 * kMiB, "</r>"));
    EXPECT_EQ(drain(tokenizer), "");
    // The text was assembled whole, and its room is still held after the end tag and the end of
    // input; only the call below gives it back.
    EXPECT_GT(tokenizer.buffer_capacity(), 3 * kMiB);
    tokenizer.trim_buffers();
    EXPECT_LE(tokenizer.buffer_capacity(), kSourceBufferSize * 2);
}

}  // namespace
}  // namespace zarno::xml
