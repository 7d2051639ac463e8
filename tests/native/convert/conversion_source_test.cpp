// A conversion reads its source more than once; what happens to the file at
// its path between those readings and during the last: a file renamed over
// the path is not seen, a rewrite in place ends the conversion with an error.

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
// been handed out (a change while the reading runs); with `after_chunks`
// too, once that reading has handed out so many chunks. The copy counts as
// a reading, and changes the file once it is made (a change while it runs).
class ChangingSource final : public ConversionSource {
public:
    ChangingSource(ConversionSource opened, std::string other, Change change, int at, bool during = false,
                   int after_chunks = 0)
        : ConversionSource(std::move(opened)), other_(std::move(other)), change_(change), at_(at), during_(during),
          after_chunks_(after_chunks) {}

    io::InterchangeResult<std::unique_ptr<xml::ChunkSource>> reading() override {
        const bool now = ++uses_ == at_;
        if (now && !during_) change();
        auto reading = ConversionSource::reading();
        if (!now || !during_ || !reading) return reading;
        if (after_chunks_ == 0) {
            change();
            return reading;
        }
        return std::make_unique<ChangingReading>(std::move(*reading), *this);
    }

    int uses() const noexcept { return uses_; }

protected:
    io::Result<std::uint64_t> copy_file(io::File& file, std::string_view path) override {
        const bool now = ++uses_ == at_;
        auto copied = ConversionSource::copy_file(file, path);
        if (now) change();
        return copied;
    }

private:
    // A reading that changes the file once it has handed out its chunks.
    class ChangingReading final : public xml::ChunkSource {
    public:
        ChangingReading(std::unique_ptr<xml::ChunkSource> reading, ChangingSource& owner)
            : reading_(std::move(reading)), owner_(owner) {}
        io::Result<std::span<const char>> next_chunk() override {
            auto chunk = reading_->next_chunk();
            if (++chunks_ == owner_.after_chunks_) owner_.change();
            return chunk;
        }

    private:
        std::unique_ptr<xml::ChunkSource> reading_;
        ChangingSource& owner_;
        int chunks_ = 0;
    };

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
    int after_chunks_;
    int uses_ = 0;
};

ChangingSource changing(const std::string& source, const std::string& target, const std::string& other,
                        Change change, int at, bool during = false, int after_chunks = 0) {
    auto opened = ConversionSource::open(source, target);
    EXPECT_TRUE(opened) << opened.error().display_text();
    return ChangingSource(std::move(*opened), other, change, at, during, after_chunks);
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
    EXPECT_EQ(renamed.uses(), 2);  // the validating pass and the copy

    // Rewritten in place while it is copied: the copy is finished, and the
    // change reported.
    write_temp_file("copied.xlf", input);
    std::remove(target.c_str());
    ChangingSource copied_meanwhile = changing(source, target, input + "\n\n", Change::InPlace, 2);
    auto caught = convert_between_interchange(*plan, copied_meanwhile, request);
    ASSERT_FALSE(caught);
    EXPECT_EQ(caught.error().kind(), io::InterchangeError::Kind::Io);
    EXPECT_EQ(caught.error().display_text(), changed_message(source));
    EXPECT_EQ(read_temp_file(target), input);
    EXPECT_EQ(copied_meanwhile.uses(), 2);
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

TEST(ConversionSource, ARewriteDuringTheLastReadingIsCaught) {
    // Units over several chunks; the same file with every target changed and
    // its length kept, rewritten in place once the last reading has read two
    // chunks (the first went to opening it): that reading goes on in the new
    // text. Each leg fails once it has read to the end, and leaves its target
    // as its other failures do: XLIFF and TMX without their closing tags,
    // the PO catalogue without its last entry.
    std::string units;
    for (int i = 0; i < 3000; ++i) {
        units += "<trans-unit id=\"u" + std::to_string(i) + "\"><source>Source " + std::to_string(i) +
                 "</source><target>Ziel " + std::to_string(i) + "</target></trans-unit>";
    }
    const std::string input = "<xliff version=\"1.2\" xmlns=\"urn:oasis:names:tc:xliff:document:1.2\">"
                              "<file original=\"f\" source-language=\"en\" target-language=\"de\"><body>" +
                              units + "</body></file></xliff>\n";
    ASSERT_GT(input.size(), 4 * xml::kSourceBufferSize);
    std::string other = input;
    for (std::size_t at = other.find("Ziel"); at != std::string::npos; at = other.find("Ziel", at)) {
        other.replace(at, 4, "ZIEL");
    }
    struct Case {
        std::string_view output_format;
        int last;  // the writing reading, the last to end: after the plan's (and to PO, the header pass)
        std::string_view missing;   // what only a whole output holds
        std::string_view unit_end;  // what the output ends with at an entry or unit
    };
    const Case cases[] = {{"po", 2, "\"Source 2999\"", "\"\n\n"},
                          {"xliff", 1, "</xliff>", "</trans-unit>"},
                          {"tmx", 1, "</tmx>", "</tu>"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output_format);
        const std::string source = write_temp_file("rewritten-while-read.xlf", input);
        const std::string target = temp_path("rewritten-while-read.out");
        std::remove(target.c_str());
        auto plan = plan_conversion("xliff", c.output_format, "full");
        ASSERT_TRUE(plan);
        const ConversionRequest request{source, target, std::nullopt, std::nullopt};
        ChangingSource rewritten = changing(source, target, other, Change::InPlace, c.last, true, 2);
        const auto failure = [&]() -> std::optional<io::InterchangeError> {
            if (c.output_format != "po") {
                auto converted = convert_between_interchange(*plan, rewritten, request);
                if (converted) return std::nullopt;
                return converted.error();
            }
            auto converted = convert_interchange_to_po(rewritten, target, InterchangeFormat::Xliff, std::nullopt,
                                                       std::nullopt, InterchangeMode::Full);
            if (converted) return std::nullopt;
            return converted.error();
        }();
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), io::InterchangeError::Kind::Io);
        EXPECT_EQ(failure->display_text(), changed_message(source));
        const std::string written = read_temp_file(target);
        EXPECT_NE(written.find("ZIEL"), std::string::npos);  // the reading went on in the new text
        EXPECT_EQ(written.find(c.missing), std::string::npos);
        EXPECT_TRUE(written.ends_with(c.unit_end));
    }
}

}  // namespace
}  // namespace zarno::convert
