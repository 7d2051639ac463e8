#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.hpp"
#include "fuzz/fuzz_target.hpp"

namespace zarno::fuzz {
namespace {

// The thread's CPU time: what a seed costs whatever else the machine runs.
double cpu_seconds() noexcept {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

class FuzzSeeds : public ::testing::TestWithParam<RegisteredTarget> {};

// Every fuzz target over every committed seed: an input that once crashed or
// gave a wrong answer stays a test in every build. The slowest seed of each
// target is printed (not judged: a test run must pass on a busy machine).
TEST_P(FuzzSeeds, EveryTargetPassesItsCommittedSeeds) {
    const RegisteredTarget& target = GetParam();
    const std::filesystem::path dir = std::filesystem::path(ZARNO_FUZZ_CORPUS_DIR) / target.name;
    target.function({});  // the empty input is always a seed
    // A target whose seeds are missing or misnamed would run nothing here
    // and fuzz from nothing in the fuzz build.
    if (!std::filesystem::is_directory(dir) || std::filesystem::is_empty(dir)) {
        ADD_FAILURE() << "fuzz target " << target.name << " has no seeds in " << dir.string();
        return;
    }
    std::string slowest;
    double slowest_seconds = -1;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        SCOPED_TRACE(entry.path().string());
        const ExactCopy seed(std::string_view(bytes.data(), bytes.size()));
        const double start = cpu_seconds();
        target.function(seed.bytes());
        const double seconds = cpu_seconds() - start;
        if (seconds > slowest_seconds) {
            slowest_seconds = seconds;
            slowest = entry.path().filename().string();
        }
    }
    std::printf("slowest seed of %s: %s, %.3f s of CPU\n", target.name, slowest.c_str(), slowest_seconds);
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzSeeds, ::testing::ValuesIn(registered_targets().begin(), registered_targets().end()),
                         [](const ::testing::TestParamInfo<RegisteredTarget>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zarno::fuzz
