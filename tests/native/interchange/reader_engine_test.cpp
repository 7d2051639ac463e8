// The reader engine: document structure, references, limits, batches and
// priming, over documents in memory and cut into small chunks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interchange/interchange_reader.hpp"
#include "native/interchange/interchange_fixture.hpp"
#include "native/xml/xml_fixture.hpp"

namespace zarno::interchange {
namespace {

using namespace testing;

// Closed completely, so that a document cut off right after it ends between units. The structure
// test relies on that to tell its two "ended" messages apart.
const std::string kUnit = "<trans-unit id=\"u\"><source>s</source></trans-unit>";

TEST(InterchangeEngine, DocumentStructureErrors) {
    struct Case {
        std::string document;
        std::string error;  // "" when it reads to the end
    };
    const std::string root_open = "<xliff version=\"1.2\">";
    // Outside the root, white space and comments may stand, but a CDATA section is refused even
    // when it holds a single space. The declaration has to be the very first token, so one leading
    // space is enough to refuse it. The root's name is compared exactly after removing the prefix
    // up to the first colon: x:xliff passes, and a:b:xliff leaves b:xliff.
    const Case cases[] = {
        {"", "XML document does not contain the expected root element"},
        {"<?xml version=\"1.0\"?>\n<!-- c -->\n  ", "XML document does not contain the expected root element"},
        {"  \n<xliff/>\n\t", ""},
        {"<xliff/><xliff/>", "XML document contains an element after the root element"},
        {"<xliff/>x", "XML document contains text outside the root element"},
        {"x<xliff/>", "XML document contains text outside the root element"},
        {"<xliff/><![CDATA[ ]]>", "XML document contains CDATA outside the root element"},
        {"<![CDATA[ ]]><xliff/>", "XML document contains CDATA outside the root element"},
        {"<xliff/>&amp;", "XML document contains an entity reference outside the root element"},
        {"<!-- c --><?xml version=\"1.0\"?><xliff/>", "XML declaration must be the first token and appear only once"},
        {" <?xml version=\"1.0\"?><xliff/>", "XML declaration must be the first token and appear only once"},
        {"<?xml version=\"1.0\"?><?xml version=\"1.0\"?><xliff/>",
         "XML declaration must be the first token and appear only once"},
        {"<xliff><?xml version=\"1.0\"?></xliff>", "XML declaration must be the first token and appear only once"},
        {"<?xml version=\"1.0\"?><!DOCTYPE xliff><xliff/>", ""},
        {"<!DOCTYPE a><!DOCTYPE b><xliff/>", "XML doctype must appear before the root element and only once"},
        {"<xliff><!DOCTYPE a></xliff>", "XML doctype must appear before the root element and only once"},
        {root_open + "<file><body>" + kUnit + "<trans-unit id=\"v\"><source>",
         "XML document ended inside a translation unit"},
        {root_open + "<file><body>" + kUnit, "XML document ended before the root element was closed"},
        {"</xliff>", "XML document contains an unexpected closing element"},
        {"<xliff/></xliff>", "XML document contains an unexpected closing element"},
        {"<tmx/>", "expected XLIFF XML root, found tmx"},
        {"<x:xliff/>", ""},
        {"<Xliff/>", "expected XLIFF XML root, found Xliff"},
        {"<a:b:xliff/>", "expected XLIFF XML root, found b:xliff"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_of(c.document), c.error) << c.document;
        // Repeated with the document handed over in chunks of 3, so that tags and references are
        // split between reads. The message must not depend on where the cuts fall.
        EXPECT_EQ(error_of(c.document, ReadOptions{.chunk = 3}), c.error) << c.document;
    }
    // The root is judged by the requested format, so a well-formed XLIFF root is refused when TMX
    // is asked for.
    EXPECT_EQ(error_of("<xliff/>", tmx()), "expected TMX XML root, found xliff");
}

TEST(InterchangeEngine, ReferencesAndCharacters) {
    struct Case {
        std::string source;  // written inside <source>
        std::string read;    // the source text, or the error
    };
    // Line ends are normalised before references are resolved: CR LF and a lone CR become LF, but
    // the CR written as &#13; survives. A reference is no way around the character rules, since
    // &#1; is refused like the raw byte, and each kind of refusal has its own wording.
    const Case cases[] = {
        {"&lt;a&gt; &amp; &apos;&quot;", "<a> & '\""},
        {"&#65;&#x41;&#x1F600;", "AA\xf0\x9f\x98\x80"},
        {"a\r\nb\rc&#13;d", "a\nb\nc\rd"},
        {"<![CDATA[<&>]]>", "<&>"},
        {"&nbsp;", "unresolved XML entity reference: &nbsp;"},
        {"&#1;", "XML character reference contains character U+0001, which is not permitted in XML 1.0"},
        {"&#0;", "invalid XML character reference: \"&#0;\" refers to the null character"},
        {"a\x01", "XML text contains character U+0001, which is not permitted in XML 1.0"},
        {"<![CDATA[\x0b]]>", "XML CDATA contains character U+000B, which is not permitted in XML 1.0"},
        {"\xff", "cannot decode XML text: cannot decode input using UTF-8: invalid utf-8 sequence of 1 bytes from index 0"},
    };
    for (const Case& c : cases) {
        const Reading reading = read_all(xliff12("<trans-unit id=\"a\"><source>" + c.source + "</source></trans-unit>", ""));
        // The error takes the place of the text, so both outcomes fit one column. Using at() makes
        // a missing unit fail the test instead of reading past the end.
        const std::string got = reading.error ? *reading.error : reading.units.at(0).source;
        EXPECT_EQ(got, c.read) << c.source;
    }
}

TEST(InterchangeEngine, AttributeRefusalsNameTheirStep) {
    // Every tag's attributes are decoded and checked when it is kept, before
    // any look-up: a refused character reads "XML attribute".
    EXPECT_EQ(error_of(xliff12("<trans-unit id=\"a&#1;\"/>", "")),
              "XML attribute contains character U+0001, which is not permitted in XML 1.0");
    // The attribute x means nothing on a group and no unit is involved, yet the tag is refused.
    // Unused attributes are therefore checked too.
    EXPECT_EQ(error_of(xliff12("<group x=\"\x01\"/>", "")),
              "XML attribute contains character U+0001, which is not permitted in XML 1.0");
    // Searching backwards from position 0 can match just at the start, so this tests the prefix
    // and leaves the rest of the message open. An unknown entity in an attribute counts as invalid
    // XML, whereas in text it has a message of its own.
    EXPECT_EQ(error_of(xliff12("<group x=\"&bogus;\"/>", "")).rfind("invalid XML: ", 0), 0u);
    EXPECT_EQ(error_of(xliff12("<group x/>", "")).rfind("invalid XML: ", 0), 0u);
    // Markup validation also checks names, comments, PIs and the doctype.
    ReadOptions validate{.validate_markup = true};
    EXPECT_EQ(error_of("<!--\x01--><xliff/>", validate),
              "XML comment contains character U+0001, which is not permitted in XML 1.0");
    // The same document as above reads without complaint when validation is off, so the check on
    // comments depends on the option.
    EXPECT_EQ(error_of("<!--\x01--><xliff/>"), "");
    EXPECT_EQ(error_of("<?pi \x02?><xliff/>", validate),
              "XML processing instruction contains character U+0002, which is not permitted in XML 1.0");
    EXPECT_EQ(error_of("<!DOCTYPE x [\x03]><xliff/>", validate),
              "XML doctype contains character U+0003, which is not permitted in XML 1.0");
}

TEST(InterchangeEngine, NestingLimit) {
    // The root counts as the first level, which is why the loops start at 1: nested(256) is the
    // root with 255 elements inside it.
    auto nested = [](int depth) {
        std::string text = "<xliff>";
        for (int i = 1; i < depth; ++i) text += "<g>";
        for (int i = 1; i < depth; ++i) text += "</g>";
        return text + "</xliff>";
    };
    // The limit itself is still accepted; one level more is refused.
    EXPECT_EQ(error_of(nested(256)), "");
    EXPECT_EQ(error_of(nested(257)), "XML nesting exceeds 256 elements");
}

// A unit whose input passes 64 MiB, in many events or in one, fails at the
// event that crosses the mark; what the unit keeps has its own bound.
TEST(InterchangeEngine, UnitOverSixtyFourMebibytes) {
    const std::string head = "<xliff><file><body><trans-unit id=\"big\"><source>";
    struct Case {
        std::string piece;  // repeated inside the source
        std::string error;
    };
    // Comments add to the input but not to what the unit keeps, so the first case reaches the
    // input limit through many events. The second joins up into one huge text event. In the third,
    // the <x/> elements break up the text, and the bound on kept content is reached before the one
    // on input.
    const Case cases[] = {
        {"<!--" + std::string(1000, 'c') + "-->", "invalid XML: XML event or translation unit exceeds 64 MiB"},
        {std::string(65536, 'a'), "invalid XML: XML event or translation unit exceeds 64 MiB"},
        {std::string(1000, 'a') + "<x/>", "XML retained context exceeds 64 MiB"},
    };
    for (const Case& c : cases) {
        // The division rounds down, and the 2 extra pieces make sure that the mark is passed: for
        // the piece of 65536 bytes this gives 1024 + 2 = 1026 repeats.
        const std::uint64_t repeats = (64ULL << 20) / c.piece.size() + 2;
        auto reader = open_interchange_reader(
            std::make_unique<xml::fixture::GeneratedSource>(head, c.piece, repeats, "</source></trans-unit></body></file></xliff>"),
            InterchangeFormat::Xliff, std::nullopt, std::nullopt, InterchangeMode::Text, false);
        // Opening succeeds even though the first unit is the oversized one. The failure is
        // delivered with the first batch.
        ASSERT_TRUE(reader);
        UnitBatch batch = read_unit_batch(**reader, 10);
        ASSERT_TRUE(batch.error);
        EXPECT_EQ(batch.error->display_text(), c.error);
    }
}

TEST(InterchangeEngine, BatchCapFromUnitSizes) {
    constexpr std::uint64_t MiB = 1024 * 1024;
    struct Case {
        std::uint64_t size;
        std::vector<std::size_t> batches;  // of seven units, at most three per batch
    };
    const Case cases[] = {
        {6 * MiB, {2, 2, 2, 1}},       // a third would make 18 MiB: held back
        {8 * MiB, {2, 2, 2, 1}},       // exactly 16 MiB ends the batch with nothing held back
        {10 * MiB, {1, 1, 1, 1, 1, 1, 1}},
        {20 * MiB, {1, 1, 1, 1, 1, 1, 1}},  // alone above the cap: a batch of one
        {1 * MiB, {3, 3, 1}},
    };
    // Plays the reader's part with sizes alone, so no real units of many megabytes are needed.
    // total starts at 0 for each batch and is not added to here, because admit_to_batch keeps the
    // sum itself.
    for (const Case& c : cases) {
        std::vector<std::size_t> batches;
        std::size_t left = 7;
        bool held = false;
        while (left > 0) {
            std::uint64_t total = 0;
            std::size_t collected = 0;
            while (collected < 3 && left - collected > 0) {
                // A held-back unit is not counted, so it remains in left and opens the next batch.
                // With 6 MiB units the sum goes 6, 12, and the third would make 18: the batch
                // closes with two.
                const BatchAdmission admission = admit_to_batch(total, c.size, collected);
                if (admission == BatchAdmission::HoldBack) {
                    held = true;
                    break;
                }
                ++collected;
                // Here the unit is counted before the batch ends. Two units of 8 MiB reach 16
                // exactly and close it, and one of 20 MiB is admitted because the batch is still
                // empty; otherwise it could never be delivered.
                if (admission == BatchAdmission::AppendAndEnd) break;
            }
            batches.push_back(collected);
            left -= collected;
        }
        EXPECT_EQ(batches, c.batches) << c.size;
        // Holding back happens where the next unit would overshoot: 12 + 6 and 10 + 10. The other
        // sizes end their batches by an exact fit, by one oversized unit or by the count of three.
        EXPECT_EQ(held, c.size == 6 * MiB || c.size == 10 * MiB) << c.size;
    }
}

TEST(InterchangeEngine, BatchesFollowTheRequestedSize) {
    std::string body;
    for (int i = 0; i < 7; ++i) body += "<trans-unit id=\"u" + std::to_string(i) + "\"><source>s</source></trans-unit>";
    const Reading reading = read_all(xliff12(body), ReadOptions{.batch = 3});
    EXPECT_FALSE(reading.error);
    // Seven small units are far from the memory cap, so the requested size alone decides, and the
    // last batch takes the remainder.
    EXPECT_EQ(reading.batches, (std::vector<std::size_t>{3, 3, 1}));
}

// A batch handed back keeps its record array for the next batch, which then
// holds only its own units, whatever the previous one held.
TEST(InterchangeEngine, HandedBackBatchesChangeNothing) {
    // The units with an extra attribute, inline markup and a plural group come first and the plain
    // ones last. Anything left over in a reused record would show up in a plain unit.
    std::string body = "<trans-unit id=\"s\" extra=\"1\"><source>a <g id=\"1\">b</g></source></trans-unit>"
                       "<group restype=\"x-gettext-plurals\"><trans-unit id=\"m[0]\"><source>x</source></trans-unit>"
                       "<trans-unit id=\"m[1]\"><source>xs</source></trans-unit></group>";
    for (int i = 0; i < 5; ++i) body += "<trans-unit id=\"u" + std::to_string(i) + "\"><source>s</source></trans-unit>";
    const std::string document = xliff12(body);
    const Reading whole = read_all(document, ReadOptions{.batch = 2});
    ASSERT_FALSE(whole.error);
    auto reader = open_text(document);
    ASSERT_TRUE(reader);
    std::vector<InterchangeUnit> units;
    std::vector<std::size_t> batches;
    for (;;) {
        UnitBatch batch = read_unit_batch(**reader, 2);
        ASSERT_FALSE(batch.error);
        batches.push_back(batch.units.size());
        // The units are moved out before the array goes back, so the reader receives records whose
        // contents have been taken and has to fill them afresh.
        for (InterchangeUnit& unit : batch.units) units.push_back(std::move(unit));
        if (batch.exhausted) break;
        recycle_unit_batch(**reader, std::move(batch.units));
        // Shows that the array really was kept: there is room for a batch of two without a new
        // allocation.
        EXPECT_GE((*reader)->spare_units.capacity(), 2u);
    }
    EXPECT_EQ(units, whole.units);
    EXPECT_EQ(batches, whole.batches);
}

TEST(InterchangeEngine, EmptyRootIsExhaustedAtOnce) {
    // Two ways to hold no units: a root that is itself an empty element, and a complete structure
    // around an empty body.
    for (const std::string document : {"<xliff version=\"1.2\"/>", "<xliff><file><body/></file></xliff>"}) {
        auto reader = open_text(document);
        ASSERT_TRUE(reader);
        // Known before any batch is requested, because opening already reads ahead to the first
        // unit with content or to the end.
        EXPECT_TRUE(interchange_reader_exhausted(**reader));
        UnitBatch batch = read_unit_batch(**reader, 5);
        EXPECT_TRUE(batch.units.empty());
        EXPECT_TRUE(batch.exhausted);
    }
}

TEST(InterchangeEngine, PrimingStopsAtTheFirstUnitWithContent) {
    auto reader = open_text(xliff12("<trans-unit id=\"e\"/><trans-unit id=\"f\"><source>x</source></trans-unit>"));
    ASSERT_TRUE(reader);
    // Opening has read past the empty unit e, which waits in ready_units, and stopped at f. That
    // one is not queued yet, hence the size of 1.
    EXPECT_TRUE((*reader)->captured);
    EXPECT_EQ((*reader)->ready_units.size(), 1u);
    // The header can be used straight after opening, before the first batch is read.
    EXPECT_EQ((*reader)->header.target_locale, "de");
    const Reading reading = read_all(xliff12("<trans-unit id=\"e\"/><trans-unit id=\"f\"><source>x</source></trans-unit>"));
    // Reading ahead must not lose or reorder anything: the queued e still comes out before f.
    EXPECT_EQ(lines(reading), (std::vector<std::string>{"e||-||unknown|plain", "f|x|-||unknown|plain"}));
}

// Millions of units written as empty elements: opening queues one batch's
// worth, not the document.
TEST(InterchangeEngine, PrimingOfEmptyElementUnitsIsBounded) {
    const std::uint64_t count = 1'000'000;
    // No <tu/> has content, so a search for the first unit with content would run through the
    // whole document if nothing else stopped it. The source is described by a piece and a count,
    // so the document need not be built in memory.
    auto reader = open_interchange_reader(
        std::make_unique<xml::fixture::GeneratedSource>("<tmx><body>", "<tu/>", count, "</body></tmx>"),
        InterchangeFormat::Tmx, std::nullopt, std::nullopt, InterchangeMode::Full, false);
    ASSERT_TRUE(reader);
    std::uint64_t queued = 0;
    for (const InterchangeUnit& unit : (*reader)->ready_units) queued += interchange_unit_size(unit);
    EXPECT_LT((*reader)->ready_units.size(), count / 4);
    // The two bounds belong together: the queue stops growing once its units reach the batch
    // memory limit, and not before, which here is less than a quarter of the document.
    EXPECT_GE(queued, kBatchMemoryLimit);
    EXPECT_FALSE((*reader)->finished);
    std::uint64_t read = 0;
    for (;;) {
        UnitBatch batch = read_unit_batch(**reader, 16384);
        ASSERT_FALSE(batch.error);
        read += batch.units.size();
        if (batch.exhausted) break;
    }
    // The units queued at opening are part of this count, so a unit dropped or delivered twice
    // where the queue ends would show.
    EXPECT_EQ(read, count);
}

TEST(InterchangeEngine, ChunkingChangesNothing) {
    const std::string document = xliff12(
        "<trans-unit id=\"a\" extra=\"1\"><source>a &amp; <g id=\"1\">b</g></source><target state=\"final\">"
        "&#x42;\r\n</target><note>n</note></trans-unit><group restype=\"x-gettext-plurals\"><trans-unit id=\"m[0]\">"
        "<source>x</source></trans-unit><trans-unit id=\"m[1]\"><source>xs</source></trans-unit></group>");
    const Reading whole = read_all(document);
    ASSERT_FALSE(whole.error);
    // With chunks of 1, the CR and LF after &#x42; arrive in separate reads and must still become
    // one line feed; references and tags are split as well. Batches of one unit are used at the
    // same time, so the boundaries between batches are tested too.
    for (std::size_t chunk : {1, 2, 5, 17}) {
        const Reading cut = read_all(document, ReadOptions{.chunk = chunk, .batch = 1});
        EXPECT_FALSE(cut.error);
        EXPECT_EQ(cut.units, whole.units) << chunk;
        EXPECT_EQ(cut.header, whole.header) << chunk;
    }
}

TEST(InterchangeEngine, ClosingKeepsTheHeader) {
    auto opened = open_text(xliff12(kUnit));
    ASSERT_TRUE(opened);
    // Closing works on the slot that holds the reader, so the pointer is first moved out of the
    // result of opening.
    std::unique_ptr<InterchangeReader> reader = std::move(*opened);
    ReaderHeader snapshot;
    // The header is handed to the snapshot before the reader is released, and the slot is left
    // empty.
    close_interchange_reader(reader, snapshot);
    EXPECT_FALSE(reader);
    EXPECT_EQ(snapshot.target_locale, "de");
    close_interchange_reader(reader, snapshot);  // an empty slot: nothing happens
    EXPECT_EQ(snapshot.target_locale, "de");
}

TEST(InterchangeEngine, ErrorAfterUnitsComesWithThem) {
    const Reading reading = read_all(xliff12(kUnit + kUnit + "<trans-unit id=\"x\"><source>&bad;</source></trans-unit>"));
    // The third unit fails, but the two completed before it are still delivered, so a caller has
    // to look at the units even when an error is set.
    EXPECT_EQ(reading.units.size(), 2u);
    EXPECT_EQ(reading.error, "unresolved XML entity reference: &bad;");
}

TEST(InterchangeEngine, OpeningAPath) {
    // The explicit length is needed, since the literal alone would end at the NUL. Passed on as a
    // C string, such a name would be cut to "a" and could open a different file, so it is refused.
    auto nul = open_interchange_path(std::string("a\0b", 3), InterchangeFormat::Tmx, std::nullopt, std::nullopt,
                                     InterchangeMode::Full, false);
    ASSERT_FALSE(nul);
    EXPECT_EQ(nul.error().kind(), io::InterchangeError::Kind::Io);
    EXPECT_EQ(nul.error().display_text(), "file name contained an unexpected NUL byte");
    auto missing = open_interchange_path("/nonexistent/x.tmx", InterchangeFormat::Tmx, std::nullopt, std::nullopt,
                                         InterchangeMode::Full, false);
    ASSERT_FALSE(missing);
    // A file that cannot be opened is reported by open_interchange_path itself, not by the first
    // batch, with the system's text and error number.
    EXPECT_EQ(missing.error().display_text(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace zarno::interchange
