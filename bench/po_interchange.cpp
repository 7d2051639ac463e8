// The native side of the way from XLIFF and TMX back to PO
// (bench/po_interchange.py sets it beside lxml):
//   convert IN FORMAT OUT THREADS   THREADS conversions of IN at once, to
//                                   OUT.0, OUT.1, ...; one line "convert
//                                   seconds input-bytes entries" and the peak
//                                   RSS in MiB of the run
//   read IN FORMAT                  the interchange reader alone over IN, in
//                                   mode full with fragments, as the
//                                   conversion reads it: "read seconds
//                                   input-bytes units"
//   registry IN FORMAT              the identifier registry's share: the unit
//                                   ids of IN (read untimed) registered alone
//                                   in a fresh registry, as the reader does;
//                                   one line "registry seconds 0 ids"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_timing.hpp"
#include "convert/po_from_interchange.hpp"
#include "interchange/interchange_reader.hpp"
#include "registry/unit_id_registry.hpp"

using zarno::bench::Clock;
using zarno::bench::peak_rss_mib;
using zarno::bench::seconds_since;
using zarno::bench::fail;

namespace {

zarno::interchange::InterchangeFormat format_of(const char* name) {
    return std::strcmp(name, "tmx") == 0 ? zarno::interchange::InterchangeFormat::Tmx
                                         : zarno::interchange::InterchangeFormat::Xliff;
}

int convert(const char* in, const char* format_name, const std::string& out, int threads) {
    const auto format = format_of(format_name);
    std::vector<std::uint64_t> counts(static_cast<std::size_t>(threads));
    std::vector<std::string> errors(static_cast<std::size_t>(threads));
    const auto start = Clock::now();
    {
        std::vector<std::jthread> workers;
        for (int i = 0; i < threads; ++i) {
            workers.emplace_back([&, i] {
                auto count = zarno::convert::convert_interchange_to_po(in, out + "." + std::to_string(i), format,
                                                                       std::nullopt, std::nullopt,
                                                                       zarno::interchange::InterchangeMode::Full);
                if (count) {
                    counts[static_cast<std::size_t>(i)] = *count;
                } else {
                    errors[static_cast<std::size_t>(i)] = count.error().display_text();
                }
            });
        }
    }
    const double seconds = seconds_since(start);
    for (const std::string& error : errors) {
        if (!error.empty()) fail("convert", error);
    }
    std::printf("convert %.6f %llu %llu\n", seconds,
                static_cast<unsigned long long>(std::filesystem::file_size(in) * static_cast<std::uint64_t>(threads)),
                static_cast<unsigned long long>(counts.front()));
    std::printf("peak %.1f\n", peak_rss_mib());
    return 0;
}

int read(const char* in, const char* format_name) {
    const auto start = Clock::now();
    auto reader = zarno::interchange::open_interchange_path(in, format_of(format_name), std::nullopt, std::nullopt,
                                                            zarno::interchange::InterchangeMode::Full, false);
    if (!reader) fail("open", reader.error().display_text());
    std::uint64_t count = 0;
    for (;;) {
        zarno::interchange::UnitBatch batch = zarno::interchange::read_unit_batch(**reader, 256);
        if (batch.error) fail("read", batch.error->display_text());
        count += batch.units.size();
        if (batch.units.empty() || batch.exhausted) break;
    }
    reader->reset();
    std::printf("read %.6f %llu %llu\n", seconds_since(start),
                static_cast<unsigned long long>(std::filesystem::file_size(in)), static_cast<unsigned long long>(count));
    return 0;
}

int registry(const char* in, const char* format_name) {
    auto reader = zarno::interchange::open_interchange_path(in, format_of(format_name), std::nullopt, std::nullopt,
                                                            zarno::interchange::InterchangeMode::Text, false);
    if (!reader) fail("open", reader.error().display_text());
    std::vector<std::string> ids;
    for (;;) {
        zarno::interchange::UnitBatch batch = zarno::interchange::read_unit_batch(**reader, 256);
        if (batch.error) fail("read", batch.error->display_text());
        for (auto& unit : batch.units) ids.push_back(std::move(unit.unit_id));
        if (batch.units.empty() || batch.exhausted) break;
    }
    reader->reset();
    const auto start = Clock::now();
    zarno::registry::UnitIdRegistry registry;
    for (const std::string& id : ids) {
        auto registered = zarno::registry::register_unit_id(registry, id, 2);
        if (!registered) fail("registry", registered.error().text());
    }
    std::printf("registry %.6f 0 %zu\n", seconds_since(start), ids.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "convert") == 0) return convert(argv[2], argv[3], argv[4], std::atoi(argv[5]));
    if (argc == 4 && std::strcmp(argv[1], "registry") == 0) return registry(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "read") == 0) return read(argv[2], argv[3]);
    // bench/run starts every driver bare; this one is driven by bench/po_interchange.py.
    std::printf("usage: %s convert IN FORMAT OUT THREADS | registry IN FORMAT (run by bench/po_interchange.py)\n",
                argv[0]);
    return argc == 1 ? 0 : 2;
}
