// Projection and restoration must cost time proportional to the text, its
// tags and its parts. Each row prints the cost per MiB (or per 1,000 tags)
// at growing sizes, beside the baseline of the same run: detection alone on
// the same text, which projection cannot beat since it runs it.

#include <malloc.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "model/unit_model.hpp"
#include "placeholder/find_placeholders.hpp"
#include "placeholder/placeholder_projection.hpp"
#include "placeholder/placeholder_restoration.hpp"

using namespace zarno;
using namespace zarno::placeholder;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t mib = 1024 * 1024;

std::string repeat_to(std::string_view unit, std::size_t size) {
    std::string out;
    out.reserve(size + unit.size());
    while (out.size() < size) out += unit;
    return out;
}

constexpr int rounds = 3;

// Best of a few runs after one to warm the allocator up.
template <typename F>
double best_seconds(F&& run) {
    run();
    double best = 1e30;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        run();
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        if (elapsed < best) best = elapsed;
    }
    return best;
}

PlaceholderOptions unlimited_printf() {
    auto options = build_placeholder_options({PlaceholderSyntax::c_printf}, {}, false);
    options.max_occurrences = UINT64_MAX;
    return options;
}

// Project a text, then resolve a unit whose per-locale target is the
// projected text: ms per MiB of unprojected text, beside detection.
void project_and_resolve() {
    const PlaceholderOptions options = unlimited_printf();
    std::printf("%-34s %12s %12s %12s\n", "text of 'Hello %s, n=%d. '", "detect", "project", "resolve");
    for (std::size_t size : {1 * mib, 2 * mib, 4 * mib, 8 * mib}) {
        const std::string text = repeat_to("Hello %s, n=%d. ", size);
        const double per_mib = static_cast<double>(text.size()) / mib;
        const double detect = best_seconds([&] { (void)find_placeholders(text, options); });
        // Results kept until after the timing, so that freeing them is not timed.
        std::vector<ProjectionResult> results;
        results.reserve(rounds + 1);
        const double project = best_seconds([&] { results.push_back(*project_text(text, options)); });
        const ProjectionResult& projected = results.back();
        UnitData unit;
        unit.source = projected.text;
        unit.tags = UnitTags{projected.tags, {}, projected.parts, {}};
        TargetEntry target;
        target.locale = "fr";
        target.text = projected.text;
        unit.targets.push_back(target);
        bool ok = true;
        // Copies made beforehand: only the restoration is timed.
        std::vector<UnitData> copies(rounds + 1, unit);
        std::vector<std::expected<UnitData, PlaceholderError>> restored;
        restored.reserve(rounds + 1);
        const double resolve = best_seconds([&] {
            restored.push_back(resolve_unit_placeholders(std::move(copies.back())));
            ok = ok && restored.back().has_value();
            copies.pop_back();
        });
        std::printf("  %5.1f MiB, %8zu tokens         %9.1f ms %9.1f ms %9.1f ms%s\n", per_mib, projected.tags.size(),
                    1e3 * detect / per_mib, 1e3 * project / per_mib, 1e3 * resolve / per_mib,
                    ok ? "  (per MiB)" : "  FAILED");
    }
}

// Texts that look like tokens everywhere: the namespace search and the
// token walk of restoration must stay linear.
void hostile() {
    const PlaceholderOptions options = unlimited_printf();
    std::printf("%-34s %12s %12s\n", "hostile text", "detect", "project");
    for (std::size_t size : {1 * mib, 4 * mib}) {
        const std::string text = repeat_to("{ZARNO_P1}{ZARNO_0000000000000000_7_P", size);
        const double per_mib = static_cast<double>(text.size()) / mib;
        const double detect = best_seconds([&] { (void)find_placeholders(text, options); });
        const double project = best_seconds([&] {
            (void)project_segment(text, {}, {}, ProjectionOptions{options, true, false, false},
                                  [](std::string_view) -> std::uint64_t { return 0; });
        });
        std::printf("  markers, %5.1f MiB                %9.1f ms %9.1f ms  (per MiB)\n", per_mib,
                    1e3 * detect / per_mib, 1e3 * project / per_mib);
    }
}

// A segment with many inline tags: ms per 1,000 tags for projection and
// for restoring a bare target against them.
void many_tags() {
    std::printf("%-34s %12s %12s\n", "inline tags", "project", "resolve");
    for (std::size_t count : {10'000u, 40'000u, 160'000u}) {
        std::string text;
        std::vector<SegmentPart> parts;
        std::vector<InlineTag> tags;
        for (std::size_t i = 0; i < count; ++i) {
            InlineTag tag;
            tag.key = "t" + std::to_string(i);
            tag.type = TagKind::BrStandalone;
            tags.push_back(tag);
            parts.push_back(SegmentPart::code(tag.key));
            parts.push_back(SegmentPart::text("word "));
            text += "word ";
        }
        ProjectionOptions options{build_placeholder_options({}, {}, false), false, true, false};
        options.placeholder.max_occurrences = UINT64_MAX;
        std::vector<ProjectionResult> results;
        results.reserve(rounds + 1);
        const double project = best_seconds([&] { results.push_back(*project_segment(text, parts, tags, options)); });
        const ProjectionResult& projected = results.back();
        UnitData unit;
        unit.source = projected.text;
        unit.tags = UnitTags{projected.tags, {}, projected.parts, {}};
        unit.target = projected.text;
        bool ok = true;
        std::vector<UnitData> copies(rounds + 1, unit);
        std::vector<std::expected<UnitData, PlaceholderError>> restored;
        restored.reserve(rounds + 1);
        const double resolve = best_seconds([&] {
            restored.push_back(resolve_unit_placeholders(std::move(copies.back())));
            ok = ok && restored.back().has_value();
            copies.pop_back();
        });
        const double thousands = static_cast<double>(count) / 1000.0;
        std::printf("  %7zu tags                       %9.2f ms %9.2f ms%s\n", count, 1e3 * project / thousands,
                    1e3 * resolve / thousands, ok ? "  (per 1,000 tags)" : "  FAILED");
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Keep freed memory in the process: otherwise the figures of the first
    // rows are mostly the page faults of fresh memory, not the work.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    {
        const std::string text = repeat_to("Hello %s, n=%d. ", 8 * mib);
        std::vector<ProjectionResult> warm;
        for (int i = 0; i <= rounds; ++i) warm.push_back(*project_text(text, unlimited_printf()));
    }
    const bool only_tags = argc > 1 && std::string_view(argv[1]) == "tags";
    if (!only_tags) {
        project_and_resolve();
        hostile();
    }
    many_tags();
    return 0;
}
