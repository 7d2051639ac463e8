/*
 * Checks the tokenizer's events, byte positions and errors on small inputs. Expected events are
 * the one-line texts that the fixture's describe() makes, and both case tables run through
 * tokenize() once whole and again in small slices, since the result must not depend on where a
 * chunk ends. What a test keeps from an event is copied out before the next call to next(),
 * because the slicing source overwrites its buffer on each read. The last test mainly compares two
 * ways of reading the same generated input instead of listing expected events.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xml/xml_tokenizer.hpp"
#include "xml_fixture.hpp"

namespace zarno::xml {
namespace {

using namespace std::string_literals;
using fixture::Tokens;
using fixture::tokenize;
using Lines = std::vector<std::string>;

// An input and its events as describe() writes them, "eof" last. Attribute text stands raw in
// brackets with the white space after the name kept, so "<b />" gives "empty b [ ]".
struct EventCase {
    std::string input;
    Lines events;
};

// Every event kind, and the cases the readers rely on; each input is also
// read one byte at a time and in small slices, with the same result.
const EventCase kEventCases[] = {
    {"", {"eof"}},
    {"<?xml version=\"1.0\"?><a/>", {"declaration \" version=\"1.0\"\"", "empty a", "eof"}},
    {"<a b='1' c=\"2\">x</a>", {"start a [ b='1' c=\"2\"]", "text \"x\"", "end a", "eof"}},
    {"<a/><b />", {"empty a", "empty b [ ]", "eof"}},
    {"<p:a xmlns:p='u'></p:a >", {"start p:a [ xmlns:p='u']", "end p:a", "eof"}},
    {"<a>x&amp;y&#65;&#x42;</a>",
     {"start a", "text \"x\"", "reference amp", "text \"y\"", "reference #65", "reference #x42", "end a", "eof"}},
    {"<a><![CDATA[<b>&]]]]></a>", {"start a", "cdata \"<b>&]]\"", "end a", "eof"}},
    {"<!-- c - d --><a/>", {"comment \" c - d \"", "empty a", "eof"}},
    {"<!----><a/>", {"comment \"\"", "empty a", "eof"}},
    {"<?pi some data?><?xml-stylesheet x?><a/>",
     {"pi \"pi some data\"", "pi \"xml-stylesheet x\"", "empty a", "eof"}},
    {"<?xml?><a/>", {"declaration \"\"", "empty a", "eof"}},
    // A declaration after white space is still a declaration: the reader refuses it.
    {" <?xml version='1.0'?><a/>", {"text \" \"", "declaration \" version='1.0'\"", "empty a", "eof"}},
    {"<a/><?xml version='1.0'?>", {"empty a", "declaration \" version='1.0'\"", "eof"}},
    // The internal subset is skipped, its entities never honoured: &e; stays a reference.
    {"<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>",
     {"doctype \" r [<!ENTITY e \"x\">]\"", "start r", "reference e", "end r", "eof"}},
    {"<!DOCTYPE r SYSTEM \"a>b\" [<!-- ]> --><?p ]>?><!ATTLIST r a CDATA ']>'>]><r/>",
     {"doctype \" r SYSTEM \"a>b\" [<!-- ]> --><?p ]>?><!ATTLIST r a CDATA ']>'>]\"", "empty r", "eof"}},
    // Quotes are respected in tags; "<" and "/" inside values are not markup.
    {"<a b='>' c=\"</a>\" d='/'>t</a>", {"start a [ b='>' c=\"</a>\" d='/']", "text \"t\"", "end a", "eof"}},
    // Not refused by the tokenizer: control characters, bad bytes, odd names,
    // duplicate attributes, undeclared prefixes, unknown entities, bad
    // numbers, text around the root, an end tag with nothing open.
    {"\x01<a\xff b='1' b='2' q:c='3'>\xfe&nbsp;&#xZZ;&#0;</a\xff>tail",
     {"text \"\x01\"", "start a\xff [ b='1' b='2' q:c='3']", "text \"\xfe\"", "reference nbsp", "reference #xZZ",
      "reference #0", "end a\xff", "text \"tail\"", "eof"}},
    {"</x><a></a></y>", {"end x", "start a", "end a", "end y", "eof"}},
    {"<a>\0b</a>"s, {"start a", "text \"\0b\""s, "end a", "eof"}},
    // Line ends: CR LF and lone CR read as LF in content; the raw view keeps them.
    {"<a>1\r\n2\r3\n\r</a>", {"start a", "text \"1\n2\n3\n\n\"", "end a", "eof"}},
    {"<!--\r\n--><?p \r?><![CDATA[\r\r\n]]>", {"comment \"\n\"", "pi \"p \n\"", "cdata \"\n\n\"", "eof"}},
    {"text at the end", {"text \"text at the end\"", "eof"}},
};

TEST(XmlTokenizer, EventsOfEveryKind) {
    for (const EventCase& c : kEventCases) {
        // SIZE_MAX hands over the whole input as one chunk. The small slices split marks such as
        // "<!--", "]]>" and CR LF at different places, and a view kept across a refill would show
        // up as "#" characters.
        for (const std::size_t slice : {SIZE_MAX, std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}}) {
            const Tokens run = tokenize(c.input, {}, slice);
            EXPECT_EQ(run.error, "") << c.input << " slice " << slice;
            EXPECT_EQ(run.events, c.events) << c.input << " slice " << slice;
        }
    }
}

// Events must cover the input without gaps or overlaps: each starts where the one before it ended,
// and the raw views joined together give back the input. The end of input is an empty event at
// byte 22.
TEST(XmlTokenizer, PositionsCountBytesFromTheStart) {
    Tokenizer tokenizer(fixture::sliced("<a>xy&amp;<!--c--></a>", 2));
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    std::string raws;
    for (;;) {
        auto event = tokenizer.next();
        ASSERT_TRUE(event.has_value());
        spans.emplace_back(event->start, event->end);
        // Copied at once, since the view need not outlive the next read; the "|" shows where one
        // event stops, also for the empty last one.
        raws += std::string(event->raw) + "|";
        if (event->kind == EventKind::EndOfInput) break;
    }
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected = {
        {0, 3}, {3, 5}, {5, 10}, {10, 18}, {18, 22}, {22, 22}};
    EXPECT_EQ(spans, expected);
    EXPECT_EQ(raws, "<a>|xy|&amp;|<!--c-->|</a>||");
    EXPECT_EQ(tokenizer.position(), 22u);
}

// The settings come last with a default, so only the cases that need a check or a depth bound name
// them.
struct ErrorCase {
    std::string input;
    std::string error;
    TokenizerSettings settings = {};
};

TEST(XmlTokenizer, RefusesMalformedMarkupNamingTheByte) {
    TokenizerSettings checked;
    checked.check_comments = true;
    TokenizerSettings shallow;
    shallow.max_depth = 2;
    // The byte named is where the faulty event starts, not where the fault was noticed: "<a b='>"
    // runs out at byte 7 but reports 0. The "--" check is the exception and names the first dash
    // of the pair, byte 7 in "<!-- a -- b -->".
    const ErrorCase cases[] = {
        {"<a>x</b>", "mismatched end tag at byte 4"},
        {"<a><b></a>", "mismatched end tag at byte 6"},
        {"<a>1 & 2</a>", "\"&\" not starting a reference closed by \";\" at byte 5"},
        {"<a>&;</a>", "\"&\" not starting a reference closed by \";\" at byte 3"},
        {"<a>&amp</a>", "\"&\" not starting a reference closed by \";\" at byte 3"},
        {"x&amp", "\"&\" not starting a reference closed by \";\" at byte 1"},
        {"< a/>", "missing element name at byte 0"},
        {"<>", "missing element name at byte 0"},
        {"<a", "unexpected end of input inside a start tag at byte 0"},
        {"<a b='>", "unexpected end of input inside a start tag at byte 0"},
        {"<", "unexpected end of input inside markup at byte 0"},
        {"x<!-", "unexpected end of input inside markup at byte 1"},
        {"<!x>", "malformed markup declaration at byte 0"},
        {"<!-x-->", "malformed markup declaration at byte 0"},
        {"<![CDATA x]]>", "malformed markup declaration at byte 0"},
        {"<!-- a -", "unexpected end of input inside a comment at byte 0"},
        {"<![CDATA[a]]", "unexpected end of input inside a CDATA section at byte 0"},
        {"<?p a?", "unexpected end of input inside a processing instruction at byte 0"},
        {"<?xml version='1.0'", "unexpected end of input inside the XML declaration at byte 0"},
        {"<? p?>", "missing processing instruction target at byte 0"},
        {"<!DOCTYPE r [<!ENTITY e ']>'>", "unexpected end of input inside a doctype at byte 0"},
        {"<a></a b>", "malformed end tag at byte 3"},
        {"<a></>", "malformed end tag at byte 3"},
        {"<a></a", "unexpected end of input inside an end tag at byte 3"},
        {"<!-- a -- b -->", "\"--\" inside a comment at byte 7", checked},
        {"<!-- a --- b -->", "\"--\" inside a comment at byte 7", checked},
        {"<!-- a ---->", "\"--\" inside a comment at byte 7", checked},
        {"<a><b><c>", "element nesting exceeds 2 levels at byte 6", shallow},
    };
    for (const ErrorCase& c : cases) {
        // A chunk end in the middle of a mark, as after "<!-", must neither raise an error early
        // nor change its text or position.
        for (const std::size_t slice : {SIZE_MAX, std::size_t{1}, std::size_t{3}}) {
            const Tokens run = tokenize(c.input, c.settings, slice);
            EXPECT_EQ(run.error, c.error) << c.input << " slice " << slice;
        }
    }
}

// After an error the tokenizer does not resume: "<c/>" is never reported and the same error comes
// back. The end of input can likewise be asked for again and stays at byte 4, the length of
// "<a/>".
TEST(XmlTokenizer, ErrorsAreFinalAndTheEndRepeats) {
    Tokenizer broken(fixture::sliced("<a></b><c/>"));
    ASSERT_TRUE(broken.next().has_value());
    const auto first = broken.next();
    ASSERT_FALSE(first.has_value());
    const auto again = broken.next();
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), first.error());

    Tokenizer done(fixture::sliced("<a/>"));
    ASSERT_TRUE(done.next().has_value());
    for (int i = 0; i < 2; ++i) {
        auto end = done.next();
        ASSERT_TRUE(end.has_value());
        EXPECT_EQ(end->kind, EventKind::EndOfInput);
        EXPECT_EQ(end->start, 4u);
    }
}

TEST(XmlTokenizer, CommentDashesAreCheckedOnlyWhenAsked) {
    const std::string input = "<!-- a -- b ---><r/>";
    const Tokens lenient = tokenize(input);
    EXPECT_EQ(lenient.error, "");
    // The comment closes at the first "-->", so of the three dashes before ">" the first stays in
    // the text.
    EXPECT_EQ(lenient.events, (Lines{"comment \" a -- b -\"", "empty r", "eof"}));
    TokenizerSettings checked;
    checked.check_comments = true;
    EXPECT_EQ(tokenize(input, checked).error, "\"--\" inside a comment at byte 7");
    EXPECT_EQ(tokenize("<!-- a - b --><r/>", checked).error, "");
    // A third dash before the end belongs to the text.
    const Tokens dash_last = tokenize("<!-- a ---><r/>", checked, 1);
    EXPECT_EQ(dash_last.error, "");
    EXPECT_EQ(dash_last.events, (Lines{"comment \" a -\"", "empty r", "eof"}));
    // Discarded comments are checked all the same.
    checked.discard = event_kinds(EventKind::Comment);
    // Byte by byte, each dash arrives in its own chunk, so the check has to remember the previous
    // one even though no text is kept.
    EXPECT_EQ(tokenize(input, checked, 1).error, "\"--\" inside a comment at byte 7");
}

TEST(XmlTokenizer, ReadFailureIsAnXmlErrorWithTheSystemText) {
    const Tokens run = tokenize(std::make_unique<fixture::FailingSource>("<a>xyz"));
    // "xyz" was read but is not reported: text is complete only at the next markup or at the end
    // of input, and the read failed before either.
    EXPECT_EQ(run.events, (Lines{"start a"}));
    EXPECT_EQ(run.error, io::IoError::from_errno(EIO).text());
}

// The content holds CR LF, CR, CR LF, LF and CR, which makes five line ends. In the attribute text
// the same characters stay raw, and only attribute_value() turns CR LF, tab and CR into one space
// each, three in all.
TEST(XmlTokenizer, EndOfLineAtEveryBufferBoundary) {
    // A CR that ends a slice waits for the next byte: one or two line ends.
    const std::string input = "<a>\r\n\r\r\n\n\r</a><b c='\r\n\t\r'/>";
    // Going through every slice size up to the whole input places a chunk end between CR and LF in
    // some runs and right after the pair in others.
    for (std::size_t slice = 1; slice <= input.size(); ++slice) {
        std::vector<std::string> values;
        // The value is worked out inside the callback, while the event's views are still valid,
        // since tokenize() calls it before asking for the next event.
        const Tokens run = fixture::tokenize(fixture::sliced(input, slice), {}, [&](const Event& event, Tokenizer& t) {
            if (event.kind != EventKind::EmptyTag) return;
            auto attributes = event.attributes();
            auto attribute = attributes.next();
            std::string scratch;
            values.emplace_back(*attribute_value(**attribute, t.decoder(), scratch));
        });
        EXPECT_EQ(run.events, (Lines{"start a", "text \"\n\n\n\n\n\"", "end a", "empty b [ c='\r\n\t\r']", "eof"}))
            << slice;
        EXPECT_EQ(values, (std::vector<std::string>{"   "})) << slice;
    }
}

// Whole tags, references and text of one chunk are read in one pass by
// blocks of sixteen bytes; read one byte at a time they go through the
// general scan. Both must give the same events, positions and errors:
// names, values and text of every length around a block, ">" and quotes
// at every offset, end tags differing from the open name at any byte, the
// budget on either side of an event's size, and discarded kinds.
TEST(XmlTokenizer, OnePassReadingAgreesWithTheGeneralScanAroundBlocks) {
    // Writes a run out as one string with the kind, content, byte range, raw text, attribute
    // position and depth of each event, or the error and the depth it left. Comparing two such
    // strings compares all of it at once.
    auto trace = [](const std::string& input, std::size_t slice, const TokenizerSettings& settings,
                    std::uint64_t budget) {
        Tokenizer tokenizer(fixture::sliced(input, slice), settings);
        tokenizer.set_event_budget(budget);
        std::string out;
        for (;;) {
            auto event = tokenizer.next();
            if (!event) {
                return out + "error: " + event.error().description + " depth " + std::to_string(tokenizer.depth());
            }
            out += fixture::describe(*event) + " @" + std::to_string(event->start) + "-" + std::to_string(event->end) +
                   " raw " + std::string(event->raw) + " attributes " + std::to_string(event->attribute_position) +
                   " depth " + std::to_string(tokenizer.depth()) + "\n";
            if (event->kind == EventKind::EndOfInput) return out;
        }
    };
    std::vector<std::string> inputs;
    // Lengths up to 36 go past two blocks of sixteen, so each part ends before, on and after both
    // block edges.
    for (std::size_t n = 1; n <= 36; ++n) {
        const std::string name(n, 'n');
        inputs.push_back("<" + name + ">" + std::string(n, 't') + "&" + std::string(n, 'r') + ";</" + name + " >");
        // Values full of ">" and of the other quote character: neither may end the tag or the
        // value.
        inputs.push_back("<" + name + " a='" + std::string(n, '>') + "' b=\"" + std::string(n, '\'') + "\"/>");
        inputs.push_back("<" + name + " a='' b=\"\"" + std::string(n, ' ') + "c='>'/>");
        // Here the slash is not directly followed by ">". No result is spelled out for this input;
        // the two readings only have to agree.
        inputs.push_back("<a" + std::string(n, ' ') + "b='\"'" + std::string(n, '\n') + "><" + name + "/ ></a>");
        // End names that are too long, doubled, one byte short, or different in a single byte at
        // each offset, so that a comparison by blocks cannot miss one.
        std::vector<std::string> others = {name + "x", name + name};
        // With n = 1 the shortened name would be empty, and "</>" is a malformed end tag rather
        // than a mismatched one.
        if (n > 1) others.push_back(name.substr(1));
        for (std::size_t k = 0; k < n; ++k) others.push_back(std::string(name).replace(k, 1, "m"));
        for (const std::string& other : others) {
            const std::string input = "<" + name + "></" + other + ">";
            // The end tag starts after "<", the n bytes of the name and ">", which is byte n + 2.
            EXPECT_EQ(tokenize(input).error, "mismatched end tag at byte " + std::to_string(n + 2)) << input;
            inputs.push_back(input);
        }
        // From here on most inputs are broken or cut short: a value left open, a value opened by
        // one quote and followed by the other, an end tag without ">", a reference without ";" or
        // with a space before it.
        inputs.push_back("<" + name + " a='" + std::string(n, 'v'));
        inputs.push_back("<" + name + " a=\"" + std::string(n, 'v') + "'>");
        inputs.push_back("</" + name + std::string(n, ' '));
        inputs.push_back(std::string(n, 't') + "\r\n<a/>" + std::string(n, 't'));
        inputs.push_back("&" + std::string(n, 'r'));
        inputs.push_back("&" + std::string(n, 'r') + " ;");
        // Three nested elements of the same name, for the depth bound of 1: the second start tag
        // already exceeds it.
        inputs.push_back("<" + name + "><" + name + "><" + name + "/>");
    }
    TokenizerSettings shallow;
    shallow.max_depth = 1;
    TokenizerSettings discarding;
    // Discarded kinds carry no content in the trace, but their positions and raw views are still
    // compared.
    discarding.discard = event_kinds(EventKind::Text, EventKind::Reference);
    for (const std::string& input : inputs) {
        for (const TokenizerSettings& settings : {TokenizerSettings{}, shallow, discarding}) {
            // A start tag with a sixteen-byte name is 18 bytes long, so 17 refuses it and 18 lets
            // it through. A budget of 2 stops even the shortest tag, and kNoLimit leaves the other
            // errors to show.
            for (const std::uint64_t budget :
                 {std::uint64_t{2}, std::uint64_t{17}, std::uint64_t{18}, std::uint64_t{40}, kNoLimit}) {
                // One chunk allows the one-pass reading, and slices of one byte force the general
                // scan.
                EXPECT_EQ(trace(input, SIZE_MAX, settings, budget), trace(input, 1, settings, budget))
                    << input << " budget " << budget;
            }
        }
    }
}

}  // namespace
}  // namespace zarno::xml
