// The native side of PO reading, one phase per run so that each reports its
// own peak resident memory (bench/po_read.py runs them as child processes
// on the same file and sets them beside materialize_po and polib):
//   bytes     reading the file in 64 KiB pieces, the baseline
//   entries   the line reader: read_po_entry to the end
//   units     read_po_units in batches of 256 to the end
//   registry  the identifier registry's share of `units`: the same
//             sequence of candidate identifiers resolved again, timed alone,
//             in a fresh registry (which must issue the same identifiers)
// Prints: seconds, bytes, count (entries or units), peak RSS in MiB.


#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_timing.hpp"
#include "io/file.hpp"
#include "po/po_input.hpp"
#include "po/po_line_reader.hpp"
#include "po/po_units.hpp"
#include "registry/unit_id_resolution.hpp"
#include "text/xml_char_rule.hpp"

using zarno::bench::Clock;
using zarno::bench::peak_rss_mib;
using zarno::bench::seconds_since;

namespace {

std::unique_ptr<zarno::po::PoInput> open(const char* path) {
    auto input = zarno::po::open_po_input(path, std::nullopt, std::nullopt, zarno::po::PoMode::Gettext);
    if (!input) {
        std::fprintf(stderr, "open: %s\n", input.error().display_text().c_str());
        std::exit(1);
    }
    return std::move(*input);
}

// The identifier the unit reader asked for before making it unique.
std::string candidate_of(const zarno::KeyedUnit& unit) {
    const zarno::ExtensionList& extensions = unit.unit.extensions;
    if (const std::string* token = extensions.find("zarno_unit_id")) return *token;
    const std::string& msgid = *extensions.find("po_msgid");
    if (extensions.find("po_msgctxt") == nullptr && zarno::text::is_xml_text(msgid)) return msgid;
    return "po-" + *extensions.find("po_entry_index");
}

void fail(const zarno::io::InterchangeError& error) {
    std::fprintf(stderr, "read: %s\n", error.display_text().c_str());
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        // Started bare by `make bench`: the script runs it with its corpus.
        std::puts("bench_po_read is driven by bench/po_read.py");
        return 0;
    }
    const std::string phase = argv[1];
    const char* path = argv[2];
    std::uint64_t bytes = 0;
    std::uint64_t count = 0;
    double seconds = 0;

    if (phase == "bytes") {
        const auto start = Clock::now();
        auto file = zarno::io::open_for_reading(path);
        if (!file) return 1;
        std::vector<char> buffer(64 * 1024);
        std::uint64_t checksum = 0;
        for (;;) {
            auto got = file->read_some(buffer);
            if (!got || *got == 0) break;
            bytes += *got;
            checksum += static_cast<unsigned char>(buffer[*got - 1]);
        }
        seconds = seconds_since(start);
        count = checksum % 2;  // keeps the reads from being optimised away
    } else if (phase == "entries") {
        const auto start = Clock::now();
        auto input = open(path);
        zarno::po::PoEntry entry;
        for (;;) {
            auto read = zarno::po::read_po_entry_into(*input, entry);
            if (!read) fail(read.error());
            if (!*read) break;
            ++count;
        }
        seconds = seconds_since(start);
    } else if (phase == "units" || phase == "registry") {
        const bool registry_only = phase == "registry";
        zarno::registry::UnitIdRegistry fresh;
        std::string entry_id;  // the identifier of the current entry's first unit
        const auto start = Clock::now();
        auto input = open(path);
        for (;;) {
            zarno::po::PoUnitBatch batch = zarno::po::read_po_units(*input, 256);
            if (batch.error) fail(*batch.error);
            count += batch.units.size();
            if (registry_only) {
                for (const zarno::KeyedUnit& unit : batch.units) {
                    const std::string* index = unit.unit.extensions.find("gettext_index");
                    const bool first = index == nullptr || *index == "0";
                    const std::string candidate = first ? candidate_of(unit) : entry_id + "[" + *index + "]";
                    const auto registering = Clock::now();
                    auto issued = zarno::registry::resolve_unique_id(fresh, candidate);
                    seconds += seconds_since(registering);
                    if (!issued || *issued != unit.unit_id) {
                        std::fprintf(stderr, "replay issued another identifier for %s\n", unit.unit_id.c_str());
                        return 1;
                    }
                    if (first) entry_id = *issued;
                }
            }
            if (batch.exhausted) break;
        }
        if (!registry_only) seconds = seconds_since(start);
    } else {
        std::fprintf(stderr, "unknown phase %s\n", phase.c_str());
        return 2;
    }
    if (bytes == 0) bytes = std::filesystem::file_size(path);
    std::printf("%.6f %llu %llu %.1f\n", seconds, static_cast<unsigned long long>(bytes),
                static_cast<unsigned long long>(count), peak_rss_mib());
    return 0;
}
