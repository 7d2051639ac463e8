/*
 * Collects fuzz targets in one process-wide list for a runner to walk, and ends the process when a
 * check fails.
 */
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz_target.hpp"

namespace zarno::fuzz {
namespace {

std::vector<RegisteredTarget>& targets() {
    // Built on first use, so static initializers in other source files can register in any order.
    static std::vector<RegisteredTarget> all;
    return all;
}

}  // namespace

bool register_target(const char* name, TargetFunction function) {
    targets().push_back({name, function});
    return true;
}

std::span<const RegisteredTarget> registered_targets() { return targets(); }

void check_failed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "fuzz check failed: %s at %s:%d\n", condition, file, line);
    std::abort();
}

}  // namespace zarno::fuzz
