// The interchange reader engine (read_unit_batch, batches of 256) on the
// generated XLIFF 1.2 and TMX 1.4 of interchange_corpus.hpp, in full and
// text mode, beside reading the same bytes in 64 KiB pieces. The figures
// come twice: on the files cut to 16,000 units, where the identifier
// registry stays in memory, and on the whole files, whose later units go
// through the registry's disk phase.
//
// Units: ZARNO_BENCH_INTERCHANGE_UNITS (default 100,000) per file.
// `bench_interchange_reader --write DIR` writes xliff12.xlf, tmx14.tmx and
// their 16,000-unit cuts (xliff12_16k.xlf, tmx14_16k.tmx) for the Python
// benchmark; `--write-size DIR MB` writes xliff12_big.xlf of about MB
// megabytes (the memory check). `--engine PATH xliff|tmx` reads a given
// file with the engine alone (full mode, batches of 256) as Reader.read_batch
// runs it (raw fragments, no assembled data) and as the data views run it
// (assembled data, no fragments), and with the XML tokenizer in the
// engine's configuration, and prints the three rates in MB/s (best of
// three, processor time) on one line.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bench_files.hpp"
#include "interchange/interchange_reader.hpp"
#include "interchange_corpus.hpp"
#include "tokenizer_pass.hpp"
#include "io/file.hpp"

namespace {

using namespace zarno;
using zarno::interchange::InterchangeFormat;
using zarno::interchange::InterchangeMode;

constexpr std::size_t kCutUnits = 16000;

bool write_file(const std::string& path, std::string_view bytes) {
    if (bench::write_file(path, bytes)) return true;
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
}

using bench::best_of;
using bench::read_pieces;

std::size_t units_read = 0;

// What a unit with semantic data gets: both (the engine's defaults), the
// raw fragment alone (Reader.read_batch, conversion) or the assembled data
// alone (the data views, materialisation).
enum class Semantic { Both, Fragments, Data };

bool read_units(const std::string& path, InterchangeFormat format, InterchangeMode mode,
                Semantic semantic = Semantic::Both) {
    auto reader = interchange::open_interchange_path(path, format, std::nullopt, std::nullopt, mode, false);
    if (!reader) {
        std::fprintf(stderr, "%s\n", reader.error().display_text().c_str());
        return false;
    }
    (*reader)->assemble_data = semantic != Semantic::Fragments;
    (*reader)->capture_raw = semantic != Semantic::Data;
    units_read = 0;
    for (;;) {
        interchange::UnitBatch batch = interchange::read_unit_batch(**reader, 256);
        if (batch.error) {
            std::fprintf(stderr, "%s\n", batch.error->display_text().c_str());
            return false;
        }
        units_read += batch.units.size();
        if (batch.exhausted) return true;
        interchange::recycle_unit_batch(**reader, std::move(batch.units));
    }
}

// "rows-MB/s data-MB/s tokenizer-MB/s" for a given file.
int engine_alone(const std::string& path, std::string_view format_name) {
    const InterchangeFormat format = format_name == "tmx" ? InterchangeFormat::Tmx : InterchangeFormat::Xliff;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 1;
    const double mb = static_cast<double>(info.st_size) / 1e6;
    const double rows = best_of(3, [&] { return read_units(path, format, InterchangeMode::Full, Semantic::Fragments); });
    const double data = best_of(3, [&] { return read_units(path, format, InterchangeMode::Full, Semantic::Data); });
    const double tokenizer = best_of(3, [&] { return bench::tokenize(path, true); });
    if (rows <= 0 || data <= 0 || tokenizer <= 0) return 1;
    std::printf("%.1f %.1f %.1f\n", mb / rows, mb / data, mb / tokenizer);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string_view(argv[1]) == "--engine") return engine_alone(argv[2], argv[3]);
    const char* knob = std::getenv("ZARNO_BENCH_INTERCHANGE_UNITS");
    const std::size_t units = std::max<std::size_t>(knob != nullptr ? std::strtoul(knob, nullptr, 10) : 100000, kCutUnits);
    if (argc == 4 && std::string_view(argv[1]) == "--write-size") {
        const std::size_t megabytes = std::strtoul(argv[3], nullptr, 10);
        auto file = io::open_for_writing(std::string(argv[2]) + "/xliff12_big.xlf");
        if (!file) return 1;
        // Pieces of 64 MB with distinct seeds: their file elements under one root.
        std::size_t written = 0;
        for (std::uint64_t seed = 1; written < megabytes * 1000000; ++seed) {
            const std::string piece = bench::generate_xliff12(64 * 1000000, seed);
            const std::size_t from = seed == 1 ? 0 : piece.find("  <file");
            const std::size_t to = piece.rfind("</xliff>");
            if (!file->write_all(std::span<const char>(piece.data() + from, to - from))) return 1;
            written += to - from;
        }
        const std::string_view end = "</xliff>\n";
        return file->write_all(std::span<const char>(end.data(), end.size())) && file->close() ? 0 : 1;
    }
    const std::string xliff = bench::corpus_of_units(false, units);
    const std::string tmx = bench::corpus_of_units(true, units);
    const std::string xliff_cut = bench::corpus_of_units(false, kCutUnits);
    const std::string tmx_cut = bench::corpus_of_units(true, kCutUnits);
    if (argc == 3 && std::string_view(argv[1]) == "--write") {
        const std::string dir = argv[2];
        return write_file(dir + "/xliff12.xlf", xliff) && write_file(dir + "/tmx14.tmx", tmx) &&
                       write_file(dir + "/xliff12_16k.xlf", xliff_cut) && write_file(dir + "/tmx14_16k.tmx", tmx_cut)
                   ? 0
                   : 1;
    }

    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = tmp != nullptr ? tmp : "/tmp";
    struct File {
        const char* name;
        const std::string* bytes;
        InterchangeFormat format;
    };
    const File files[] = {
        {"XLIFF 1.2, 16k units", &xliff_cut, InterchangeFormat::Xliff},
        {"TMX 1.4, 16k units", &tmx_cut, InterchangeFormat::Tmx},
        {"XLIFF 1.2, all units", &xliff, InterchangeFormat::Xliff},
        {"TMX 1.4, all units", &tmx, InterchangeFormat::Tmx},
    };
    std::printf("%-22s %7s %8s %10s %11s %11s %12s\n", "file", "MB", "units", "read MB/s", "full MB/s",
                "text MB/s", "full units/s");
    bool ok = true;
    for (const File& file : files) {
        const std::string path = dir + "/zarno_bench_interchange_" + std::to_string(::getpid());
        if (!write_file(path, *file.bytes)) return 1;
        const double mb = static_cast<double>(file.bytes->size()) / 1e6;
        const double read = best_of(5, [&] { return read_pieces(path); });
        const double full = best_of(3, [&] { return read_units(path, file.format, InterchangeMode::Full); });
        const std::size_t count = units_read;
        const double text = best_of(3, [&] { return read_units(path, file.format, InterchangeMode::Text); });
        ok = ok && read > 0 && full > 0 && text > 0;
        std::printf("%-22s %7.1f %8zu %10.0f %11.0f %11.0f %12.0f\n", file.name, mb, count, mb / read, mb / full,
                    mb / text, static_cast<double>(count) / full);
        (void)io::remove_file(path);
    }
    std::printf("(CPU time, best of 3; the 16k files keep the identifier registry in memory)\n");
    return ok ? 0 : 1;
}
