// convert_interchange's native legs on generated XLIFF 1.2 and TMX 1.4 of
// plain units (texts with entity references and non-ASCII, no inline
// markup, one target locale: files every leg converts whole), in MB/s of
// input beside the native parse alone of the same input (the reader engine,
// batches of 256, units dropped). The figures come twice: on the files cut
// to 16,000 units, where the identifier registry stays in memory, and on
// the whole files, whose later units go through its disk phase.
//
// Units: ZARNO_BENCH_CONVERSION_UNITS (default 100,000) per file.
// `bench_interchange_conversion --write DIR` writes plain.xlf, plain.tmx and
// their cuts plain_16k.xlf, plain_16k.tmx for the Python benchmark;
// `--write-size DIR MB` writes plain_big.xlf of about MB megabytes.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bench_files.hpp"
#include "interchange/interchange_conversion.hpp"
#include "interchange/interchange_reader.hpp"
#include "io/file.hpp"

namespace {

using namespace zarno;
using interchange::InterchangeFormat;
using interchange::InterchangeMode;

constexpr std::size_t kCutUnits = 16000;

const char* const kWords[] = {"file",   "open",   "save",      "&amp;", "print", "Größe", "über",  "naïve",
                              "window", "&lt;b&gt;", "settings", "€",     "日本語", "value", "reload", "%s"};

std::string sentence(std::size_t n, std::size_t words) {
    std::string text;
    for (std::size_t i = 0; i < words; ++i) {
        if (i) text += ' ';
        text += kWords[(n * 7 + i * 13 + i * i) % std::size(kWords)];
    }
    return text;
}

std::string plain_xliff(std::size_t units) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xliff xmlns=\"urn:oasis:names:tc:xliff:document:1.2\" "
        "version=\"1.2\">\n  <file original=\"app\" datatype=\"plaintext\" source-language=\"en\" "
        "target-language=\"de\">\n    <body>\n";
    for (std::size_t n = 0; n < units; ++n) {
        out += "      <trans-unit id=\"msg." + std::to_string(n) + "\">\n        <source>" + sentence(n, 4 + n % 9) +
               "</source>\n        <target state=\"translated\">" + sentence(n + 3, 4 + n % 11) +
               "</target>\n      </trans-unit>\n";
    }
    return out + "    </body>\n  </file>\n</xliff>\n";
}

std::string plain_tmx(std::size_t units) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tmx version=\"1.4\">\n  <header creationtool=\"gen\" "
        "creationtoolversion=\"1\" segtype=\"sentence\" o-tmf=\"gen\" adminlang=\"en\" srclang=\"en\" "
        "datatype=\"plaintext\"/>\n  <body>\n";
    for (std::size_t n = 0; n < units; ++n) {
        out += "    <tu tuid=\"msg." + std::to_string(n) + "\">\n      <tuv xml:lang=\"en\"><seg>" +
               sentence(n, 4 + n % 9) + "</seg></tuv>\n      <tuv xml:lang=\"de\"><seg>" +
               sentence(n + 3, 4 + n % 11) + "</seg></tuv>\n    </tu>\n";
    }
    return out + "  </body>\n</tmx>\n";
}

bool write_file(const std::string& path, std::string_view bytes) {
    if (bench::write_file(path, bytes)) return true;
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
}

std::size_t units_seen = 0;

bool parse_alone(const std::string& path, InterchangeFormat format) {
    auto reader = interchange::open_interchange_path(path, format, std::nullopt, std::nullopt, InterchangeMode::Full,
                                                     false);
    if (!reader) {
        std::fprintf(stderr, "%s\n", reader.error().display_text().c_str());
        return false;
    }
    units_seen = 0;
    for (;;) {
        interchange::UnitBatch batch = interchange::read_unit_batch(**reader, 256);
        if (batch.error) {
            std::fprintf(stderr, "%s\n", batch.error->display_text().c_str());
            return false;
        }
        units_seen += batch.units.size();
        if (batch.units.empty()) return true;
    }
}

bool convert(const std::string& source, const std::string& target, InterchangeFormat from, InterchangeFormat to) {
    interchange::ConversionPlan plan;
    plan.leg = interchange::ConversionLeg::Interchange;
    plan.input_format = from;
    plan.output_format = to;
    auto result = interchange::convert_interchange_file(plan, interchange::ConversionRequest{source, target, std::nullopt, std::nullopt, false});
    if (!result || !*result) {
        std::fprintf(stderr, "%s\n", result ? "conversion declined" : result.error().display_text().c_str());
        return false;
    }
    units_seen = **result;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const char* knob = std::getenv("ZARNO_BENCH_CONVERSION_UNITS");
    const std::size_t units =
        std::max<std::size_t>(knob != nullptr ? std::strtoul(knob, nullptr, 10) : 100000, kCutUnits);
    if (argc == 4 && std::string_view(argv[1]) == "--write-size") {
        const std::size_t megabytes = std::strtoul(argv[3], nullptr, 10);
        auto file = io::open_for_writing(std::string(argv[2]) + "/plain_big.xlf");
        if (!file) return 1;
        // Pieces of 100,000 units, each its own file element under one root.
        const std::string piece = plain_xliff(100000);
        const std::size_t from = piece.find("  <file");
        const std::size_t to = piece.rfind("</xliff>");
        if (!file->write_all(std::span<const char>(piece.data(), to))) return 1;
        for (std::size_t written = to; written < megabytes * 1000000; written += to - from) {
            if (!file->write_all(std::span<const char>(piece.data() + from, to - from))) return 1;
        }
        const std::string_view end = "</xliff>\n";
        return file->write_all(std::span<const char>(end.data(), end.size())) && file->close() ? 0 : 1;
    }
    const std::string xliff = plain_xliff(units);
    const std::string tmx = plain_tmx(units);
    const std::string xliff_cut = plain_xliff(kCutUnits);
    const std::string tmx_cut = plain_tmx(kCutUnits);
    if (argc == 3 && std::string_view(argv[1]) == "--write") {
        const std::string dir = argv[2];
        return write_file(dir + "/plain.xlf", xliff) && write_file(dir + "/plain.tmx", tmx) &&
                       write_file(dir + "/plain_16k.xlf", xliff_cut) && write_file(dir + "/plain_16k.tmx", tmx_cut)
                   ? 0
                   : 1;
    }

    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = tmp != nullptr ? tmp : "/tmp";
    const std::string stem = dir + "/zarno_bench_conversion_" + std::to_string(::getpid());
    struct Leg {
        const char* name;
        const std::string* bytes;
        InterchangeFormat from;
        InterchangeFormat to;
    };
    const Leg legs[] = {
        {"XLIFF to TMX, 16k", &xliff_cut, InterchangeFormat::Xliff, InterchangeFormat::Tmx},
        {"TMX to XLIFF, 16k", &tmx_cut, InterchangeFormat::Tmx, InterchangeFormat::Xliff},
        {"XLIFF to XLIFF, 16k", &xliff_cut, InterchangeFormat::Xliff, InterchangeFormat::Xliff},
        {"XLIFF to TMX, all", &xliff, InterchangeFormat::Xliff, InterchangeFormat::Tmx},
        {"TMX to XLIFF, all", &tmx, InterchangeFormat::Tmx, InterchangeFormat::Xliff},
    };
    std::printf("%-20s %7s %8s %11s %12s %9s\n", "leg", "MB", "units", "parse MB/s", "convert MB/s", "ratio");
    bool ok = true;
    for (const Leg& leg : legs) {
        const std::string source = stem + ".in";
        const std::string target = stem + ".out";
        if (!write_file(source, *leg.bytes)) return 1;
        const double mb = static_cast<double>(leg.bytes->size()) / 1e6;
        const double parse = bench::best_of(3, [&] { return parse_alone(source, leg.from); });
        const std::size_t parsed = units_seen;
        const double converted = bench::best_of(3, [&] { return convert(source, target, leg.from, leg.to); });
        if (parse <= 0 || converted <= 0 || parsed != units_seen) {
            std::fprintf(stderr, "%s: unit counts differ (%zu parsed, %zu converted)\n", leg.name, parsed,
                         units_seen);
            ok = false;
        } else {
            std::printf("%-20s %7.1f %8zu %11.0f %12.0f %8.2fx\n", leg.name, mb, parsed, mb / parse, mb / converted,
                        converted / parse);
        }
        (void)io::remove_file(source);
        (void)io::remove_file(target);
    }
    std::printf("(CPU time, best of 3; ratio: conversion time over parse time, target at most 2x; the 16k files "
                "keep the identifier registry in memory)\n");
    return ok ? 0 : 1;
}
