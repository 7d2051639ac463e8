// The XML tokenizer on generated XLIFF 1.2, TMX 1.4 and a text-heavy file:
// events alone, and in the configuration the interchange reader runs
// (events with decoding, character checks and every attribute iterated,
// decoded and checked), beside the baseline of reading the same bytes in
// 64 KiB pieces; UTF-16 apart. Size of each file: ZARNO_BENCH_XML_MB
// (default 32). `bench_xml_tokenizer --write DIR` only writes the files.

#include <algorithm>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench_files.hpp"
#include "interchange_corpus.hpp"
#include "tokenizer_pass.hpp"
#include "io/file.hpp"

using namespace zarno;

namespace {

// One generated input held whole in memory: the label printed in the table, the leaf name joined
// to the target directory, and the contents written there.
struct Corpus {
    const char* name;
    std::string file;
    std::string bytes;
};

using bench::best_of;
using bench::read_pieces;
using bench::write_file;

// The result is used as seconds: main divides megabytes by it and counts a value not above zero as
// a failure.
double best_of_five(const std::function<bool()>& work) { return best_of(5, work); }

using bench::events_seen;
using bench::tokenize;

// Expects well-formed UTF-8, since the lead byte alone decides a sequence's length and
// continuation bytes are masked, not checked. The output starts with the little-endian byte order
// mark.
std::string utf16le(const std::string& utf8) {
    std::string out = "\xff\xfe";
    // Enough for any well-formed input: one byte grows to two, sequences of two, three or four
    // bytes become two, two or four, and the mark adds two.
    out.reserve(utf8.size() * 2 + 2);
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The lead byte gives the top bits and each continuation byte six more: E2 82 AC starts as
        // 0x2, becomes 0x82, then 0x20AC.
        char32_t value = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        for (std::size_t k = 1; k < length; ++k) value = (value << 6) | (utf8[i + k] & 0x3F);
        i += length;
        auto unit = [&out](char32_t u) {
            out += static_cast<char>(u & 0xFF);
            out += static_cast<char>(u >> 8);
        };
        if (value < 0x10000) {
            unit(value);
        } else {
            // Values past 0xFFFF need a surrogate pair: 0x1F600 leaves 0xF600, whose upper bits
            // give 0xD83D and lower ten bits 0xDE00.
            unit(0xD800 + ((value - 0x10000) >> 10));
            unit(0xDC00 + ((value - 0x10000) & 0x3FF));
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const char* knob = std::getenv("ZARNO_BENCH_XML_MB");
    const std::size_t megabytes = knob != nullptr ? std::strtoul(knob, nullptr, 10) : 32;
    // Zero, or text that does not start with a number, ends up as 1 MB; only an unset variable
    // gives the default.
    const std::size_t size = std::max<std::size_t>(megabytes, 1) * 1000 * 1000;
    std::vector<Corpus> corpora = {
        {"XLIFF 1.2", "xliff12.xlf", bench::generate_xliff12(size)},
        {"TMX 1.4", "tmx14.tmx", bench::generate_tmx14(size)},
        {"text-heavy", "text_heavy.xml", bench::generate_text_heavy(size)},
    };
    // Runs before the UTF-16 corpus is appended, so only the three UTF-8 files are written.
    if (argc == 3 && std::string(argv[1]) == "--write") {
        for (const Corpus& corpus : corpora) {
            if (!write_file(std::string(argv[2]) + "/" + corpus.file, corpus.bytes)) return 1;
        }
        return 0;
    }
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = std::string(tmp != nullptr ? tmp : "/tmp");
    corpora.push_back({"XLIFF 1.2 UTF-16", "xliff12_utf16.xlf", utf16le(corpora[0].bytes)});

    std::printf("%-18s %8s %10s %12s %12s %12s %10s\n", "file", "MB", "read MB/s", "events MB/s", "engine MB/s",
                "events", "read/engine");
    bool ok = true;
    for (const Corpus& corpus : corpora) {
        // The process id keeps simultaneous runs from sharing a file.
        const std::string path = dir + "/zarno_bench_" + std::to_string(::getpid()) + "_" + corpus.file;
        if (!write_file(path, corpus.bytes)) return 1;
        const double mb = static_cast<double>(corpus.bytes.size()) / 1e6;
        const double read = best_of_five([&] { return read_pieces(path); });
        const double events = best_of_five([&] { return tokenize(path, false); });
        const double engine = best_of_five([&] { return tokenize(path, true); });
        ok = ok && read > 0 && events > 0 && engine > 0;
        // The last column divides times, so 2.00x means the engine pass took twice as long as
        // plain reading.
        std::printf("%-18s %8.1f %10.0f %12.0f %12.0f %12llu %9.2fx\n", corpus.name, mb, mb / read, mb / events,
                    mb / engine, static_cast<unsigned long long>(events_seen), engine / read);
        (void)io::remove_file(path);
    }
    std::printf("target: engine >= 500 MB/s on UTF-8 and within 3x of reading the bytes\n");
    // The exit status reflects failed passes only; the target above is printed, not enforced.
    return ok ? 0 : 1;
}
