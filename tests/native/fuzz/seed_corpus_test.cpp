#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.hpp"
#include "fuzz/fuzz_target.hpp"

namespace zarno::fuzz {
namespace {

// Every fuzz target over every committed seed: an input that once crashed or
// gave a wrong answer stays a test in every build.
TEST(FuzzSeeds, EveryTargetPassesItsCommittedSeeds) {
    const std::filesystem::path corpus = ZARNO_FUZZ_CORPUS_DIR;
    for (const RegisteredTarget& target : registered_targets()) {
        const std::filesystem::path dir = corpus / target.name;
        target.function({});  // the empty input is always a seed
        // A target whose seeds are missing or misnamed would run nothing here
        // and fuzz from nothing in the fuzz build.
        if (!std::filesystem::is_directory(dir) || std::filesystem::is_empty(dir)) {
            ADD_FAILURE() << "fuzz target " << target.name << " has no seeds in " << dir.string();
            continue;
        }
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            SCOPED_TRACE(entry.path().string());
            const ExactCopy seed(std::string_view(bytes.data(), bytes.size()));
            target.function(seed.bytes());
        }
    }
}

}  // namespace
}  // namespace zarno::fuzz
