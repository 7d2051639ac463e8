/*
 * Runs read_csv_rows over in-memory text and checks where a batch ends, which ids and fields its
 * rows carry, and when a read failure surfaces. The tests build a CsvReaderState with its source
 * and layout filled, then call read_csv_rows again and again on that same state. The state carries
 * the read position, the row numbering and a pending error between calls, so the order of calls
 * matters. Once the input has ended or failed, the source in the state is empty.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "csv/csv_rows.hpp"
#include "csv_fixture.hpp"

namespace zarno::csv::testing {
namespace {

CsvReaderState configured_state(std::string text) {
    CsvReaderState state;
    state.source.emplace(source_over(std::move(text)));
    state.layout.emplace();
    return state;
}

std::vector<std::string> ids(const CsvRowBatch& rows) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < rows.size(); ++i) out.push_back(rows.unit_id(i));
    return out;
}

TEST(CsvRows, BatchesStopAtBatchSize) {
    CsvReaderState state = configured_state("a\nb\nc\nd\ne\n");
    auto first = read_csv_rows(state, 2);
    ASSERT_TRUE(first);
    EXPECT_EQ(ids(*first), (std::vector<std::string>{"csv:0", "csv:1"}));
    // The limit is far above the three rows left, so the end of input closes this batch. Ids go on
    // from 2 because the numbering belongs to the state, not to the batch.
    auto rest = read_csv_rows(state, 16384);
    ASSERT_TRUE(rest);
    EXPECT_EQ(ids(*rest), (std::vector<std::string>{"csv:2", "csv:3", "csv:4"}));
    EXPECT_FALSE(state.source);
}

TEST(CsvRows, BatchesStopWithTheRowThatReaches16MiB) {
    // A row of one field weighs its bytes plus 24.
    struct Case {
        std::size_t row_weight;
        std::size_t rows_in_batch;
    };
    // 16 rows of 2^20 reach 16,777,216 exactly. One byte less per row leaves 16 rows 16 bytes
    // short, so a 17th is taken; one byte more still needs the 16th, as 15 rows weigh only
    // 15,728,655.
    const Case cases[] = {{1 << 20, 16}, {(1 << 20) - 1, 17}, {(1 << 20) + 1, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row_weight);
        std::string row(c.row_weight - kRowFieldOverhead, 'x');
        row += '\n';
        std::string text;
        for (int i = 0; i < 20; ++i) text += row;
        CsvReaderState state = configured_state(std::move(text));
        auto batch = read_csv_rows(state, 16384);
        ASSERT_TRUE(batch);
        EXPECT_EQ(batch->size(), c.rows_in_batch);
        auto rest = read_csv_rows(state, 16384);
        ASSERT_TRUE(rest);
        EXPECT_EQ(rest->size(), 20 - c.rows_in_batch);
    }
}


TEST(CsvRows, RowsKeepTheirFieldsAcrossStorageBlocks) {
    std::string text;
    // The trailing comma makes an empty third field, and the second field is empty whenever i is a
    // multiple of 40.
    for (int i = 0; i < 5000; ++i) text += "r" + std::to_string(i) + "," + std::string(i % 40, 'x') + ",\n";
    CsvReaderState state = configured_state(std::move(text));
    auto batch = read_csv_rows(state, 16384);
    ASSERT_TRUE(batch);
    ASSERT_EQ(batch->size(), 5000u);
    for (std::size_t i = 0; i < batch->size(); ++i) {
        const CsvRowView row = batch->row(i);
        ASSERT_EQ(row.field_count(), 3u);
        EXPECT_EQ(row.field(0), "r" + std::to_string(i));
        EXPECT_EQ(row.field(1), std::string(i % 40, 'x'));
        EXPECT_EQ(row.field(2), "");
    }
}

TEST(CsvRows, AReadFailureIsHeldBackAsText) {
    CsvReaderState state;
    state.source.emplace(std::make_unique<StringSource>("a\nb\nc\n", 65536, 4));
    state.layout.emplace();
    auto first = read_csv_rows(state, 10);
    ASSERT_TRUE(first);
    EXPECT_EQ(ids(*first), (std::vector<std::string>{"csv:0", "csv:1"}));
    EXPECT_FALSE(state.source);
    // The rows read before the failure came out as a success; the error follows once, and the call
    // after it yields an empty batch.
    auto second = read_csv_rows(state, 10);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind, RowsError::Kind::Deferred);
    EXPECT_EQ(second.error().text, "Input/output error (os error 5)");
    auto third = read_csv_rows(state, 10);
    ASSERT_TRUE(third);
    EXPECT_TRUE(third->empty());
}

}  // namespace
}  // namespace zarno::csv::testing
