// What materialisation takes from the engine without the interpreter: a
// batch made keyed units and projected up to the first failing unit, and
// the document header made of the reader's header.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interchange/keyed_unit.hpp"
#include "placeholder/placeholder_error.hpp"

namespace zarno::interchange {
namespace {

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

placeholder::ProjectionOptions runtime_projection() {
    placeholder::ProjectionOptions options;
    options.placeholder = *placeholder::extract_placeholder_options({});
    options.runtime_placeholders = true;
    options.project_targets = true;
    return options;
}

TEST(ProjectKeyedUnits, StopsAtTheFirstFailingUnit) {
    std::string failing;  // past the occurrence limit
    for (int i = 0; i < 5000; ++i) failing += "%s";
    struct Case {
        std::vector<std::string> sources;
        std::vector<std::string> projected;  // sources of the units returned
        bool fails;
    };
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
        EXPECT_EQ(sources, c.projected);
        ASSERT_EQ(out.failure.has_value(), c.fails);
        if (c.fails) {
            EXPECT_EQ(placeholder::format_placeholder_error(*out.failure), "placeholder occurrence limit 4096 exceeded");
        }
    }
}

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
