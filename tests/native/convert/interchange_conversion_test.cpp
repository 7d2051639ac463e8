#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "convert/interchange_conversion.hpp"
#include "io/output_bound.hpp"
#include "po/po_interchange_fixture.hpp"

namespace zarno::convert {
namespace {

using interchange::InterchangeFormat;
using interchange::InterchangeMode;

// Which refusal a caller sees depends on the order of the checks: each case
// holds more than one bad text where the order matters.
TEST(InterchangeConversion, PlanChecksFormatsAndModesInDispatchOrder) {
    struct Case {
        std::string_view input, output, mode;
        std::string_view error;  // empty: accepted
        ConversionLeg leg = ConversionLeg::Nothing;
    };
    constexpr std::string_view kPoMode =
        "PO mode must be 'auto', 'gettext', 'source', or 'target_as_source', got ";
    const std::string po_full = std::string(kPoMode) + "\"full\"";
    const std::string po_text = std::string(kPoMode) + "\"Text\"";
    const Case cases[] = {
        {"po", "po", "Text", ""},
        {"po", "docx", "Text", "format_name must be 'tmx' or 'xliff', got \"docx\""},
        {"po", "xliff", "full", po_full},
        {"po", "tmx", "Text", po_text},
        {"po", "tmx", "msgid_as_source", "", ConversionLeg::PoToInterchange},
        {"po", "xliff", "msgid_as_id", "", ConversionLeg::PoToInterchange},
        {"docx", "po", "Text", "format_name must be 'tmx' or 'xliff', got \"docx\""},
        {"xliff", "po", "Text", "mode must be 'full', 'text', or 'text_status', got \"Text\""},
        {"tmx", "po", "text_status", "", ConversionLeg::InterchangeToPo},
        {"docx", "tmx", "Text", "format_name must be 'tmx' or 'xliff', got \"docx\""},
        {"xliff", "XLIFF", "Text", "format_name must be 'tmx' or 'xliff', got \"XLIFF\""},
        {"xliff", "tmx", "Text", "mode must be 'full', 'text', or 'text_status', got \"Text\""},
        {"tmx", "tmx", "full", "", ConversionLeg::Interchange},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " " + std::string(c.output) + " " + std::string(c.mode));
        auto plan = plan_conversion(c.input, c.output, c.mode);
        if (!c.error.empty()) {
            ASSERT_FALSE(plan);
            EXPECT_EQ(plan.error().kind(), io::InterchangeError::Kind::Message);
            EXPECT_EQ(plan.error().display_text(), c.error);
            continue;
        }
        ASSERT_TRUE(plan) << plan.error().display_text();
        EXPECT_EQ(plan->leg, c.leg);
    }
}

TEST(InterchangeConversion, PlanKeepsTheParsedSelectors) {
    auto to_po = plan_conversion("po", "tmx", "msgid_as_id");
    ASSERT_TRUE(to_po);
    EXPECT_EQ(to_po->output_format, InterchangeFormat::Tmx);
    EXPECT_EQ(to_po->po_mode, po::PoMode::TargetAsSource);
    auto rewrite = plan_conversion("tmx", "xliff", "text_status");
    ASSERT_TRUE(rewrite);
    EXPECT_EQ(rewrite->input_format, InterchangeFormat::Tmx);
    EXPECT_EQ(rewrite->output_format, InterchangeFormat::Xliff);
    EXPECT_EQ(rewrite->mode, InterchangeMode::TextStatus);
}

// Files of some ten kilobytes that would write tens of megabytes, each
// refused at the bound on its leg's output: past 8 MiB, 100 times the
// input read so far.
TEST(InterchangeConversion, LegsStayWithinTheBoundOfTheInputRead) {
    // A msgid that every plural form carries (x-po-msgid), in a family small
    // enough for XLIFF readers to take.
    std::string po = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
    po += "msgid \"" + std::string(10'000, 'm') + "\"\nmsgid_plural \"p\"\n";
    for (int i = 0; i < 1000; ++i) po += "msgstr[" + std::to_string(i) + "] \"\"\n";
    // An XLIFF 2 unit identifier that each of its segments carries.
    std::string xliff2 = R"(<xliff xmlns="urn:oasis:names:tc:xliff:document:2.0" version="2.0" srcLang="en" )"
                         R"(trgLang="de"><file id="f"><unit id=")" + std::string(20'000, 'u') + R"(">)";
    for (int i = 0; i < 500; ++i) {
        xliff2 += R"(<segment id="s)" + std::to_string(i) + R"("><source>S</source><target>T</target></segment>)";
    }
    xliff2 += "</unit></file></xliff>";
    struct Case {
        const char* input_format;
        const char* output_format;
        const std::string& input;
        const char* mode;
        const char* message;
        std::uint64_t most;  // bytes the output may hold after the refusal
    };
    constexpr std::uint64_t kFloor = io::kOutputFloor;
    const Case cases[] = {
        // Refused before the entry is written: only the header is out.
        {"po", "xliff", po, "gettext", "XLIFF file: output exceeds 100 times the input", 1024},
        {"po", "tmx", po, "gettext", "TMX file: output exceeds 100 times the input", 1024},
        // Refused once the unit that passes the bound is written.
        {"xliff", "xliff", xliff2, "full", "XLIFF file: output exceeds 100 times the input", kFloor + 50'000},
        {"xliff", "tmx", xliff2, "full", "TMX file: output exceeds 100 times the input", kFloor + 50'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input_format) + " to " + c.output_format);
        const std::string source = po::testing::write_temp_file("bound.in", c.input);
        const std::string target = po::testing::temp_path("bound.out");
        auto plan = plan_conversion(c.input_format, c.output_format, c.mode);
        ASSERT_TRUE(plan);
        auto converted = convert_interchange_file(*plan, ConversionRequest{source, target, std::nullopt, std::nullopt});
        ASSERT_FALSE(converted);
        EXPECT_EQ(converted.error().display_text(), c.message);
        EXPECT_LE(po::testing::read_temp_file(target).size(), c.most);
    }
}

}  // namespace
}  // namespace zarno::convert
