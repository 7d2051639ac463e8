#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "convert/interchange_conversion.hpp"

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

}  // namespace
}  // namespace zarno::convert
