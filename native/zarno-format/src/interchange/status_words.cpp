/*
 * Maps the status spellings of three interchange formats onto one small set of words by scanning a
 * constant table per format. The public functions differ only in the table they hand to
 * map_status, which ignores the ASCII case of the input and returns the word of the first match.
 */
#include "interchange/status_words.hpp"

#include <cstddef>

#include "text/ascii_case.hpp"

namespace zarno::interchange {
namespace {

struct StatusWord {
    std::string_view value;  // lower case
    std::string_view word;
};

constexpr StatusWord kXliffStates[] = {
    {"new", "new"},
    {"needs-translation", "new"},
    {"translated", "translated"},
    {"needs-review-translation", "translated"},
    {"needs-review-l10n", "reviewed"},
    {"needs-review-adaptation", "reviewed"},
    {"signed-off", "approved"},
    {"final", "approved"},
};

constexpr StatusWord kXliff2States[] = {
    {"initial", "new"},
    {"translated", "translated"},
    {"reviewed", "reviewed"},
    {"final", "approved"},
};

constexpr StatusWord kTmxStatuses[] = {
    {"new", "new"},
    {"draft", "draft"},
    {"unapproved", "draft"},
    {"notapproved", "draft"},
    {"not-approved", "draft"},
    {"translated", "translated"},
    {"complete", "translated"},
    {"review", "reviewed"},
    {"reviewed", "reviewed"},
    {"approved", "approved"},
    {"final", "approved"},
    {"signed-off", "approved"},
    {"rejected", "rejected"},
};

// The result views a string literal, so it stays valid after the caller's text is gone. Nothing is
// trimmed here, which is why read_tmx_unit trims a property's text before asking. "Signed-Off"
// looked up in the TMX table gives "approved".
template <std::size_t N>
std::string_view map_status(const StatusWord (&table)[N], std::string_view value) noexcept {
    for (const StatusWord& entry : table) {
        if (text::equals_ascii_lowered(value, entry.value)) return entry.word;
    }
    return "unknown";
}

}  // namespace

std::string_view xliff_state_word(std::string_view state) noexcept { return map_status(kXliffStates, state); }
std::string_view xliff2_state_word(std::string_view state) noexcept { return map_status(kXliff2States, state); }
std::string_view tmx_status_word(std::string_view text) noexcept { return map_status(kTmxStatuses, text); }

}  // namespace zarno::interchange
