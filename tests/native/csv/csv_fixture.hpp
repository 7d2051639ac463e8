#pragma once
// Sources for the CSV tests: texts fed in chosen chunk sizes (the native
// document's string source) and long inputs generated piece by piece, so a
// 64 MiB row never has to sit in memory as a test string.

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "csv/csv_record_source.hpp"
#include "parser/document_fixture.hpp"

namespace zarno::csv::testing {

using zarno::testing::StringSource;

// Pieces each repeated a number of times, one after the other.
class RunSource final : public io::ByteSource {
public:
    struct Run {
        std::string piece;
        std::size_t repeat = 1;
    };
    explicit RunSource(std::vector<Run> runs) : runs_(std::move(runs)) {}

    io::Result<std::size_t> read_some(std::span<char> buffer) override {
        std::size_t filled = 0;
        while (filled < buffer.size() && run_ < runs_.size()) {
            const Run& run = runs_[run_];
            if (done_ == run.repeat || run.piece.empty()) {
                ++run_;
                done_ = offset_ = 0;
                continue;
            }
            if (run.piece.size() == 1) {  // the long runs: one byte many times
                const std::size_t count = std::min(buffer.size() - filled, run.repeat - done_);
                std::memset(buffer.data() + filled, run.piece[0], count);
                filled += count;
                done_ += count;
                continue;
            }
            const std::size_t take = std::min(buffer.size() - filled, run.piece.size() - offset_);
            std::memcpy(buffer.data() + filled, run.piece.data() + offset_, take);
            filled += take;
            offset_ += take;
            if (offset_ == run.piece.size()) {
                offset_ = 0;
                ++done_;
            }
        }
        return filled;
    }

private:
    std::vector<Run> runs_;
    std::size_t run_ = 0;     // current run
    std::size_t done_ = 0;    // repeats of it handed out
    std::size_t offset_ = 0;  // bytes of the current repeat handed out
};

inline CsvRecordSource source_over(std::string text, std::size_t chunk = 65536) {
    return CsvRecordSource(std::make_unique<StringSource>(std::move(text), chunk));
}

inline CsvRecordSource source_of_runs(std::vector<RunSource::Run> runs) {
    return CsvRecordSource(std::make_unique<RunSource>(std::move(runs)));
}

// Every record until the end, or the first error's text as a last entry
// marked with a leading "!".
inline std::vector<std::vector<std::string>> read_all(CsvRecordSource& source) {
    std::vector<std::vector<std::string>> records;
    for (;;) {
        auto next = source.read_record();
        if (!next) {
            records.push_back({"!" + next.error().display_text()});
            return records;
        }
        if (!next->has_value()) return records;
        records.push_back((*next)->fields());
    }
}

}  // namespace zarno::csv::testing
