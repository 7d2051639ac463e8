#pragma once
// What the native benchmark drivers share: writing a generated file, the
// baseline of reading a file in 64 KiB pieces, and the best processor time
// of a few runs, which a busy machine disturbs less than the wall clock.

#include <algorithm>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "io/file.hpp"

namespace zarno::bench {

inline bool write_file(const std::string& path, std::string_view bytes) {
    auto file = io::open_for_writing(path);
    return file && file->write_all(std::span<const char>(bytes.data(), bytes.size())) && file->close();
}

inline double cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Best of `runs` runs in seconds of processor time (user and system); -1
// when a run fails.
inline double best_of(int runs, const std::function<bool()>& work) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const double start = cpu_seconds();
        if (!work()) return -1;
        best = std::min(best, cpu_seconds() - start);
    }
    return best;
}

inline bool read_pieces(const std::string& path) {
    auto file = io::open_for_reading(path);
    if (!file) return false;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        auto count = file->read_some(buffer);
        if (!count) return false;
        if (*count == 0) return true;
    }
}

}  // namespace zarno::bench
