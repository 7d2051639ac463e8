// Placeholder detection: hostile inputs must cost time proportional to their
// length, and realistic UI text must detect at a high rate, its detection
// records costing little more than its spans. The baseline of the same run
// is the cheapest possible pass: counting the trigger bytes.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "placeholder/detect_placeholders.hpp"
#include "placeholder/find_placeholders.hpp"

using namespace zarno::placeholder;
using Clock = std::chrono::steady_clock;

namespace {

// Sizes are built in MiB, but the MB/s figures further down divide by 1e6: the default 16 MiB text
// is reported as 16.8 MB.
constexpr std::size_t mib = 1024 * 1024;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Cuts the last copy to reach exactly `size`, even inside a unit: 1 MiB of "%BB" holds 349,525
// copies and ends in a lone "%". `unit` must not be empty, or the loop would not end.
std::string repeat_to(std::string_view unit, std::size_t size) {
    std::string out;
    // Room for the overshoot of the last copy, so the string does not grow again while it is
    // filled.
    out.reserve(size + unit.size());
    while (out.size() < size) out += unit;
    out.resize(size);
    return out;
}

// The row labels in main carry the number 45 as plain text, so a name added or removed here means
// changing them too.
const std::vector<std::string> all_syntaxes = {
    "c-printf", "objective-c-printf", "cxx-printf", "cxx-std-format", "python-percent", "python-brace",
    "java-message-format", "java-formatter", "icu-message-format-1", "unicode-message-format-2",
    "dotnet-composite", "javascript-printf", "ecmascript-template", "rust-format", "go-format", "ruby-format",
    "php-printf", "shell-printf", "awk-printf", "lua-printf", "object-pascal", "modula2-printf", "d-format",
    "ocaml-printf", "qt-arg", "qt-plural", "kde", "kde-kuit", "boost", "tcl-printf", "perl-printf", "perl-brace",
    "scheme", "lisp", "elisp", "librep", "smalltalk", "fluent", "mustache", "handlebars", "shell-parameter",
    "swift-interpolation", "gcc-internal", "gfc-internal", "ycp",
};

// An empty list is what the "auto" rows pass. The names must be ones the extraction accepts, since
// its result is used as a success.
PlaceholderOptions options_named(std::vector<std::string> names) {
    // No occurrence limit: the corpus holds far more than the default 4,096.
    auto options = extract_placeholder_options({std::move(names), {}, true, {}, UINT64_MAX, {}, {}});
    return *options;
}

// Best of a few runs, to keep scheduler noise out of the per-MiB figures.
template <typename F>
double best_seconds(F&& run, int rounds = 3) {
    // Larger than any real run, so the first round replaces it; `rounds` must be at least 1 for
    // the result to mean anything.
    double best = 1e30;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        run();
        const double elapsed = seconds_since(start);
        if (elapsed < best) best = elapsed;
    }
    return best;
}

// Prints one row of cost per MiB at four doubling sizes. Linear work gives four similar figures;
// quadratic work would roughly double the figure from one column to the next.
void hostile(const char* label, std::string_view unit, const PlaceholderOptions& options) {
    std::printf("%-44s", label);
    for (std::size_t size : {1 * mib, 2 * mib, 4 * mib, 8 * mib}) {
        const std::string text = repeat_to(unit, size);
        std::string outcome;
        const double elapsed = best_seconds([&] {
            auto found = find_placeholders(text, options);
            // An error is a valid outcome here, since some inputs are meant to be refused: the row
            // then shows the first 24 characters of the message in place of the count.
            outcome = found ? std::to_string(found->size()) + " found"
                            : format_placeholder_error(found.error()).substr(0, 24);
        });
        std::printf("  %zu MiB: %7.2f ms/MiB", size / mib, elapsed * 1e3 / static_cast<double>(size / mib));
        // Each size overwrites the outcome's meaning for the row, so just the one of the largest
        // text is shown.
        if (size == 8 * mib) std::printf("  (%s)", outcome.c_str());
    }
    std::printf("\n");
}

// UI strings of 40 to 120 bytes mixing the auto-detected syntaxes, doubled
// percents, addresses and non-ASCII text.
const std::vector<std::string> ui_strings = {
    "Delete {count} files from \xe2\x80\x9c{folder}\xe2\x80\x9d? This cannot be undone.",
    "Hello, %s! You have %d new messages waiting in your inbox.",
    "\xc3\x9c" "bersetzung von {{name}} f\xc3\xbcr ${user.name} wurde gespeichert.",
    "%1 von %2 Dateien wurden erfolgreich hochgeladen (%3 MB).",
    "Bienvenue { $user }, vous avez { $n -> [one] un message *[other] des messages }.",
    "Progress: 50%% complete, please keep the window open until done.",
    "Open file:///tmp/report%20final.pdf to see the full report.",
    "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe3\x83\x86\xe3\x82\xad\xe3\x82\xb9\xe3\x83\x88 {0} "
    "\xe3\x81\xa8 {1:.2f} \xe3\x82\x92\xe8\xa1\xa8\xe7\xa4\xba\xe3\x81\x97\xe3\x81\xbe\xe3\x81\x99",
    "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82, %s! \xd0\xa3 \xd0\xb2\xd0\xb0\xd1\x81 %d "
    "\xd0\xbd\xd0\xbe\xd0\xb2\xd1\x8b\xd1\x85 \xd1\x81\xd0\xbe\xd0\xbe\xd0\xb1\xd1\x89\xd0\xb5\xd0\xbd\xd0\xb8\xd0\xb9.",
    "Save changes to the document before closing the application window?",
    "Your subscription renews on {date} for {price} per month; cancel anytime.",
    "Search results for \xe2\x80\x98{{query}}\xe2\x80\x99: %L1 items found in %2 seconds",
    "The quick brown fox jumps over the lazy dog near the riverbank.",
    "Fehler beim \xc3\x96" "ffnen von \xe2\x80\x9e%s\xe2\x80\x9c: Zugriff verweigert (Code %d).",
    "Visit https://example.com/search?q=caf%C3%A9 for more details.",
    "\xd8\xa7\xd9\x84\xd9\x85\xd9\x84\xd9\x81 {filename} \xd8\xba\xd9\x8a\xd8\xb1 "
    "\xd9\x85\xd9\x88\xd8\xac\xd9\x88\xd8\xaf \xd9\x81\xd9\x8a \xd8\xa7\xd9\x84\xd9\x85\xd8\xac\xd9\x84\xd8\xaf",
};

// Appends whole strings, cycling through the list, so no placeholder or UTF-8 sequence is cut. The
// text may therefore run past `size`, and the rates use its real length.
std::string realistic_corpus(std::size_t size) {
    std::string out;
    out.reserve(size + 256);
    for (std::size_t i = 0; out.size() < size; ++i) {
        out += ui_strings[i % ui_strings.size()];
        out += '\n';
    }
    return out;
}

// ZARNO_BENCH_PLACEHOLDER_MB: the size of the two large texts, in MiB.
std::size_t corpus_mib() {
    // Unset, zero, negative or non-numeric values all fall back to 16.
    const char* text = std::getenv("ZARNO_BENCH_PLACEHOLDER_MB");
    const long value = text != nullptr ? std::atol(text) : 0;
    return value > 0 ? static_cast<std::size_t>(value) : 16;
}

// One comparison pass over the bytes, each match adding 1. It stands for the floor that detection
// is compared with, so it should stay this simple.
std::size_t count_triggers(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) count += c == '{' || c == '$' || c == '%' || c == '\\' || c == '~';
    return count;
}

}  // namespace

// Runs in three parts: hostile inputs, throughput on two large texts, then repeated calls on short
// strings. Speeds are printed for the reader to judge; none of them changes the exit status.
int main() {
    std::printf("hostile inputs (time per MiB should stay flat):\n");
    const PlaceholderOptions automatic = options_named({});
    hostile("\"%BB\" repeated, auto", "%BB", automatic);
    hostile("\"{{\" repeated, auto", "{{", automatic);
    hostile("\"%(\" repeated, python-percent", "%(", options_named({"python-percent"}));
    // The same unit comes back below at 64 KiB, where the size limit does not cut the work short.
    hostile("\"{\\\" repeated, auto (size error at byte 0)", "{\\", automatic);
    hostile("\"%(\" repeated, all printf syntaxes", "%(",
            options_named({"c-printf", "objective-c-printf", "cxx-printf", "python-percent", "java-formatter",
                           "javascript-printf", "go-format", "ruby-format", "php-printf", "shell-printf",
                           "awk-printf", "lua-printf", "modula2-printf", "d-format", "ocaml-printf",
                           "tcl-printf", "perl-printf", "elisp"}));
    hostile("\"${\" repeated, shell-parameter", "${", options_named({"shell-parameter"}));
    const PlaceholderOptions every = options_named(all_syntaxes);
    // Every trigger tries every candidate of its groups and none matches.
    hostile("near misses, all 45 syntaxes", "%!{a b}$ \\x~~ {$} ~12 %; \\() ", every);
    // These two rows repeat a single short trigger sequence, against the full candidate list.
    hostile("\"\\(\" repeated, all 45 syntaxes", "\\(", every);
    hostile("\"~0\" repeated, all 45 syntaxes", "~0", every);

    // Unclosed braces near the end: every '{' of the last max_placeholder_bytes
    // reads to the end of the text, which one scan settles for all of them.
    {
        // 64 KiB of this two-byte unit holds 32,768 opening braces. Reading from each one to the
        // end separately would touch about 1 GiB, which is what a regression would show as.
        const std::string tail = repeat_to("{\\", 64 * 1024);
        const double elapsed = best_seconds([&] { (void)find_placeholders(tail, automatic); }, 1);
        std::printf("%-44s  64 KiB: %7.2f ms\n", "\"{\\\" repeated within the size limit", elapsed * 1e3);
    }

    const std::size_t corpus_size = corpus_mib() * mib;
    const std::string corpus = realistic_corpus(corpus_size);
    // Contains none of the five trigger bytes, so its trigger count is 0 and the row shows the
    // cost of passing over ordinary text.
    const std::string plain = repeat_to("The quick brown fox jumps over the lazy dog. Save changes? ", corpus_size);
    // The pairs hold pointers, so the large texts are not copied into the list.
    for (const auto& [name, text] : {std::pair<const char*, const std::string*>{"realistic UI corpus", &corpus},
                                     {"text without placeholders", &plain}}) {
        const double mb = static_cast<double>(text->size()) / 1e6;
        std::size_t triggers = 0;
        // The count is stored outside the lambda and printed, which keeps the timed pass from
        // being dropped as unused work.
        const double floor = best_seconds([&] { triggers = count_triggers(*text); });
        std::printf("\n%s: %.1f MB, %zu triggers\n", name, mb, triggers);
        std::printf("  baseline: trigger count               %8.0f MB/s\n", mb / floor);
        for (const auto& [label, names] :
             {std::pair<const char*, std::vector<std::string>>{"auto", {}}, {"python-brace", {"python-brace"}},
              {"all 45", all_syntaxes}}) {
            // Built outside the timing for the span and owning runs, whereas detect_placeholders
            // takes the names and so has its option handling timed with it.
            const PlaceholderOptions options = options_named(names);
            std::size_t found = 0;
            const double spans = best_seconds([&] { found = find_placeholder_spans(*text, options)->size(); });
            // The detection records of detect_placeholders, each built and read.
            std::size_t bytes = 0;
            // `bytes` adds up over all rounds and is no size of one run; it makes the loop really
            // read each record's key and text.
            const double records = best_seconds([&] {
                const auto detection = detect_placeholders(*text, {names, {}, true, {}, UINT64_MAX, {}, {}});
                for (const DetectedPlaceholder& record : *detection) bytes += record.key.size() + record.text.size();
            });
            // Overwrites the span count, so the number printed below is that of the owning
            // records.
            const double owning = best_seconds([&] { found = find_placeholders(*text, options)->size(); });
            // spans and records are times, so their quotient is the inverse ratio of the speeds: 2
            // s for spans against 2.5 s for records means records run at 80 % of the span rate.
            std::printf("  %-12s spans %6.0f MB/s, records %6.0f MB/s (%3.0f %% of spans, target 70 %%), "
                        "owning records %6.0f MB/s (%zu placeholders)\n",
                        label, mb / spans, mb / records, 100 * spans / records, mb / owning, found);
            if (found > 0 && bytes == 0) std::printf("  (the records read no bytes)\n");
        }
    }

    std::size_t calls = 0;
    std::size_t found = 0;
    const auto start = Clock::now();
    // The clock is read once per pass over the 16 strings, not per call, so that reading it weighs
    // little on such short work.
    while (seconds_since(start) < 1.0) {
        for (const std::string& s : ui_strings) {
            found += detect_placeholders(s, {})->size();
            ++calls;
        }
    }
    // Takes the time again, because the last pass ends somewhat after the one-second mark and its
    // calls are counted.
    std::printf("\nshort strings (40-120 bytes), detect_placeholders auto: %.2f M calls/s\n", static_cast<double>(calls) / seconds_since(start) / 1e6);
    // Exit status 1 if the short strings yielded no placeholder at all, otherwise 0. Using the sum
    // here also keeps the timed calls from being idle work.
    return found == 0;
}
