// The JSON reader's native path without host objects, driven by
// bench/json_sources.py on the files it generates (run alone it only says
// so). Two modes:
//   read LIST     each line of LIST is "source<TAB>target..." (locales
//                 fr, de, ja): indexes built, every unit read with
//                 read_json_batch; prints "units bytes index_s read_s".
//   phases LIST   the same work spelt out step by step, timing the
//                 identifier registry and the target indexes apart before
//                 and after they move to disk; prints
//                 "index_mem_s index_disk_s registry_mem_s registry_disk_s
//                  lookup_mem_s lookup_disk_s total_s".

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "json/json_reader_state.hpp"
#include "json/json_scanner.hpp"
#include "json/json_target_index.hpp"
#include "json/structural_key.hpp"
#include "registry/unit_id_resolution.hpp"

using Clock = std::chrono::steady_clock;
namespace js = zarno::json;

namespace {

// Indexed modulo 5 in read_list, so the length here and that divisor must change together. A sixth
// target on a line gets "fr" again.
const char* const kLocales[] = {"fr", "de", "ja", "pt", "it"};

// One line of the list: its first field is the source, the remaining fields are targets in the
// order written.
struct FileSet {
    std::string source;
    std::vector<js::JsonTargetSpec> targets;
};

// Adds the file sizes to `bytes` without resetting it, so the caller passes in zero.
std::vector<FileSet> read_list(const char* path, std::uint64_t& bytes) {
    std::vector<FileSet> sets;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string field;
        FileSet set;
        std::size_t n = 0;
        while (std::getline(fields, field, '\t')) {
            struct stat info {};
            // A path that stat cannot read adds nothing to the total but stays in the set; opening
            // it later is what reports the failure.
            if (::stat(field.c_str(), &info) == 0) bytes += static_cast<std::uint64_t>(info.st_size);
            // n is already past the current field when the locale is chosen: the first target is
            // field 1, n has become 2, and (2 - 2) % 5 picks "fr".
            if (n++ == 0) set.source = field;
            else set.targets.push_back({kLocales[(n - 2) % 5], field, std::nullopt});
        }
        sets.push_back(std::move(set));
    }
    return sets;
}

// Elapsed time on a steady clock, not processor time, so waiting for the disk counts.
double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Returns 1 so that callers can pass the failure straight on, as an exit status or as the nonzero
// answer that ends a for_each_entry walk.
int fail(const js::JsonError& error) {
    std::fprintf(stderr, "error: %s\n", error.text().c_str());
    return 1;
}

// Opening and reading are timed apart for each set and summed over the sets. A failure returns
// before the result line is printed.
int read_mode(const std::vector<FileSet>& sets, std::uint64_t bytes) {
    double index_seconds = 0;
    double read_seconds = 0;
    std::uint64_t units = 0;
    for (const FileSet& set : sets) {
        auto start = Clock::now();
        auto state = js::open_json_reader(set.source, std::nullopt, set.targets, std::nullopt);
        if (!state) return fail(state.error());
        index_seconds += since(start);
        start = Clock::now();
        // A cleared source ends the loop, after the last unit as well as after a failure, so the
        // two are told apart by pending_error below.
        while (state->source) {
            auto batch = js::read_json_batch(*state, 256, {});
            units += batch.size();
        }
        if (state->pending_error) return fail(*state->pending_error);
        read_seconds += since(start);
    }
    std::printf("%llu %llu %.6f %.6f\n", static_cast<unsigned long long>(units), static_cast<unsigned long long>(bytes),
                index_seconds, read_seconds);
    return 0;
}

// Adds the time since `start` to the memory or the disk figure.
void charge(Clock::time_point start, bool on_disk, double& memory, double& disk) {
    (on_disk ? disk : memory) += since(start);
}

// Calls visit(entry) for every string of the file; the first nonzero
// answer, or a failure, ends the walk.
template <class Visit>
int for_each_entry(const std::string& path, Visit visit) {
    auto scanner = js::open_json_scanner(path);
    if (!scanner) return fail(scanner.error());
    // One entry serves the whole walk and is refilled at each step; a visitor must copy what it
    // wants to keep.
    js::JsonEntry entry;
    for (;;) {
        auto next = js::next_json_entry(**scanner, entry);
        if (!next) return fail(next.error());
        // The outer result carries a failure, the inner value says whether an entry was read;
        // false is the normal end of the file.
        if (!*next) return 0;
        if (int status = visit(entry); status != 0) return status;
    }
}

// The total runs from before the first set and also covers scanning and key building, which no
// phase is charged for, so it exceeds the sum of the six phases.
int phases_mode(const std::vector<FileSet>& sets) {
    double index_memory = 0, index_disk = 0, registry_memory = 0, registry_disk = 0;
    double lookup_memory = 0, lookup_disk = 0;
    const auto begin = Clock::now();
    for (const FileSet& set : sets) {
        std::vector<js::JsonTargetIndex> indexes;
        for (const js::JsonTargetSpec& spec : set.targets) {
            js::JsonTargetIndex index;
            index.locale = spec.locale;
            int status = for_each_entry(spec.path, [&](js::JsonEntry& entry) {
                std::string key = js::structural_key(entry.path);
                const auto start = Clock::now();
                // Sampled before the insertion: the one during which the index gains its spill
                // still counts as memory.
                const bool on_disk = static_cast<bool>(index.spill);
                auto inserted = js::insert_structural_target(index, key, entry.value);
                if (!inserted) return fail(inserted.error());
                charge(start, on_disk, index_memory, index_disk);
                return 0;
            });
            if (status != 0) return status;
            indexes.push_back(std::move(index));
        }
        // A new registry for each set, with `issued` restarting beside it, so each source begins
        // in the memory phase.
        zarno::registry::UnitIdRegistry ids(js::kJsonDiskCacheBudget);
        std::uint64_t issued = 0;
        int status = for_each_entry(set.source, [&](js::JsonEntry& entry) {
            std::string key = js::structural_key(entry.path);
            std::string joined;
            // The registry gets the path joined with dots ("menu", "file" gives "menu.file"),
            // while the indexes are searched by the structural key.
            for (std::size_t i = 0; i < entry.path.size(); ++i) {
                if (i != 0) joined.push_back('.');
                joined += entry.path[i];
            }
            auto start = Clock::now();
            auto id = zarno::registry::resolve_unique_id(ids, joined);
            if (!id) return fail(js::JsonError::from_io(id.error()));
            // The phase is derived from the count, not asked of the registry: calls numbered 0 to
            // kMemoryEntryLimit - 1 go to memory, later ones to disk.
            charge(start, issued++ >= zarno::registry::kMemoryEntryLimit, registry_memory, registry_disk);
            for (js::JsonTargetIndex& index : indexes) {
                start = Clock::now();
                const bool on_disk = static_cast<bool>(index.spill);
                auto found = js::lookup_structural_target(index, key);
                if (!found) return fail(found.error());
                charge(start, on_disk, lookup_memory, lookup_disk);
            }
            return 0;
        });
        if (status != 0) return status;
    }
    std::printf("%.6f %.6f %.6f %.6f %.6f %.6f %.6f\n", index_memory, index_disk, registry_memory, registry_disk,
                lookup_memory, lookup_disk, since(begin));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Still a success, so running the program without arguments does not look like a failed
    // benchmark.
    if (argc != 3) {
        std::puts("bench_json_sources is driven by bench/json_sources.py");
        return 0;
    }
    std::uint64_t bytes = 0;
    const auto sets = read_list(argv[2], bytes);
    const std::string mode = argv[1];
    if (mode == "read") return read_mode(sets, bytes);
    if (mode == "phases") return phases_mode(sets);
    std::fprintf(stderr, "unknown mode %s\n", argv[1]);
    // 2 marks a wrong mode, 1 a failure while working on the files.
    return 2;
}
