#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "csv/csv_tokenizer.hpp"

namespace zarno::csv::testing {
namespace {

// A long record is read in many steps. Its storage must grow by a constant
// factor: growing it by one step's share each time copies everything read
// so far at every step, which makes the record's time quadratic.
TEST(CsvTokenizer, ALongRecordsStorageGrowsGeometrically) {
    struct Case {
        const char* name;
        std::string piece;  // repeated to make one record
    };
    const Case cases[] = {
        {"empty fields", ","},
        {"filled fields", "a,"},
        {"quoted empty fields", "\"\","},
    };
    constexpr std::size_t kFields = 1 << 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string input;
        input.reserve(c.piece.size() * kFields + 1);
        for (std::size_t i = 0; i < kFields; ++i) input += c.piece;
        input += '\n';

        CsvTokenizer tokenizer;
        CsvRecord record;
        std::size_t position = 0;
        std::size_t steps = 0;
        std::size_t moves = 0;  // new storage for the field ends or bytes
        const std::uint32_t* ends = record.ends.data();
        const char* content = record.content.data();
        for (;;) {
            const TokenizerStep step = tokenizer.step(std::string_view(input).substr(position), record);
            position += step.consumed;
            ++steps;
            if (record.ends.data() != ends) ++moves;
            if (record.content.data() != content) ++moves;
            ends = record.ends.data();
            content = record.content.data();
            if (step.outcome == StepOutcome::Record) break;
            ASSERT_EQ(step.outcome, StepOutcome::StepFull);
        }
        EXPECT_EQ(position, input.size());
        EXPECT_EQ(record.field_count(), kFields + 1);
        EXPECT_GE(steps, kFields / CsvTokenizer::kStepFields);
        EXPECT_LE(moves, 64u);
    }
}

}  // namespace
}  // namespace zarno::csv::testing
