// The files of bench/materialize.py and the native part of materialisation:
// an XLIFF 1.2 file with one target locale (its lone targets fold), a TMX
// 1.4 file with two target locales per unit, and an XLIFF 1.2 file of two
// file elements with the same original, the second repeating every unit of
// the first for another locale (the copies merge). Plain units of generated
// text, so that the pure-Python materialisers of the script build the same
// objects.
//
// `bench_materialize --write DIR UNITS` writes the three files (UNITS units
// each, twice that for the merging file); `bench_materialize --native PATH
// FORMAT` drains PATH as materialisation does without host objects (batches
// of 256, each unit made a keyed unit) and prints the CPU seconds of the
// first 16,384 units (the identifier registry in memory), of the rest (its
// disk phase) and the unit count.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "bench_files.hpp"
#include "interchange/interchange_reader.hpp"
#include "interchange/keyed_unit.hpp"
#include "interchange_corpus.hpp"

namespace {

using namespace zarno;
using interchange::InterchangeFormat;

constexpr std::size_t kBatch = 256;
// Identifiers the registry holds in memory before it continues on disk.
constexpr std::size_t kMemoryIds = 16384;

std::string xliff_file_element(std::string_view target_language, std::size_t units, int language) {
    bench::CorpusRandom sources(7);
    bench::CorpusRandom targets(11 + static_cast<std::uint64_t>(language));
    std::string out = "  <file original=\"src/app.properties\" source-language=\"en\" target-language=\"" +
                      std::string(target_language) + "\" datatype=\"plaintext\">\n    <body>\n";
    for (std::size_t i = 0; i < units; ++i) {
        out += "      <trans-unit id=\"key." + std::to_string(i) + "\">\n        <source>" +
               bench::corpus_sentence(sources, 4 + sources.below(9), 0) + "</source>\n        <target state=\"translated\">" +
               bench::corpus_sentence(targets, 4 + targets.below(9), language) + "</target>\n      </trans-unit>\n";
    }
    return out + "    </body>\n  </file>\n";
}

std::string xliff_document(std::size_t units, bool copies) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<xliff version=\"1.2\" xmlns=\"urn:oasis:names:tc:xliff:document:1.2\">\n";
    out += xliff_file_element("de", units, 1);
    if (copies) out += xliff_file_element("fr", units, 2);
    return out + "</xliff>\n";
}

std::string tmx_document(std::size_t units) {
    bench::CorpusRandom random(5);
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tmx version=\"1.4\">\n"
                      "  <header creationtool=\"generator\" creationtoolversion=\"1.0\" segtype=\"sentence\" "
                      "o-tmf=\"gen\" adminlang=\"en-US\" srclang=\"en-US\" datatype=\"plaintext\"/>\n  <body>\n";
    for (std::size_t i = 0; i < units; ++i) {
        out += "    <tu tuid=\"" + std::to_string(i) + "\">\n      <tuv xml:lang=\"en-US\"><seg>" +
               bench::corpus_sentence(random, 4 + random.below(9), 0) + "</seg></tuv>\n";
        out += "      <tuv xml:lang=\"de-DE\"><seg>" + bench::corpus_sentence(random, 4 + random.below(9), 1) +
               "</seg></tuv>\n      <tuv xml:lang=\"fr-FR\"><seg>" +
               bench::corpus_sentence(random, 4 + random.below(9), 2) + "</seg></tuv>\n    </tu>\n";
    }
    return out + "  </body>\n</tmx>\n";
}

int write_files(const std::string& folder, std::size_t units) {
    const bool written = bench::write_file(folder + "/xliff_one.xlf", xliff_document(units, false)) &&
                         bench::write_file(folder + "/tmx_two.tmx", tmx_document(units)) &&
                         bench::write_file(folder + "/xliff_merge.xlf", xliff_document(units, true));
    if (!written) std::fprintf(stderr, "cannot write the files in %s\n", folder.c_str());
    return written ? 0 : 1;
}

int drain(const std::string& path, std::string_view format_name) {
    const InterchangeFormat format = format_name == "tmx" ? InterchangeFormat::Tmx : InterchangeFormat::Xliff;
    const double start = bench::cpu_seconds();
    auto reader = interchange::open_interchange_path(path, format, std::nullopt, std::nullopt,
                                                     interchange::InterchangeMode::Full, false);
    if (!reader) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        return 1;
    }
    (*reader)->capture_raw = false;
    std::size_t units = 0;
    double memory_phase = -1;
    for (;;) {
        interchange::UnitBatch batch = interchange::read_unit_batch(**reader, kBatch);
        if (batch.error) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), batch.error->display_text().c_str());
            return 1;
        }
        if (batch.units.empty()) break;
        for (interchange::InterchangeUnit& unit : batch.units) {
            interchange::SharedKeyedUnit keyed = interchange::interchange_unit_to_keyed_unit(std::move(unit), format, std::nullopt);
            if (keyed.keyed.unit_id.empty()) std::abort();
            if (++units == kMemoryIds) memory_phase = bench::cpu_seconds() - start;
        }
    }
    const double total = bench::cpu_seconds() - start;
    if (memory_phase < 0) memory_phase = total;
    std::printf("%.6f %.6f %zu\n", memory_phase, total - memory_phase, units);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string_view(argv[1]) == "--write") {
        return write_files(argv[2], std::strtoul(argv[3], nullptr, 10));
    }
    if (argc == 4 && std::string_view(argv[1]) == "--native") return drain(argv[2], argv[3]);
    std::fprintf(stderr, "usage: bench_materialize --write DIR UNITS | --native PATH FORMAT\n");
    return 2;
}
