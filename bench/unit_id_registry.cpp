// Resolves N distinct unit identifiers through one registry and reports the
// rate of the in-memory phase (the first 16,384) and of the disk phase (the
// rest, the move to disk included) beside a std::unordered_set<std::string>
// taking the same identifiers in the same run, and the peak RSS of the
// registry run. N: the first argument, else ZARNO_BENCH_IDS, else 1,000,000
// (pass 4000000 and 10000000 for the full figures). ZARNO_BENCH_CACHE_MIB
// replaces the disk table's memory budget, to compare budgets.
//
// Then, in a child process of its own (`recurring [M]`), the identifiers of
// a catalogue translated into ten languages: M messages (default 50,000,
// ZARNO_BENCH_MESSAGES), each present in about 70 % of the languages, one
// language after the other, so that most resolutions meet a taken
// identifier and hand out its next suffix. Beside it the same resolutions
// over a std::unordered_map<std::string, std::uint64_t>.
//
// Last, also in a child of its own (`joined [F]`), the XLIFF identifiers of
// F files joined into one, each numbering its units from 1.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unordered_map>
#include <unordered_set>

#include "registry/unit_id_registry.hpp"
#include "registry/unit_id_registry_view.hpp"
#include "registry/unit_id_resolution.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using zarno::registry::kMemoryEntryLimit;

// Identifiers shaped like those of a real document: a dotted key path.
void make_id(std::string& out, std::uint64_t i) {
    out.assign("messages.section");
    out += std::to_string(i % 977);
    out += ".item_";
    out += std::to_string(i);
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The peak RSS of this process image: unlike the peak that getrusage
// reports, it does not start from the parent's when the process was
// spawned.
long image_peak_rss_kib() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return 0;
    char line[256];
    long kib = 0;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::strtol(line + 6, nullptr, 10);
    }
    std::fclose(status);
    return kib;
}

std::uint64_t cache_budget() {
    const char* text = std::getenv("ZARNO_BENCH_CACHE_MIB");
    if (text == nullptr || *text == '\0') return zarno::registry::kDiskCacheBudget;
    return std::strtoull(text, nullptr, 10) << 20;
}

std::uint64_t count_from(const char* argument, const char* variable, std::uint64_t otherwise) {
    const char* text = argument != nullptr ? argument : std::getenv(variable);
    if (text == nullptr || *text == '\0') return otherwise;
    return std::strtoull(text, nullptr, 10);
}

constexpr std::uint64_t kLanguages = 10;

// Whether message i is in language l's catalogue: about 70 % of them.
bool translated(std::uint64_t i, std::uint64_t l) {
    std::uint64_t x = (i * 0x9e37'79b9'7f4a'7c15ULL) ^ (l * 0xc2b2'ae3d'27d4'eb4fULL);
    x ^= x >> 29;
    x *= 0xbf58'476d'1ce4'e5b9ULL;
    return (x >> 40) % 10 < 7;
}

// The same rule as the registry's resolution, over a plain map.
std::string resolve_in_map(std::unordered_map<std::string, std::uint64_t>& map, const std::string& preferred) {
    auto [it, inserted] = map.try_emplace(preferred, 2);
    if (inserted) return preferred;
    for (;;) {
        std::string candidate = preferred + "#" + std::to_string(it->second++);
        if (map.try_emplace(candidate, 2).second) return candidate;
    }
}

int recurring(std::uint64_t messages) {
    auto each_resolution = [&](auto resolve) {
        std::string id;
        std::uint64_t count = 0;
        for (std::uint64_t l = 0; l < kLanguages; ++l) {
            for (std::uint64_t i = 0; i < messages; ++i) {
                if (!translated(i, l)) continue;
                make_id(id, i);
                resolve(id);
                ++count;
            }
        }
        return count;
    };
    std::uint64_t count = 0;
    double registry_seconds = 0;
    zarno::registry::UnitIdRegistryInspection view;
    {
        zarno::registry::UnitIdRegistry registry;
        zarno::registry::set_unit_id_registry_cache_budget(registry, cache_budget());
        auto start = Clock::now();
        count = each_resolution([&](const std::string& id) {
            auto resolved = zarno::registry::resolve_unique_id(registry, id);
            if (!resolved) {
                std::fprintf(stderr, "resolution failed: %s\n", resolved.error().text().c_str());
                std::exit(1);
            }
        });
        registry_seconds = seconds_since(start);
        view = zarno::registry::inspect_unit_id_registry(registry);
    }
    const long rss_registry = image_peak_rss_kib();
    auto start = Clock::now();
    {
        std::unordered_map<std::string, std::uint64_t> map;
        each_resolution([&](const std::string& id) { resolve_in_map(map, id); });
    }
    const double map_seconds = seconds_since(start);
    const long rss_map = image_peak_rss_kib();
    auto rate = [](std::uint64_t n, double s) { return s > 0 ? static_cast<double>(n) / s : 0.0; };
    std::printf("recurring identifiers: %llu messages in %llu languages, %llu resolutions "
                "(%llu entries, %llu slots)\n",
                static_cast<unsigned long long>(messages), static_cast<unsigned long long>(kLanguages),
                static_cast<unsigned long long>(count), static_cast<unsigned long long>(view.disk_entries),
                static_cast<unsigned long long>(view.disk_capacity));
    std::printf("registry:      %12.0f ids/s (%.3f s), peak RSS %ld KiB\n", rate(count, registry_seconds),
                registry_seconds, rss_registry);
    std::printf("unordered_map: %12.0f ids/s (%.3f s), peak RSS %ld KiB\n", rate(count, map_seconds), map_seconds,
                rss_map);
    std::printf("registry / unordered_map: %.2f\n", map_seconds / registry_seconds);
    return 0;
}

// The identifiers of an XLIFF file joined from many: F files (default 628,
// ZARNO_BENCH_FILES) of U units each (default 458), every file numbering
// its units from 1 again, so that from the second file on each candidate is
// taken and its resource-qualified form is resolved instead.
int joined_files(std::uint64_t files, std::uint64_t units) {
    zarno::registry::UnitIdRegistry registry;
    zarno::registry::set_unit_id_registry_cache_budget(registry, cache_budget());
    std::string candidate;
    const auto start = Clock::now();
    for (std::uint64_t file = 0; file < files; ++file) {
        for (std::uint64_t unit = 1; unit <= units; ++unit) {
            candidate = std::to_string(unit);
            auto resolved = zarno::registry::resolve_xliff_id(registry, candidate, file);
            if (!resolved) {
                std::fprintf(stderr, "resolution failed: %s\n", resolved.error().text().c_str());
                return 1;
            }
        }
    }
    const double seconds = seconds_since(start);
    const std::uint64_t count = files * units;
    std::printf("joined XLIFF files: %llu files of %llu units, %12.0f ids/s (%.3f s), peak RSS %ld KiB\n",
                static_cast<unsigned long long>(files), static_cast<unsigned long long>(units),
                seconds > 0 ? static_cast<double>(count) / seconds : 0.0, seconds, image_peak_rss_kib());
    return 0;
}

// A run of another mode in a fresh process, so that its peak RSS is its own.
void run_child(const char* self, const char* mode_name) {
    std::string mode(mode_name);
    char* arguments[] = {const_cast<char*>(self), mode.data(), nullptr};
    pid_t child = 0;
    std::fflush(stdout);
    if (posix_spawn(&child, self, nullptr, nullptr, arguments, environ) != 0) {
        std::fprintf(stderr, "could not start the %s run\n", mode_name);
        std::exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "recurring") == 0)
        return recurring(count_from(argc > 2 ? argv[2] : nullptr, "ZARNO_BENCH_MESSAGES", 50'000));
    if (argc > 1 && std::strcmp(argv[1], "joined") == 0)
        return joined_files(count_from(argc > 2 ? argv[2] : nullptr, "ZARNO_BENCH_FILES", 628), 458);
    const std::uint64_t total = count_from(argc > 1 ? argv[1] : nullptr, "ZARNO_BENCH_IDS", 1'000'000);
    const std::uint64_t in_memory = std::min<std::uint64_t>(total, kMemoryEntryLimit);
    std::string id;
    long rss_before = peak_rss_kib();

    double memory_seconds = 0, disk_seconds = 0;
    long rss_at_spill = 0;
    zarno::registry::UnitIdRegistryInspection view;
    {
        zarno::registry::UnitIdRegistry registry;
        zarno::registry::set_unit_id_registry_cache_budget(registry, cache_budget());
        auto resolve_range = [&](std::uint64_t from, std::uint64_t to) {
            for (std::uint64_t i = from; i < to; ++i) {
                make_id(id, i);
                auto resolved = zarno::registry::resolve_unique_id(registry, id);
                if (!resolved) {
                    std::fprintf(stderr, "resolution failed at %llu: %s\n", static_cast<unsigned long long>(i),
                                 resolved.error().text().c_str());
                    std::exit(1);
                }
                if (*resolved != id) {
                    std::fprintf(stderr, "identifier %s came back as %s\n", id.c_str(), resolved->c_str());
                    std::exit(1);
                }
            }
        };
        auto start = Clock::now();
        resolve_range(0, in_memory);
        memory_seconds = seconds_since(start);
        rss_at_spill = peak_rss_kib();
        start = Clock::now();
        resolve_range(in_memory, total);
        disk_seconds = seconds_since(start);
        view = zarno::registry::inspect_unit_id_registry(registry);
    }
    long rss_registry = peak_rss_kib();

    auto start = Clock::now();
    double baseline_memory_seconds = 0;
    {
        std::unordered_set<std::string> baseline;
        for (std::uint64_t i = 0; i < total; ++i) {
            if (i == in_memory) baseline_memory_seconds = seconds_since(start);
            make_id(id, i);
            baseline.insert(id);
        }
        if (total == in_memory) baseline_memory_seconds = seconds_since(start);
    }
    double baseline_seconds = seconds_since(start);
    long rss_baseline = peak_rss_kib();

    auto rate = [](std::uint64_t n, double s) { return s > 0 ? static_cast<double>(n) / s : 0.0; };
    const std::uint64_t on_disk = total - in_memory;
    std::printf("identifiers: %llu (%llu in memory, %llu on disk)\n", static_cast<unsigned long long>(total),
                static_cast<unsigned long long>(in_memory), static_cast<unsigned long long>(on_disk));
    std::printf("registry, memory phase:   %12.0f ids/s (%.3f s)\n", rate(in_memory, memory_seconds), memory_seconds);
    std::printf("registry, disk phase:     %12.0f ids/s (%.3f s)\n", rate(on_disk, disk_seconds), disk_seconds);
    std::printf("unordered_set, first %llu: %12.0f ids/s\n", static_cast<unsigned long long>(in_memory),
                rate(in_memory, baseline_memory_seconds));
    std::printf("unordered_set, all:       %12.0f ids/s (%.3f s)\n", rate(total, baseline_seconds), baseline_seconds);
    std::printf("disk table: %llu slots (%.1f MiB slot file), %.1f MiB key file\n",
                static_cast<unsigned long long>(view.disk_capacity), view.disk_capacity * 32.0 / 1048576.0,
                view.key_file_length / 1048576.0);
    std::printf("peak RSS: start %ld KiB, after memory phase %ld KiB, after disk phase %ld KiB; "
                "with the unordered_set %ld KiB\n",
                rss_before, rss_at_spill, rss_registry, rss_baseline);
    // Targets: the disk phase at least half the set's rate up to 4,000,000
    // identifiers and a quarter at 10,000,000; the registry's peak RSS at most
    // 64 MB whatever the count.
    const double ratio = rate(on_disk, disk_seconds) / rate(total, baseline_seconds);
    const double target = total > 4'000'000 ? 0.25 : 0.5;
    const double rss_mb = rss_registry * 1024.0 / 1e6;
    std::printf("disk phase / unordered_set: %.2f (target %.2f: %s); registry peak RSS %.1f MB (target 64: %s)\n",
                ratio, target, ratio >= target ? "met" : "MISSED", rss_mb, rss_mb <= 64.0 ? "met" : "MISSED");
    run_child(argv[0], "recurring");
    run_child(argv[0], "joined");
    return 0;
}
