// What materialisation and the data views take from the engine without the
// interpreter: a batch made keyed units and projected up to the first
// failing unit, a view call's units read and projected up to the batch
// mark, and the document header made of the reader's header.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interchange/keyed_unit.hpp"
#include "native/interchange/interchange_fixture.hpp"
#include "placeholder/placeholder_error.hpp"

namespace zarno::interchange {
namespace {

// Builds one unit per source, numbered u0, u1 and so on in order. The single German target repeats
// the source text, so a test can check that targets were projected by comparing them with the
// projected source.
std::vector<InterchangeUnit> batch_of(const std::vector<std::string>& sources) {
    std::vector<InterchangeUnit> batch;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        InterchangeUnit unit;
        unit.unit_id = "u" + std::to_string(i);
        unit.source = sources[i];
        unit.targets = {{"de", sources[i]}};
        batch.push_back(std::move(unit));
    }
    return batch;
}

// Options for projecting both the source and the targets with runtime placeholders on. The result
// of extract_placeholder_options is dereferenced unchecked, so this relies on an empty input being
// accepted.
placeholder::ProjectionOptions runtime_projection() {
    placeholder::ProjectionOptions options;
    options.placeholder = *placeholder::extract_placeholder_options({});
    options.runtime_placeholders = true;
    options.project_targets = true;
    return options;
}

TEST(ProjectKeyedUnits, StopsAtTheFirstFailingUnit) {
    // 5000 occurrences in one text, against the 4096 named in the expected message.
    std::string failing;  // past the occurrence limit
    for (int i = 0; i < 5000; ++i) failing += "%s";
    struct Case {
        std::vector<std::string> sources;
        std::vector<std::string> projected;  // sources of the units returned
        bool fails;
    };
    // In the third case "c" would project without trouble, yet it must not be returned: nothing
    // after the failing unit comes out, while the unit before it is kept. With the failing unit
    // first, the list is empty but the failure is still reported.
    const Case cases[] = {
        {{}, {}, false},
        {{"a %s", "b"}, {"a {ZARNO_P1}", "b"}, false},
        {{"a %s", failing, "c"}, {"a {ZARNO_P1}"}, true},
        {{failing, "b"}, {}, true},
    };
    for (const Case& c : cases) {
        ProjectedUnits out = project_keyed_units(batch_of(c.sources), InterchangeFormat::Xliff, "dom",
                                                 runtime_projection());
        std::vector<std::string> sources;
        for (const SharedKeyedUnit& unit : out.units) {
            sources.push_back(unit.keyed.unit.source);
            EXPECT_EQ(*unit.keyed.unit.extensions.find("domain"), "dom");
            ASSERT_EQ(unit.keyed.unit.targets.size(), 1u);
            EXPECT_EQ(unit.keyed.unit.targets[0].text, unit.keyed.unit.source);  // targets projected too
        }
        // The units are compared before the failure, since both come back in the same result: a
        // failure does not discard what was projected ahead of it.
        EXPECT_EQ(sources, c.projected);
        ASSERT_EQ(out.failure.has_value(), c.fails);
        if (c.fails) {
            EXPECT_EQ(placeholder::format_placeholder_error(*out.failure), "placeholder occurrence limit 4096 exceeded");
        }
    }
}

// Each call's units in order, with the estimate of each call's units.
struct ViewCalls {
    // Every call adds an entry here, even one that returns no units, so the outer size is the
    // number of calls made.
    std::vector<std::vector<std::uint64_t>> sizes;  // per call, each unit's estimate
    std::vector<std::string> ids;
    std::optional<std::string> error;    // a reading error, display text
    std::optional<std::string> failure;  // a projection failure
    bool exhausted = false;
};

// Reads the whole text as a caller would, asking for at most n units at a time until the reader is
// exhausted or something fails. A text that does not open is a test failure and gives an empty
// result.
ViewCalls read_view_calls(const std::string& text, std::size_t n) {
    ViewCalls out;
    auto opened = testing::open_text(text);
    EXPECT_TRUE(opened) << opened.error().display_text();
    if (!opened) return out;
    // The cap of 1000 calls keeps a reader that never reports an end from hanging the test;
    // exhausted then stays false and the caller's check fails.
    for (int call = 0; call < 1000 && !out.exhausted && !out.error && !out.failure; ++call) {
        ProjectedBatch batch = read_projected_units(**opened, n, InterchangeFormat::Xliff, std::nullopt,
                                                    runtime_projection());
        // The reference stays valid for this round only: the next emplace_back may move the outer
        // vector's storage.
        std::vector<std::uint64_t>& sizes = out.sizes.emplace_back();
        for (const SharedKeyedUnit& unit : batch.units) {
            sizes.push_back(keyed_unit_batch_size(unit.keyed));
            out.ids.push_back(unit.keyed.unit_id);
        }
        // Units are recorded before the error or failure is looked at, because a batch can hold
        // both the good units and the reason it stopped.
        if (batch.error) out.error = batch.error->display_text();
        if (batch.failure) out.failure = placeholder::format_placeholder_error(*batch.failure);
        out.exhausted = batch.exhausted;
    }
    return out;
}

// An XLIFF 1.2 document of count units, each with the same run of "%s" as source and as target.
// The ids u0, u1 and so on let a test check the order and find a given unit in the text.
std::string placeholder_units(int count, int placeholders) {
    std::string text;
    for (int i = 0; i < placeholders; ++i) text += "%s";
    std::string body;
    for (int i = 0; i < count; ++i) {
        body += "<trans-unit id=\"u" + std::to_string(i) + "\"><source>" + text + "</source><target>" + text +
                "</target></trans-unit>";
    }
    return testing::xliff12(body);
}

TEST(ReadProjectedUnits, CallsEndAtTheBatchMarkOfTheProjectedUnits) {
    // Units of 8 KB that each project into megabytes: a call ends with the
    // unit that takes its estimate to 16 MiB, long before 64 units.
    const ViewCalls calls = read_view_calls(placeholder_units(64, 4000), 64);
    // 4000 placeholders stay under the occurrence limit of 4096, and the equally long target does
    // not add to the source's count, so no unit may fail here.
    ASSERT_FALSE(calls.error || calls.failure);
    EXPECT_TRUE(calls.exhausted);
    ASSERT_EQ(calls.ids.size(), 64u);
    for (std::size_t i = 0; i < calls.ids.size(); ++i) EXPECT_EQ(calls.ids[i], "u" + std::to_string(i));
    ASSERT_GT(calls.sizes.size(), 4u);
    for (std::size_t c = 0; c < calls.sizes.size(); ++c) {
        const std::vector<std::uint64_t>& sizes = calls.sizes[c];
        ASSERT_FALSE(sizes.empty());
        // The raw source and target are only 8000 bytes each, so an estimate above 1 MiB shows
        // that the projected unit is measured, not the text read.
        EXPECT_GT(sizes.front(), 1024u * 1024u);
        std::uint64_t total = 0;
        for (const std::uint64_t size : sizes) total += size;
        // Without its last unit a call must still be below the mark: it stops at the unit that
        // reaches it and takes no further one.
        EXPECT_LT(total - sizes.back(), kBatchMemoryLimit) << "call " << c;
        // The last call is exempt, as it may end because the input does.
        if (c + 1 < calls.sizes.size()) {
            EXPECT_GE(total, kBatchMemoryLimit) << "call " << c;
        }
    }
}

TEST(ReadProjectedUnits, SmallUnitsEndAtTheCountAndTheInput) {
    const ViewCalls plain = read_view_calls(placeholder_units(100, 1), 64);
    EXPECT_TRUE(plain.exhausted);
    // 64 and then the remaining 36: the second call already reports the end, so no third, empty
    // call follows.
    ASSERT_EQ(plain.sizes.size(), 2u);
    EXPECT_EQ(plain.sizes[0].size(), 64u);
    EXPECT_EQ(plain.sizes[1].size(), 36u);

    // A reading error after two units comes with them; a projection failure
    // with the units before it.
    std::string broken = placeholder_units(2, 1);
    // Cuts off the closing tags, so that a third unit with a misspelt end tag can follow two good
    // ones.
    broken.resize(broken.find("</body>"));
    broken += "<trans-unit id=\"x\"><source>s</sourc></trans-unit></body></file></xliff>";
    const ViewCalls error = read_view_calls(broken, 64);
    EXPECT_EQ(error.ids, (std::vector<std::string>{"u0", "u1"}));
    EXPECT_TRUE(error.error);
    EXPECT_FALSE(error.exhausted);

    std::string failing = placeholder_units(3, 1);
    const std::size_t third = failing.find("<trans-unit id=\"u2\">");
    std::string past_limit;
    for (int i = 0; i < 5000; ++i) past_limit += "%s";
    // The search starts at unit u2, and 8 is the length of "<source>", so the extra text lands at
    // the start of that unit's source. The first two units stay within the limit.
    failing.insert(failing.find("<source>", third) + 8, past_limit);
    const ViewCalls failure = read_view_calls(failing, 64);
    EXPECT_EQ(failure.ids, (std::vector<std::string>{"u0", "u1"}));
    EXPECT_EQ(failure.failure, "placeholder occurrence limit 4096 exceeded");
}

// Fields the reader left unset must stay distinguishable: a missing source locale becomes an empty
// string, while the source language and target locale stay without a value. The target language is
// set here without a target locale, and neither is derived from the other.
TEST(InterchangeDocumentHeader, FromTheReaderHeader) {
    ReaderHeader header;
    header.version = "1.2";
    header.target_locales = {"de", "fr-CA"};
    header.target_languages = {"de", "fr"};
    header.export_origin = "tool";
    header.export_timestamp = "20240101T000000Z";
    header.target_language = "de";
    header.extensions.insert_or_assign("a", "1");
    header.extensions.insert_or_assign("b", "2");
    DocumentHeader document = interchange_document_header(header);
    EXPECT_EQ(document.source_locale, "");
    EXPECT_EQ(document.source_language, std::nullopt);
    EXPECT_EQ(document.target_locale, std::nullopt);
    EXPECT_EQ(document.target_language, "de");
    // The document's format version is its own and not the "1.2" the reader found in the file.
    EXPECT_EQ(document.format_version, "0.1");
    EXPECT_EQ(document.target_locales, header.target_locales);
    EXPECT_EQ(document.target_languages, header.target_languages);
    EXPECT_EQ(document.export_origin, "tool");
    EXPECT_EQ(document.export_timestamp, "20240101T000000Z");
    ASSERT_EQ(document.extensions.pairs.size(), 2u);
    for (const auto& [key, value] : header.extensions) EXPECT_EQ(*document.extensions.find(key), value);

    header.source_locale = "en-US";
    header.source_language = "en";
    header.target_locale = "de";
    document = interchange_document_header(header);
    EXPECT_EQ(document.source_locale, "en-US");
    EXPECT_EQ(document.source_language, "en");
    EXPECT_EQ(document.target_locale, "de");
}

}  // namespace
}  // namespace zarno::interchange
