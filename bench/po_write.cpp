// The native side of PO writing (bench/po_write.py sets it beside
// export_base_po and polib). The units of a PO file are read first, untimed,
// then in one run:
//   convert   units_to_po_entries over them all
//   registry  its grouping index's share: the same group keys registered
//             alone, in a fresh registry, timed alone
//   write     the header entry and the entries to OUT through the 64 KiB
//             buffered output, closed
//   release   the entries freed (export_base_po frees each as it writes it)
//   bytes     the same number of bytes written to OUT in 64 KiB pieces, the
//             baseline
// Prints one line per phase: name, seconds, bytes, count, then the peak RSS
// in MiB of the whole run.


#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_timing.hpp"
#include "io/file.hpp"
#include "po/po_export_header.hpp"
#include "po/po_input.hpp"
#include "po/po_units.hpp"
#include "po/po_units_to_entries.hpp"
#include "po/po_writer.hpp"
#include "registry/unit_id_registry.hpp"

using zarno::bench::Clock;
using zarno::bench::peak_rss_mib;
using zarno::bench::seconds_since;
using zarno::bench::fail;

namespace {

void report(const char* phase, double seconds, std::uint64_t bytes, std::uint64_t count) {
    std::printf("%s %.6f %llu %llu\n", phase, seconds, static_cast<unsigned long long>(bytes),
                static_cast<unsigned long long>(count));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        // Started bare by `make bench`: the script runs it with its corpus.
        std::puts("bench_po_write is driven by bench/po_write.py");
        return 0;
    }
    const char* out_path = argv[2];
    auto input = zarno::po::open_po_input(argv[1], std::nullopt, std::nullopt, zarno::po::PoMode::Gettext);
    if (!input) fail("open", input.error().display_text());
    std::vector<zarno::KeyedUnit> units;
    for (;;) {
        zarno::po::PoUnitBatch batch = zarno::po::read_po_units(**input, 256);
        if (batch.error) fail("read", batch.error->display_text());
        for (zarno::KeyedUnit& unit : batch.units) units.push_back(std::move(unit));
        if (batch.exhausted) break;
    }
    const zarno::ExtensionMap extensions = (*input)->reader_header.extensions;
    input->reset();
    const std::uint64_t unit_count = units.size();

    // The group keys the conversion registers, for the registry phase.
    std::vector<std::string> keys;
    keys.reserve(units.size());
    for (const zarno::KeyedUnit& unit : units) keys.push_back("e" + *unit.unit.extensions.find("po_entry_index"));

    auto start = Clock::now();
    auto header = zarno::po::po_header_from_extensions(extensions, std::nullopt);
    if (!header) fail("header", header.error().display_text());
    const auto nplurals = zarno::po::parse_nplurals(header->header_fields);
    auto entries = zarno::po::units_to_po_entries(std::move(units), std::nullopt, zarno::po::PoMode::Gettext);
    if (!entries) fail("convert", entries.error().display_text());
    report("convert", seconds_since(start), 0, unit_count);

    start = Clock::now();
    {
        zarno::registry::UnitIdRegistry registry;
        std::uint64_t next = 0;
        for (const std::string& key : keys) {
            auto registered = zarno::registry::register_unit_id(registry, key, next);
            if (!registered) fail("registry", registered.error().text());
            if (registered->inserted) ++next;
        }
        report("registry", seconds_since(start), 0, next);
    }

    start = Clock::now();
    {
        auto out = zarno::po::create_po_output(out_path);
        if (!out) fail("create", out.error().display_text());
        auto written = zarno::po::write_po_header_entry(*out, *header);
        for (const zarno::po::PoEntry& entry : *entries) {
            if (written) written = zarno::po::write_po_entry(*out, entry, nplurals);
        }
        if (written) written = zarno::po::finish_po_output(*out);
        if (!written) fail("write", written.error().display_text());
    }
    const std::uint64_t size = std::filesystem::file_size(out_path);
    report("write", seconds_since(start), size, entries->size());

    start = Clock::now();
    const std::uint64_t entry_count = entries->size();
    *entries = {};
    report("release", seconds_since(start), 0, entry_count);

    start = Clock::now();
    {
        auto file = zarno::io::open_for_writing(out_path);
        if (!file) fail("create", file.error().text());
        const std::vector<char> block(64 * 1024, 'x');
        for (std::uint64_t left = size; left > 0;) {
            const std::size_t piece = left < block.size() ? static_cast<std::size_t>(left) : block.size();
            if (!file->write_all(std::span<const char>(block.data(), piece))) fail("write", "bytes");
            left -= piece;
        }
        if (!file->close()) fail("close", "bytes");
    }
    report("bytes", seconds_since(start), size, 0);
    std::printf("peak %.1f\n", peak_rss_mib());
    return 0;
}
