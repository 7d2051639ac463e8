#include "io/output_bound.hpp"

#include <gtest/gtest.h>

namespace zarno::io {
namespace {

TEST(OutputBound, FloorThenRatioOfTheInput) {
    struct Case {
        std::uint64_t first, second, input;
        bool allowed;
    };
    const Case cases[] = {
        {kOutputFloor, 0, 0, true},                       // the floor itself, whatever the input
        {kOutputFloor, 1, 0, false},                      // one byte past it, no input
        {kOutputFloor, 1, kOutputFloor / 100 + 1, true},  // within 100 times the input
        {200 * 1024 * 1024, 0, 2 * 1024 * 1024, true},
        {200 * 1024 * 1024, 1, 2 * 1024 * 1024, false},
        {UINT64_MAX, UINT64_MAX, UINT64_MAX, true},       // saturates, never wraps to a small count
    };
    for (const Case& c : cases) {
        OutputBound bound;
        (void)bound.charge(c.first, c.input);
        EXPECT_EQ(bound.charge(c.second, c.input), c.allowed) << c.first << " + " << c.second << " for " << c.input;
    }
}

TEST(OutputBound, RefusalNamesWhatWasWritten) {
    OutputBound bound;
    ASSERT_TRUE(bound.check(kOutputFloor, 10, "PO file").has_value());
    const auto refused = bound.check(1, 10, "PO file");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().display_text(), "PO file: output exceeds 100 times the input");
}

TEST(OutputBound, TotalsChargeWhatWasNotChargedBefore) {
    // A piece charged before it was written counts once when the output's
    // total comes in; what the total holds beyond the charges counts too.
    OutputBound bound(100);
    ASSERT_TRUE(bound.check(60, 0, "XLIFF file").has_value());
    ASSERT_TRUE(bound.check_total(60, 0, "XLIFF file").has_value());
    EXPECT_EQ(bound.written(), 60u);
    ASSERT_TRUE(bound.check_total(40, 0, "XLIFF file").has_value());  // less than charged: nothing
    ASSERT_TRUE(bound.check_total(100, 0, "XLIFF file").has_value());
    const auto refused = bound.check_total(101, 1, "XLIFF file");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().display_text(), "XLIFF file: output exceeds 100 times the input");
    EXPECT_EQ(bound.written(), 101u);
}

}  // namespace
}  // namespace zarno::io
