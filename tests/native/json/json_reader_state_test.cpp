#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/file.hpp"
#include "json_fixture.hpp"
#include "json/json_reader_state.hpp"

namespace zarno::json {
namespace {

using namespace std::string_literals;
using testing::write_file;

std::vector<std::string> ids(const std::vector<KeyedUnit>& units) {
    std::vector<std::string> out;
    for (const KeyedUnit& keyed : units) out.push_back(keyed.unit_id);
    return out;
}

// A failing lookup while a unit is built closes the reader and is kept; the
// unit is dropped and the units before it are delivered. Every index is
// looked up, also one whose locale is not the selected one.
TEST(JsonReaderState, IndexFailureWhileBuildingAUnitIsDeferred) {
    const std::string big(kIndexByteLimit, 'D');
    const std::string de = write_file("zarno_reader_de.json", R"({"a": ")" + big + R"("})");
    const std::string fr = write_file("zarno_reader_fr.json", R"({"z": "Z", "a": "A"})");
    const std::string source = write_file("zarno_reader_source.json", R"({"z": "1", "a": "2", "b": "3"})");
    auto state = open_json_reader(source, std::nullopt, {{"fr", fr, std::nullopt}, {"de", de, std::nullopt}}, "fr");
    ASSERT_TRUE(state);
    ASSERT_TRUE(state->target_indexes[1].spill);
    // The record of "a" now claims more than 64 MiB.
    auto& spill = *state->target_indexes[1].spill;
    ASSERT_TRUE(spill.output.flush());
    auto& file = static_cast<io::FileSink&>(spill.output.sink()).file();
    ASSERT_TRUE(file.write_all_at({"\xFF\xFF\xFF\xFF\x00\x00\x00\x00", 8}, 0));

    auto batch = read_json_batch(*state, 10, {});
    EXPECT_EQ(ids(batch), std::vector<std::string>{"z"});
    EXPECT_EQ(batch[0].unit.target, "Z");
    EXPECT_EQ(batch[0].unit.status, UnitStatus::Translated);
    EXPECT_FALSE(state->source);
    EXPECT_TRUE(state->target_indexes.empty());
    ASSERT_TRUE(state->pending_error);
    EXPECT_EQ(state->pending_error->text(), "JSON index value exceeds 64 MiB");
    EXPECT_TRUE(read_json_batch(*state, 10, {}).empty());
}

TEST(JsonReaderState, BatchesStopAtTheirSizeAndAt16MiB) {
    std::string text = "{";
    for (int i = 0; i < 40; ++i) text += "\"k" + std::to_string(i) + "\": \"" + std::string(1'000'000, 'x') + "\",";
    text.back() = '}';
    auto state = open_json_reader(write_file("zarno_reader_big.json", text), std::nullopt, {}, std::nullopt);
    ASSERT_TRUE(state);
    EXPECT_EQ(read_json_batch(*state, 3, {}).size(), 3u);
    // 17 units of a million bytes pass 16 MiB; the one that does stays.
    EXPECT_EQ(read_json_batch(*state, 16'384, {}).size(), 17u);
    EXPECT_EQ(read_json_batch(*state, 16'384, {}).size(), 17u);
    EXPECT_TRUE(state->source);
    EXPECT_EQ(read_json_batch(*state, 16'384, {}).size(), 3u);
    EXPECT_FALSE(state->source);
    EXPECT_FALSE(state->pending_error);
}

}  // namespace
}  // namespace zarno::json
