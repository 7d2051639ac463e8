#pragma once
// Detection: one left-to-right pass over a UTF-8 text that reads out the
// placeholders of the enabled syntaxes (or of the six auto-detection ones).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "placeholder/placeholder_error.hpp"
#include "placeholder/placeholder_options.hpp"
#include "placeholder/placeholder_syntax.hpp"

namespace zarno::placeholder {

// One recognised placeholder. Offsets are UTF-8 byte offsets into the scanned
// text; the record owns its strings.
struct PlaceholderOccurrence {
    std::optional<std::uint64_t> key_start;  // the written key; absent when none is written
    std::optional<std::uint64_t> key_end;    // present exactly when key_start is
    std::string key;   // as written, or "@n" numbered per family for a keyless one
    std::string text;  // the bytes start..end
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    PlaceholderRole role = PlaceholderRole::value;
    PlaceholderValueType value_type = PlaceholderValueType::any;
    PlaceholderSyntax syntax = PlaceholderSyntax::c_printf;

    friend bool operator==(const PlaceholderOccurrence&, const PlaceholderOccurrence&) = default;
};

// One placeholder as offsets only: what the scan collects, so that growing
// the list moves no strings. Records are built from it once the scan is done.
struct PlaceholderSpan {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t key_start = 0;  // the written key, when has_key
    std::uint64_t key_end = 0;
    std::uint64_t generated_key = 0;  // the n of "@n", when not has_key
    PlaceholderRole role = PlaceholderRole::value;
    PlaceholderValueType value_type = PlaceholderValueType::any;
    PlaceholderSyntax syntax = PlaceholderSyntax::c_printf;
    bool has_key = false;
};

// The placeholders of `text` in text order, without overlaps, or the first
// error: InputTooLarge, PlaceholderTooLong, NestingTooDeep,
// OccurrenceLimitExceeded. Pure; safe to run on any thread.
// Running time: linear in the text, whatever its shape. The closing-delimiter
// searches and the address look-back move forward only; a balanced scan
// settles the openings it passes, so that nested, escaped and quoted runs of
// brackets are scanned a bounded number of times (ScanMemo); name searches
// stop at the first byte that rules a name out, the next trigger at the
// latest; only a match reads on to its end, and the scan then moves past it.
std::expected<std::vector<PlaceholderOccurrence>, PlaceholderError> find_placeholders(
    std::string_view text, const PlaceholderOptions& options);

// The same detection, answered as spans of `text`.
std::expected<std::vector<PlaceholderSpan>, PlaceholderError> find_placeholder_spans(
    std::string_view text, const PlaceholderOptions& options);

}  // namespace zarno::placeholder
