// convert_interchange's native legs in MB/s of input, beside the native
// parse alone of the same input:
//   XLIFF to TMX, TMX to XLIFF, XLIFF to XLIFF: generated XLIFF 1.2 and TMX
//     1.4 of plain units (texts with entity references and non-ASCII, no
//     inline markup, one target locale: files the rewrite converts whole);
//     the parse is the reader engine, batches of 256, units dropped;
//   PO to XLIFF, PO to TMX: a generated PO file (plurals, contexts,
//     comments, references, flags); the parse is read_po_entry to the end;
//   XLIFF to PO, TMX to PO: the carriers those legs wrote; the parse is the
//     reader engine in mode full, fragments built, as the way back reads.
// The figures come twice: on the files cut to 16,000 units, where the
// identifier registry stays in memory, and on the whole files, whose later
// units go through its disk phase.
//
// Units: ZARNO_BENCH_CONVERSION_UNITS (default 100,000) per file.
// `bench_interchange_conversion --write DIR` writes plain.xlf, plain.tmx and
// their cuts plain_16k.xlf, plain_16k.tmx for the Python benchmark;
// `--write-size DIR MB` writes plain_big.xlf of about MB megabytes.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>
#include <string>
#include <string_view>

#include "bench_files.hpp"
#include "convert/interchange_conversion.hpp"
#include "interchange/interchange_reader.hpp"
#include "io/file.hpp"
#include "po/po_input.hpp"
#include "po/po_line_reader.hpp"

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

// Entries of every kind the carriers write: plain, with context, plural,
// with comments, references and flags.
std::string plain_po(std::size_t entries) {
    std::string out =
        "msgid \"\"\nmsgstr \"\"\n\"Project-Id-Version: bench\\n\"\n\"Language: de\\n\"\n"
        "\"Content-Type: text/plain; charset=UTF-8\\n\"\n\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n\n";
    for (std::size_t n = 0; n < entries; ++n) {
        if (n % 3 == 0) out += "#. extracted note " + std::to_string(n) + "\n";
        out += "#: src/file" + std::to_string(n % 97) + ".c:" + std::to_string(n) + "\n";
        if (n % 4 == 0) out += "#, c-format\n";
        if (n % 5 == 0) out += "msgctxt \"menu " + std::to_string(n % 13) + "\"\n";
        if (n % 7 == 0) {
            out += "msgid \"%d " + sentence(n, 3) + " " + std::to_string(n) + "\"\nmsgid_plural \"%d " +
                   sentence(n, 4) + "\"\nmsgstr[0] \"%d " + sentence(n + 3, 3) + "\"\nmsgstr[1] \"%d " +
                   sentence(n + 3, 4) + "\"\n\n";
        } else {
            out += "msgid \"" + sentence(n, 4 + n % 9) + " " + std::to_string(n) + "\"\nmsgstr \"" +
                   sentence(n + 3, 4 + n % 11) + "\"\n\n";
        }
    }
    return out;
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

bool parse_po(const std::string& path) {
    auto input = po::open_po_input(path, std::nullopt, std::string("de"), po::PoMode::Gettext);
    if (!input) {
        std::fprintf(stderr, "%s\n", input.error().display_text().c_str());
        return false;
    }
    units_seen = (*input)->held_entry ? 1 : 0;
    for (;;) {
        auto entry = po::read_po_entry(**input);
        if (!entry) {
            std::fprintf(stderr, "%s\n", entry.error().display_text().c_str());
            return false;
        }
        if (!*entry) return true;
        ++units_seen;
    }
}

// Which side is PO, if any.
enum class Side { None, FromPo, ToPo };

bool run_conversion(const std::string& source, const std::string& target, InterchangeFormat from,
                    InterchangeFormat to, Side po_side = Side::None) {
    convert::ConversionPlan plan;
    plan.leg = po_side == Side::FromPo ? convert::ConversionLeg::PoToInterchange
               : po_side == Side::ToPo ? convert::ConversionLeg::InterchangeToPo
                                       : convert::ConversionLeg::Interchange;
    plan.input_format = from;
    plan.output_format = to;
    plan.po_mode = po::PoMode::Gettext;
    // TMX names no target locale in its header: the caller does.
    const bool needs_target = po_side == Side::FromPo || (from == InterchangeFormat::Tmx && to == InterchangeFormat::Xliff);
    const std::optional<std::string> target_language =
        needs_target ? std::optional<std::string>("de") : std::nullopt;
    auto result = convert::convert_interchange_file(plan, convert::ConversionRequest{source, target, std::nullopt, target_language, false});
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
    const std::string po = plain_po(units);
    const std::string po_cut = plain_po(kCutUnits);
    // One unit per entry, two per plural entry (every seventh).
    auto po_units = [](std::size_t entries) { return entries + (entries + 6) / 7; };

    struct Leg {
        const char* name;
        std::string source;  // a file holding the input
        InterchangeFormat from;
        InterchangeFormat to;
        Side po_side;
        std::size_t expected;  // units (entries when writing PO) the conversion reports
    };
    bool ok = true;
    auto put = [&](const std::string& name, std::string_view bytes) {
        ok = ok && write_file(stem + name, bytes);
        return stem + name;
    };
    // The carriers of the way back are what the PO legs write.
    auto carrier = [&](const std::string& po_path, InterchangeFormat to, const std::string& name) {
        ok = ok && run_conversion(po_path, stem + name, to, to, Side::FromPo);
        return stem + name;
    };
    const std::string po_cut_path = put(".16k.po", po_cut);
    const std::string po_path = put(".po", po);
    const std::vector<Leg> legs = {
        {"XLIFF to TMX, 16k", put(".16k.xlf", xliff_cut), InterchangeFormat::Xliff, InterchangeFormat::Tmx,
         Side::None, kCutUnits},
        {"TMX to XLIFF, 16k", put(".16k.tmx", tmx_cut), InterchangeFormat::Tmx, InterchangeFormat::Xliff,
         Side::None, kCutUnits},
        {"XLIFF to XLIFF, 16k", stem + ".16k.xlf", InterchangeFormat::Xliff, InterchangeFormat::Xliff, Side::None,
         kCutUnits},
        {"PO to XLIFF, 16k", po_cut_path, InterchangeFormat::Xliff, InterchangeFormat::Xliff, Side::FromPo,
         po_units(kCutUnits)},
        {"PO to TMX, 16k", po_cut_path, InterchangeFormat::Tmx, InterchangeFormat::Tmx, Side::FromPo,
         po_units(kCutUnits)},
        {"XLIFF to PO, 16k", carrier(po_cut_path, InterchangeFormat::Xliff, ".16k.carrier.xlf"),
         InterchangeFormat::Xliff, InterchangeFormat::Xliff, Side::ToPo, kCutUnits},
        {"TMX to PO, 16k", carrier(po_cut_path, InterchangeFormat::Tmx, ".16k.carrier.tmx"), InterchangeFormat::Tmx,
         InterchangeFormat::Tmx, Side::ToPo, kCutUnits},
        {"XLIFF to TMX, all", put(".xlf", xliff), InterchangeFormat::Xliff, InterchangeFormat::Tmx, Side::None, units},
        {"TMX to XLIFF, all", put(".tmx", tmx), InterchangeFormat::Tmx, InterchangeFormat::Xliff, Side::None, units},
        {"PO to XLIFF, all", po_path, InterchangeFormat::Xliff, InterchangeFormat::Xliff, Side::FromPo,
         po_units(units)},
        {"XLIFF to PO, all", carrier(po_path, InterchangeFormat::Xliff, ".carrier.xlf"), InterchangeFormat::Xliff,
         InterchangeFormat::Xliff, Side::ToPo, units},
    };
    if (!ok) return 1;
    std::printf("%-20s %7s %8s %11s %12s %9s\n", "leg", "MB", "units", "parse MB/s", "convert MB/s", "ratio");
    const std::string target = stem + ".out";
    for (const Leg& leg : legs) {
        const double mb = static_cast<double>(std::filesystem::file_size(leg.source)) / 1e6;
        // The counts first: a conversion that declines or loses units is no figure.
        if (!run_conversion(leg.source, target, leg.from, leg.to, leg.po_side) || units_seen != leg.expected) {
            std::fprintf(stderr, "%s: %zu units converted, %zu expected\n", leg.name, units_seen, leg.expected);
            ok = false;
            continue;
        }
        const double parse = bench::best_of(3, [&] {
            return leg.po_side == Side::FromPo ? parse_po(leg.source) : parse_alone(leg.source, leg.from);
        });
        const double converted =
            bench::best_of(3, [&] { return run_conversion(leg.source, target, leg.from, leg.to, leg.po_side); });
        if (parse <= 0 || converted <= 0) {
            ok = false;
            continue;
        }
        std::printf("%-20s %7.1f %8zu %11.0f %12.0f %8.2fx\n", leg.name, mb, leg.expected, mb / parse,
                    mb / converted, converted / parse);
    }
    for (const char* name : {".out", ".16k.po", ".po", ".16k.xlf", ".16k.tmx", ".16k.carrier.xlf",
                             ".16k.carrier.tmx", ".xlf", ".tmx", ".carrier.xlf"}) {
        (void)io::remove_file(stem + name);
    }
    std::printf("(CPU time, best of 3; ratio: conversion time over parse time, target at most 2x; the 16k files "
                "keep the identifier registry in memory)\n");
    return ok ? 0 : 1;
}
