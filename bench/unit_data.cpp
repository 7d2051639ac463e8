// The native part of the Reader's data and row views on generated XLIFF 1.2
// and TMX 1.4 (segments of plain text and segments with inline codes apart):
// read_unit_batch in batches of 64 as the views read, then with every unit
// made a keyed unit, then with placeholders projected, then with its rows
// worked out. The files cut to 16,000 units keep the identifier registry in
// memory; the whole files take their later units through its disk phase.
// Then four threads on four files against one thread on one, and a file
// whose header serialises to 60 MiB: its units sharing that text against
// every unit making its own.
//
// ZARNO_BENCH_UNIT_DATA_UNITS: units per whole file (default 100,000).
// ZARNO_BENCH_UNIT_DATA_HEADER_UNITS: units under the 60 MiB header (default
// 20,000; the mend's check is 100,000).
// `bench_unit_data --write DIR` writes the files for bench/unit_data.py;
// `--write-header DIR UNITS` writes header.xlf; `--native PATH FORMAT`
// prints the CPU seconds of reading PATH and making keyed units of it.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_files.hpp"
#include "interchange/interchange_reader.hpp"
#include "interchange/keyed_unit.hpp"
#include "interchange/row_matching.hpp"
#include "interchange_corpus.hpp"
#include "io/file.hpp"
#include "placeholder/placeholder_options.hpp"
#include "placeholder/unit_projection.hpp"

namespace {

using namespace zarno;
using interchange::InterchangeFormat;
using interchange::InterchangeMode;
using bench::InlineCodes;

// Also the lower bound that main puts on the size of the whole files, so a whole file never has
// fewer units than its cut one.
constexpr std::size_t kCutUnits = 16000;
constexpr std::size_t kViewBatch = 64;

// The order matters. Each value includes the work of those before it, and main casts 0 to 3 to
// this type to fill the table's columns from left to right.
enum class Work { Read, Keyed, Projected, Rows };

// The fallback applies only when the variable is unset. A set value goes through strtoul in base
// 10, so "20k" gives 20 and text without leading digits gives 0.
std::size_t env_size(const char* name, std::size_t fallback) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::strtoul(value, nullptr, 10) : fallback;
}

bool write_file(const std::string& path, std::string_view bytes) {
    if (bench::write_file(path, bytes)) return true;
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
}

// All three switches are on, so the projected and rows stages are timed with runtime and inline
// placeholders and with targets included.
placeholder::ProjectionOptions projection_options() {
    placeholder::ProjectionOptions options;
    options.placeholder = *placeholder::extract_placeholder_options({});
    options.runtime_placeholders = true;
    options.inline_placeholders = true;
    options.project_targets = true;
    return options;
}

constexpr interchange::RowField kRowFields[] = {interchange::RowField::Source, interchange::RowField::Target,
                                                interchange::RowField::TargetLocale, interchange::RowField::Status,
                                                interchange::RowField::Domain};

// The row values' bytes of the last run, kept so that they are worked out.
volatile std::size_t row_bytes = 0;

// Reads the file as a view does, doing `work` with every unit; the units read.
std::size_t run(const std::string& path, InterchangeFormat format, Work work, bool share = true) {
    // A result of 0 stands for failure: an open or batch error gives up the count so far, and the
    // callers that measure test for a count above zero. A file without units therefore looks the
    // same as a failed one.
    auto reader = interchange::open_interchange_path(path, format, std::nullopt, std::nullopt, InterchangeMode::Full,
                                                     false);
    if (!reader) {
        std::fprintf(stderr, "%s\n", reader.error().display_text().c_str());
        return 0;
    }
    (*reader)->capture_raw = false;
    (*reader)->share_ancestor_texts = share;
    // Built once, on the first call that gets this far, and const from then on, so later runs
    // don't pay for it and concurrent runs can share it.
    static const placeholder::ProjectionOptions projection = projection_options();
    std::size_t count = 0;
    std::size_t rows = 0;
    for (;;) {
        interchange::UnitBatch batch = interchange::read_unit_batch(**reader, kViewBatch);
        if (batch.error) {
            std::fprintf(stderr, "%s\n", batch.error->display_text().c_str());
            return 0;
        }
        count += batch.units.size();
        if (work != Work::Read) {
            // Made again for each batch, from the reader's header as it stands after that batch
            // was read. Its cost is thus part of every stage except the plain read.
            const interchange::RowContext context = interchange::make_row_context((*reader)->header, "", "", "");
            for (interchange::InterchangeUnit& unit : batch.units) {
                // The unit is moved out, so the batch's element must not be read afterwards. The
                // keyed unit dies at the end of the iteration, which puts its release inside the
                // measured time too.
                interchange::SharedKeyedUnit keyed =
                    interchange::interchange_unit_to_keyed_unit(std::move(unit), format, std::nullopt);
                if (work == Work::Keyed) continue;
                // The projection takes the unit by move, so the result has to be put back into the
                // keyed unit before rows are chosen from it. A unit whose projection fails adds no
                // row bytes but stays in the count.
                auto projected = placeholder::apply_placeholder_projection(std::move(keyed.keyed.unit), projection);
                if (!projected) continue;
                keyed.keyed.unit = std::move(*projected);
                if (work == Work::Projected) continue;
                for (const interchange::RowChoice& row : interchange::choose_rows(context, keyed.keyed.unit)) {
                    for (const interchange::RowField field : kRowFields) {
                        rows += interchange::row_value(context, keyed.keyed, row, field).size();
                    }
                }
            }
        }
        // Tested after the units are handled, because the batch that reports the end can still
        // carry units.
        if (batch.exhausted) {
            row_bytes = rows;
            return count;
        }
    }
}

struct File {
    std::string name;
    std::string bytes;
    InterchangeFormat format;
};

// Gives the four combinations of format and inline codes, XLIFF first, and with cuts a 16k file
// ahead of each whole one, so eight files such as xliff_plain_16k.xlf and xliff_plain.xlf. The
// "_16k" and "inline" parts of the names are what main later selects by.
std::vector<File> corpus(std::size_t units, bool with_cuts) {
    std::vector<File> files;
    for (const bool tmx : {false, true}) {
        for (const InlineCodes codes : {InlineCodes::Never, InlineCodes::Always}) {
            const std::string stem = std::string(tmx ? "tmx" : "xliff") + (codes == InlineCodes::Never ? "_plain" : "_inline");
            const char* suffix = tmx ? ".tmx" : ".xlf";
            const InterchangeFormat format = tmx ? InterchangeFormat::Tmx : InterchangeFormat::Xliff;
            if (with_cuts) files.push_back({stem + "_16k" + suffix, bench::corpus_of_units(tmx, kCutUnits, codes), format});
            files.push_back({stem + suffix, bench::corpus_of_units(tmx, units, codes), format});
        }
    }
    return files;
}

// A file element whose header holds one note of `megabytes` MiB, then `units` plain trans-units.
std::string header_document(std::size_t megabytes, std::size_t units) {
    // The note sits in the file element above all the units, which makes it ancestor text for each
    // of them. At 60 MiB it is 62,914,560 letters, none of which needs escaping.
    std::string out = "<?xml version=\"1.0\"?>\n<xliff version=\"1.2\"><file original=\"f\" source-language=\"en\" "
                      "target-language=\"de\"><header><note>";
    out.append(megabytes * 1024 * 1024, 'h');
    out += "</note></header><body>\n";
    for (std::size_t i = 0; i < units; ++i) {
        out += "<trans-unit id=\"u" + std::to_string(i) + "\"><source>Source " + std::to_string(i) +
               "</source><target>Ziel</target></trans-unit>\n";
    }
    out += "</body></file></xliff>\n";
    return out;
}

// Wall time is what shows a gain from threads: CPU time adds up over them and would hide it. The
// steady clock keeps changes to the system time out of the result.
double wall_seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The process id keeps two benchmarks running at once from overwriting each other's files. With
// TMPDIR unset and process 42, header.xlf becomes /tmp/zarno_bench_unit_data_42_header.xlf.
std::string temporary_path(std::string_view name) {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp != nullptr ? tmp : "/tmp") + "/zarno_bench_unit_data_" + std::to_string(::getpid()) + "_" +
           std::string(name);
}

void header_check(std::size_t units) {
    std::printf("\nA file header of 60 MiB (one note) over every unit: CPU seconds of reading and making keyed units\n");
    std::printf("%-34s %8s %10s %12s\n", "", "units", "seconds", "us per unit");
    // Two sizes, 5,000 and 20,000 units by default, show whether the header is a fixed cost: if
    // its text is shared, the time per unit falls as the same header is spread over four times the
    // units.
    for (const std::size_t n : {units / 4, units}) {
        const std::string path = temporary_path("header.xlf");
        if (!write_file(path, header_document(60, n))) return;
        std::size_t count = 0;
        const double seconds = bench::best_of(1, [&] { return (count = run(path, InterchangeFormat::Xliff, Work::Keyed)) > 0; });
        std::printf("%-34s %8zu %10.2f %12.1f\n", "shared header text", count, seconds, seconds * 1e6 / static_cast<double>(count));
        (void)io::remove_file(path);
    }
    const std::string path = temporary_path("header_own.xlf");
    // Only 100 units, since each one makes its own header text: that alone is about 100 times 60
    // MiB. The printed estimate scales linearly, so 5 s for 100 units would be shown as 5000 s for
    // 100,000.
    if (!write_file(path, header_document(60, 100))) return;
    std::size_t count = 0;
    const double own = bench::best_of(1, [&] { return (count = run(path, InterchangeFormat::Xliff, Work::Keyed, false)) > 0; });
    std::printf("%-34s %8zu %10.2f %12.1f  (copied into every unit: %.0f s for 100,000 units)\n",
                "header text made per unit", count, own, own * 1e6 / static_cast<double>(count),
                own / static_cast<double>(count) * 100000);
    (void)io::remove_file(path);
}

}  // namespace

int main(int argc, char** argv) {
    // A smaller setting is raised, so 5000 becomes 16000. Arguments that match none of the three
    // forms below fall through to the whole benchmark.
    const std::size_t units = std::max(env_size("ZARNO_BENCH_UNIT_DATA_UNITS", 100000), kCutUnits);
    if (argc == 4 && std::string_view(argv[1]) == "--native") {
        const InterchangeFormat format = std::string_view(argv[3]) == "tmx" ? InterchangeFormat::Tmx : InterchangeFormat::Xliff;
        // Standard output carries just the number, for a calling script to parse; errors from the
        // run go to standard error, and the exit status tells whether the measurement succeeded.
        const double seconds = bench::best_of(3, [&] { return run(argv[2], format, Work::Keyed) > 0; });
        std::printf("%f\n", seconds);
        return seconds > 0 ? 0 : 1;
    }
    if (argc == 4 && std::string_view(argv[1]) == "--write-header") {
        return write_file(std::string(argv[2]) + "/header.xlf", header_document(60, std::strtoul(argv[3], nullptr, 10))) ? 0 : 1;
    }
    if (argc == 3 && std::string_view(argv[1]) == "--write") {
        for (const File& file : corpus(units, true)) {
            if (!write_file(std::string(argv[2]) + "/" + file.name, file.bytes)) return 1;
        }
        return 0;
    }

    std::printf("%-22s %6s %7s %9s %9s %9s %9s %11s\n", "file (MB/s)", "MB", "units", "read", "+keyed", "+project",
                "+rows", "keyed u/s");
    bool ok = true;
    // The contents stay in memory to the end because the thread comparison writes the same bytes
    // out again.
    const std::vector<File> files = corpus(units, true);
    for (const File& file : files) {
        const std::string path = temporary_path(file.name);
        if (!write_file(path, file.bytes)) return 1;
        const double mb = static_cast<double>(file.bytes.size()) / 1e6;
        std::size_t count = 0;
        double seconds[4] = {};
        for (int work = 0; work < 4; ++work) {
            // The lambda stores the unit count for the table and reports success as a count above
            // zero. One failed stage clears ok for good, but the remaining files are still
            // measured.
            seconds[work] = bench::best_of(3, [&] { return (count = run(path, file.format, static_cast<Work>(work))) > 0; });
            ok = ok && seconds[work] > 0;
        }
        // The speeds are input megabytes of 1,000,000 bytes per second, and the stages are
        // cumulative: 50 MB read in 0.25 s prints 200, and if making keyed units brings it to 0.5
        // s, 100. The cost of a stage is the difference between the times, not between the speeds.
        std::printf("%-22s %6.1f %7zu %9.0f %9.0f %9.0f %9.0f %11.0f\n", file.name.c_str(), mb, count, mb / seconds[0],
                    mb / seconds[1], mb / seconds[2], mb / seconds[3], static_cast<double>(count) / seconds[1]);
        (void)io::remove_file(path);
    }
    std::printf("(CPU time, best of 3, full mode, batches of 64, no fragments; the 16k files keep the identifier "
                "registry in memory)\n");

    std::printf("\nFour threads on four files against one thread on one: reading and making keyed units (wall time; "
                "%u processors)\n", std::thread::hardware_concurrency());
    for (const File& file : files) {
        // Leaves just the two whole files with inline codes, one XLIFF and one TMX.
        if (file.name.find("_16k") != std::string::npos || file.name.find("inline") == std::string::npos) continue;
        std::vector<std::string> paths;
        // Four copies under different names, so that each thread opens a file of its own.
        for (int i = 0; i < 4; ++i) {
            paths.push_back(temporary_path(std::to_string(i) + file.name));
            if (!write_file(paths.back(), file.bytes)) return 1;
        }
        const double one = wall_seconds([&] { run(paths[0], file.format, Work::Keyed); });
        const double four = wall_seconds([&] {
            std::vector<std::thread> threads;
            // The path is captured by value, while the file is captured by reference, which holds
            // because the threads are joined before this lambda returns.
            for (const std::string& path : paths) threads.emplace_back([&, path] { run(path, file.format, Work::Keyed); });
            // Joining inside the timed work makes the wall time that of the slowest thread, with
            // starting the threads included.
            for (std::thread& thread : threads) thread.join();
        });
        // Four files' work is done in the second time, so the ratio is four times the single run
        // over it: 2 s alone and 2.5 s for four gives 3.20x, and perfect scaling gives 4.
        std::printf("%-22s one %6.2f s, four %6.2f s: %4.2fx the work of one per second (target 3x)\n",
                    file.name.c_str(), one, four, 4 * one / four);
        for (const std::string& path : paths) (void)io::remove_file(path);
    }

    header_check(env_size("ZARNO_BENCH_UNIT_DATA_HEADER_UNITS", 20000));
    // The exit status reflects the table's measurements; the results of the thread comparison and
    // the header check don't change it.
    return ok ? 0 : 1;
}
