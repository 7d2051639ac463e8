// The native document as a stream: one million small units written to a
// file and read back, each way in units/s and MB/s, with the peak resident
// memory after each phase. The baseline of the same run is merely reading
// the same bytes from the file in 64 KiB pieces.

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "io/file.hpp"
#include "parser/document_reader.hpp"
#include "writer/document_writer.hpp"

using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint64_t kUnits = 1'000'000;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double peak_rss_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB on Linux
}

void report(const char* label, double seconds, std::uint64_t units, std::uint64_t bytes, double rss_mib) {
    std::printf("%-28s %8.3f s %12.0f units/s %9.1f MB/s   peak RSS %7.1f MiB\n", label, seconds,
                static_cast<double>(units) / seconds, static_cast<double>(bytes) / 1e6 / seconds, rss_mib);
}

// A small unit: a source, one translated target and a status.
zarno::UnitData small_unit(std::uint64_t n) {
    zarno::UnitData unit;
    unit.source = "Save the file " + std::to_string(n);
    zarno::TargetEntry target;
    target.locale = "fr";
    target.text = "Enregistrer le fichier " + std::to_string(n);
    target.status = zarno::UnitStatus::Translated;
    unit.targets.push_back(std::move(target));
    unit.status = zarno::UnitStatus::Translated;
    return unit;
}

// Writes `count` units to `path`, reads them back and reads the bytes alone;
// the read rate in units/s, or nothing on failure.
std::optional<double> run(const std::string& path, std::uint64_t count) {
    zarno::DocumentHeader header;
    header.source_locale = "en";
    header.target_locales = {"fr"};
    // A few distinct units, built outside the timing, so that the figure is
    // the writer's own work: validation, registry, emission, output.
    std::vector<zarno::UnitData> units;
    for (std::uint64_t i = 0; i < 1024; ++i) units.push_back(small_unit(i));

    auto start = Clock::now();
    {
        auto writer = zarno::writer::create_document_writer(path, header);
        if (!writer) {
            std::fprintf(stderr, "open: %s\n", writer.error().message().c_str());
            return std::nullopt;
        }
        std::string id = "app.screen.";
        const std::size_t prefix = id.size();
        std::uint64_t input = 0;
        for (std::uint64_t i = 0; i < count; ++i) {
            id.resize(prefix);
            id += std::to_string(i);
            const zarno::UnitData& unit = units[i % units.size()];
            // As a caller that copied the units' texts counts them.
            input += id.size() + unit.source.size() + unit.targets.front().locale.size() +
                     unit.targets.front().text->size();
            (*writer)->set_input(input);
            if (auto ok = (*writer)->write_unit(id, unit); !ok) {
                std::fprintf(stderr, "write: %s\n", ok.error().message().c_str());
                return std::nullopt;
            }
        }
        if (auto ok = (*writer)->close(); !ok) {
            std::fprintf(stderr, "close: %s\n", ok.error().message().c_str());
            return std::nullopt;
        }
    }
    const double write_seconds = seconds_since(start);
    const double write_rss = peak_rss_mib();

    std::uint64_t bytes = 0;
    start = Clock::now();
    {
        auto file = zarno::io::open_for_reading(path);
        std::vector<char> chunk(65536);
        for (;;) {
            auto got = file->read_some(chunk);
            if (!got || *got == 0) break;
            bytes += *got;
        }
    }
    const double raw_seconds = seconds_since(start);

    std::uint64_t read = 0;
    start = Clock::now();
    {
        auto reader = zarno::parser::open_document_reader(path);
        if (!reader) {
            std::fprintf(stderr, "open for reading failed\n");
            return std::nullopt;
        }
        for (;;) {
            auto unit = zarno::parser::read_next_unit(*reader);
            if (!unit) {
                std::fprintf(stderr, "read: %s\n", unit.error().display_text().c_str());
                return std::nullopt;
            }
            if (!unit->has_value()) break;
            ++read;
        }
    }
    const double read_seconds = seconds_since(start);
    ::unlink(path.c_str());

    std::printf("%llu units, %.1f MB document\n", static_cast<unsigned long long>(count),
                static_cast<double>(bytes) / 1e6);
    report("  write (DocumentWriter)", write_seconds, count, bytes, write_rss);
    report("  read (DocumentReader)", read_seconds, read, bytes, peak_rss_mib());
    report("  baseline: read the bytes", raw_seconds, count, bytes, peak_rss_mib());
    if (read != count) return std::nullopt;
    return static_cast<double>(read) / read_seconds;
}

}  // namespace

int main() {
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench_document_stream." +
                             std::to_string(::getpid()) + ".zarno";
    // Up to 16,384 identifiers the registries stay in memory; the million
    // takes them to their disk tables. Target: the large read keeps at least
    // 60 % of the small one's units/s.
    auto small = run(path, 16'000);
    if (!small) return 1;
    auto large = run(path, kUnits);
    if (!large) return 1;
    const double share = *large / *small;
    std::printf("read of %llu units / read of 16000: %.0f %% (target 60 %%: %s)\n",
                static_cast<unsigned long long>(kUnits), share * 100, share >= 0.6 ? "met" : "MISSED");
    return 0;
}
