// A conversion reads its source more than once; what happens to the file at
// its path between those readings: a file renamed over the path is not
// seen, a rewrite in place ends the conversion with an error.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "convert/conversion_source.hpp"
#include "convert/interchange_conversion.hpp"
#include "convert/po_from_interchange.hpp"
#include "po/po_interchange_fixture.hpp"

namespace zarno::convert {
namespace {

using interchange::InterchangeFormat;
using interchange::InterchangeMode;
using po::testing::carrier_text;
using po::testing::read_temp_file;
using po::testing::sample_entries;
using po::testing::temp_path;
using po::testing::write_temp_file;

enum class Change { None, InPlace, RenamedOver };

// Hands out other content from its `at`-th reading on: the file at the
// path rewritten in place, or another file renamed over the path. The
// change comes before that reading starts, or, with `during`, once it has
// been handed out (a change while the reading runs).
class ChangingSource final : public ConversionSource {
public:
    ChangingSource(ConversionSource opened, std::string other, Change change, int at, bool during = false)
        : ConversionSource(std::move(opened)), other_(std::move(other)), change_(change), at_(at), during_(during) {}

    io::InterchangeResult<std::unique_ptr<xml::ChunkSource>> reading() override {
        const bool now = ++uses_ == at_;
        if (now && !during_) change();
        auto reading = ConversionSource::reading();
        if (now && during_) change();
        return reading;
    }

    int uses() const noexcept { return uses_; }

private:
    void change() {
        if (change_ == Change::InPlace) {
            write_temp_file(path().substr(path().rfind('/') + 1), other_);
        } else if (change_ == Change::RenamedOver) {
            const std::string replacement = write_temp_file("replacement", other_);
            ASSERT_EQ(std::rename(replacement.c_str(), path().c_str()), 0);
        }
    }

    std::string other_;
    Change change_;
    int at_;
    bool during_;
    int uses_ = 0;
};

ChangingSource changing(const std::string& source, const std::string& target, const std::string& other,
                        Change change, int at, bool during = false) {
    auto opened = ConversionSource::open(source, target);
    EXPECT_TRUE(opened) << opened.error().display_text();
    return ChangingSource(std::move(*opened), other, change, at, during);
}

std::string changed_message(const std::string& path) {
    return path + ": the file changed while it was being converted";
}

// The same XLIFF unit once per locale: the plan reads the file twice.
constexpr std::string_view kCopiesPerLocale =
    R"(<xliff version="1.2" xmlns="urn:oasis:names:tc:xliff:document:1.2">)"
    R"(<file original="f" source-language="en" target-language="de"><body>)"
    R"(<trans-unit id="a"><source>A</source><target>A de</target></trans-unit></body></file>)"
    R"(<file original="f" source-language="en" target-language="fr"><body>)"
    R"(<trans-unit id="a"><source>A</source><target>A fr</target></trans-unit></body></file></xliff>)";

TEST(ConversionSource, ToPoEveryReadingTakesTheFileAsOpened) {
    const std::string carried = carrier_text(InterchangeFormat::Xliff, sample_entries());
    struct Case {
        std::string input;
        int readings;  // planning readings, the writing reading, the header pass
    };
    const Case cases[] = {{carried, 3}, {std::string(kCopiesPerLocale), 4}};
    for (const Case& c : cases) {
        const std::string source = write_temp_file("changing.xlf", c.input);
        const std::string target = temp_path("changing.po");
        std::remove(target.c_str());
        ChangingSource unchanged = changing(source, target, "", Change::None, 0);
        auto expected = convert_interchange_to_po(unchanged, target, InterchangeFormat::Xliff, std::nullopt,
                                                  std::nullopt, InterchangeMode::Full);
        ASSERT_TRUE(expected) << expected.error().display_text();
        ASSERT_EQ(unchanged.uses(), c.readings);
        const std::string expected_po = read_temp_file(target);

        // A rewrite in place before any later reading; the target is not created.
        const std::string other = c.input + "\n<!-- saved again -->\n";
        for (int at = 2; at <= c.readings; ++at) {
            SCOPED_TRACE(at);
            write_temp_file("changing.xlf", c.input);
            std::remove(target.c_str());
            ChangingSource source_file = changing(source, target, other, Change::InPlace, at);
            auto converted = convert_interchange_to_po(source_file, target, InterchangeFormat::Xliff, std::nullopt,
                                                       std::nullopt, InterchangeMode::Full);
            ASSERT_FALSE(converted);
            EXPECT_EQ(converted.error().kind(), io::InterchangeError::Kind::Io);
            EXPECT_EQ(converted.error().display_text(), changed_message(source));
            EXPECT_EQ(read_temp_file(target), "<missing>");
        }

        // A file of other units renamed over the path changes nothing.
        write_temp_file("changing.xlf", c.input);
        ChangingSource renamed = changing(source, target, carrier_text(InterchangeFormat::Xliff, {}),
                                          Change::RenamedOver, 2);
        auto converted = convert_interchange_to_po(renamed, target, InterchangeFormat::Xliff, std::nullopt,
                                                   std::nullopt, InterchangeMode::Full);
        ASSERT_TRUE(converted) << converted.error().display_text();
        EXPECT_EQ(*converted, *expected);
        EXPECT_EQ(read_temp_file(target), expected_po);
    }
}

TEST(ConversionSource, TheCopyIsOfTheFileValidated) {
    const std::string input = carrier_text(InterchangeFormat::Xliff, sample_entries());
    const std::string source = write_temp_file("copied.xlf", input);
    const std::string target = temp_path("copied.out.xlf");
    auto plan = plan_conversion("xliff", "xliff", "full");
    ASSERT_TRUE(plan);
    const ConversionRequest request{source, target, std::nullopt, std::nullopt, true};

    // Rewritten in place during the validating pass: no copy is made.
    std::remove(target.c_str());
    ChangingSource rewritten = changing(source, target, input + "\n\n", Change::InPlace, 1, true);
    auto refused = convert_between_interchange(*plan, rewritten, request);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display_text(), changed_message(source));
    EXPECT_EQ(read_temp_file(target), "<missing>");

    // Another file renamed over the path meanwhile: the copy is of the file validated.
    write_temp_file("copied.xlf", input);
    ChangingSource renamed = changing(source, target, "not XML", Change::RenamedOver, 1, true);
    auto copied = convert_between_interchange(*plan, renamed, request);
    ASSERT_TRUE(copied) << copied.error().display_text();
    EXPECT_TRUE(copied->has_value());
    EXPECT_EQ(read_temp_file(target), input);
    EXPECT_EQ(renamed.uses(), 1);
}

TEST(ConversionSource, TheRewriteReadsTheFileAsChecked) {
    // With a target language the rewrite first checks the file's
    // translations, then reads it again to write it.
    const std::string input = std::string(kCopiesPerLocale);
    const std::string source = write_temp_file("rewritten.xlf", input);
    const std::string target = temp_path("rewritten.tmx");
    auto plan = plan_conversion("xliff", "tmx", "full");
    ASSERT_TRUE(plan);
    const ConversionRequest request{source, target, std::nullopt, "de"};
    std::remove(target.c_str());
    ChangingSource rewritten = changing(source, target, input + " ", Change::InPlace, 2);
    auto refused = convert_between_interchange(*plan, rewritten, request);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display_text(), changed_message(source));
    EXPECT_EQ(read_temp_file(target), "<missing>");
}

}  // namespace
}  // namespace zarno::convert
