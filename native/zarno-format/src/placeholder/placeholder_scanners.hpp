#pragma once
// The grammars that recognise one placeholder at a trigger position. The scan
// loop (find_placeholders) asks a grammar whether a placeholder of a candidate
// syntax starts at the current trigger and gets a ScanResult back; a grammar
// never moves the position.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "placeholder/placeholder_error.hpp"
#include "placeholder/placeholder_syntax.hpp"

namespace zarno::placeholder {

// Outcome of a bracket-balanced scan from an opening '{' or '('.
struct BalancedScan {
    enum class Outcome : std::uint8_t {
        closed,     // `close` is the offset of the matching bracket
        unclosed,   // the text ended first
        too_long,   // ran past max_placeholder_bytes from the opening
        too_deep,   // nested deeper than max_nesting
    };
    Outcome outcome = Outcome::unclosed;
    std::uint64_t close = 0;
};

// Quote-, escape- and depth-aware search for the bracket that closes the one
// at `open` (text[open] is '{' or '(').
BalancedScan balanced_scan(std::string_view text, std::uint64_t open, std::uint64_t max_placeholder_bytes,
                           std::uint64_t max_nesting);

// The first offset in from..to whose byte is one of `targets` while outside
// quotes, not escaped, and at depth zero of (), [] and {} alike.
std::optional<std::uint64_t> find_top_level_byte(std::string_view text, std::uint64_t from,
                                                 std::uint64_t to, std::string_view targets);

// Balanced scans of one bracket kind for one call of the scan loop. A scan
// from an opening passes the openings after it, and settles each one it
// passes outside quotes: one it counts closes where its depth comes back to
// what it was, one it passes escaped closes with the bracket it stands in
// (from the byte after it both scans read the same). Those answers are kept
// for the later openings of the call, so that a run of nested or escaped
// openings is scanned once rather than once per opening. A scan kept is
// dropped once the openings asked for pass its end. Two scans kept at once
// read every byte in different quote states (an opening passed outside
// quotes by one needs no scan of its own, and quote bytes only swap the
// states), so at most three are kept; each byte is thus scanned a bounded
// number of times whatever the text.
class BalancedScans {
public:
    // Every candidate at an opening asks for its scan: the repeated question
    // is answered here, without a call.
    BalancedScan scan(std::string_view text, std::uint64_t open, std::uint64_t max_placeholder_bytes,
                      std::uint64_t max_nesting) {
        if (open == last_open_) return last_;
        return scan_anew(text, open, max_placeholder_bytes, max_nesting);
    }

private:
    // What a scan in progress notes down, told by the scan loop.
    struct Recorder;
    // An opening a kept scan settled: group 0 is the scan's own bracket,
    // group g > 0 the g-th bracket it counted after it.
    struct Settled {
        std::uint64_t opening;
        std::uint64_t group;
    };
    struct Kept {
        bool live = false;       // it may settle openings still to come
        bool closed = false;     // it closed at `end`; else the text ended first
        std::uint64_t end = 0;   // its closing offset, or the text's length
        std::vector<Settled> settled;        // by offset
        std::vector<std::uint64_t> closes;   // of groups 1.., npos for a group never closed
        std::size_t next = 0;                // the first settled entry not yet passed
    };

    // The kept scans; made when a scan first settles an opening, so that
    // the common call, whose brackets hold none, allocates nothing for them.
    struct Store {
        std::array<Kept, 3> kept;
        std::vector<std::uint64_t> open_groups;  // groups the running scan has open, beyond its own
    };

    BalancedScan scan_anew(std::string_view text, std::uint64_t open, std::uint64_t max_placeholder_bytes,
                           std::uint64_t max_nesting);
    BalancedScan answer(const Kept& kept, const Settled& settled) const;
    // The place for the scan about to settle its first opening: a free one,
    // else that of the kept scan that ends first (which the quote states rule
    // out).
    Kept& take_place();

    std::unique_ptr<Store> store_;
    std::uint64_t last_open_ = UINT64_MAX;  // the last opening asked for, and its answer
    BalancedScan last_{};
};

// Results remembered for one call of the scan loop, so that hostile text does
// not make the same search run again at every trigger: the balanced scans of
// braces and of parentheses, the last position found for each closing
// delimiter of the mustache grammar, and where the white space before that
// delimiter begins.
class ScanMemo {
public:
    ScanMemo(std::string_view text, std::uint64_t max_placeholder_bytes, std::uint64_t max_nesting)
        : text_(text), max_placeholder_bytes_(max_placeholder_bytes), max_nesting_(max_nesting) {}

    BalancedScan balanced(std::uint64_t open) {
        BalancedScans& scans = text_[open] == '(' ? parentheses_ : braces_;
        return scans.scan(text_, open, max_placeholder_bytes_, max_nesting_);
    }
    // The first occurrence of "}}" (wide: "}}}") at or after `from`, or npos.
    std::uint64_t find_mustache_close(std::uint64_t from, bool wide);
    // Where the run of white space that ends at `close` begins.
    std::uint64_t white_space_before(std::uint64_t close);

private:
    struct DelimiterSearch {
        std::uint64_t from = UINT64_MAX;  // where the remembered search started
        std::uint64_t found = 0;          // its result (npos when absent)
    };
    std::string_view text_;
    std::uint64_t max_placeholder_bytes_;
    std::uint64_t max_nesting_;
    BalancedScans braces_;
    BalancedScans parentheses_;
    DelimiterSearch close_[2]{};
    std::uint64_t space_close_ = UINT64_MAX;  // the last `close` asked about, and its answer
    std::uint64_t space_start_ = 0;
};

// What a grammar is handed for one attempt.
struct ScanContext {
    std::string_view text;
    std::uint64_t position;  // offset of the trigger character
    std::uint64_t max_placeholder_bytes;
    std::uint64_t max_nesting;
    bool auto_detect;
    ScanMemo* memo;
};

enum class ScanOutcome : std::uint8_t { no_match, match, too_long, too_deep };

struct ScanResult {
    ScanOutcome outcome = ScanOutcome::no_match;
    bool has_key = false;  // a key is written; its span is key_start..key_end
    std::uint64_t key_start = 0;
    std::uint64_t key_end = 0;
    std::uint64_t end = 0;  // byte after the placeholder
    PlaceholderRole role = PlaceholderRole::value;
    PlaceholderValueType value_type = PlaceholderValueType::any;
    PlaceholderSyntax syntax = PlaceholderSyntax::c_printf;
    std::uint64_t error_offset = 0;  // too_long, too_deep: the offset the message names
};

// The PlaceholderError of a too_long or too_deep result.
PlaceholderError scan_error(const ScanResult& result, const ScanContext& context);

PlaceholderValueType printf_value_type(unsigned char conversion);
// The value type of a tilde directive character, case-insensitively.
PlaceholderValueType tilde_value_type(unsigned char directive);
// The value type an argument's type text names: left-trimmed and ASCII
// lower-cased, it begins with "number", "plural" or "selectordinal" (number),
// "date" (date) or "time" (time); anything else is any.
PlaceholderValueType argument_type_value_type(std::string_view type_text);

// "{{" tags of mustache and handlebars.
ScanResult scan_mustache_tag(const ScanContext& context, PlaceholderSyntax syntax);
// Fluent '{ $name }' placeables.
ScanResult scan_fluent_placeable(const ScanContext& context);
// '{name!conv:spec}' fields of the brace family.
ScanResult scan_brace_field(const ScanContext& context, PlaceholderSyntax syntax);
// '${expression}': template mode for ecmascript-template, shell mode for shell-parameter.
ScanResult scan_sigil_brace_expression(const ScanContext& context, PlaceholderSyntax syntax);
// '$name' of shell-parameter.
ScanResult scan_shell_name(const ScanContext& context);
// '%' directives of the printf family.
ScanResult scan_printf_directive(const ScanContext& context, PlaceholderSyntax syntax);
// '%1', '%L1', '%n' of the qt family.
ScanResult scan_percent_number(const ScanContext& context, PlaceholderSyntax syntax);
// '{$name ...}', '{#name}', '{/name}' of unicode-message-format-2.
ScanResult scan_message2_placeholder(const ScanContext& context);
// '{name, type, style}' of java-message-format and icu-message-format-1.
ScanResult scan_message_argument(const ScanContext& context, PlaceholderSyntax syntax);
// '\(expression)' of swift-interpolation.
ScanResult scan_interpolation(const ScanContext& context);
// '%0:s', '%-10.2f' of object-pascal.
ScanResult scan_object_pascal_specifier(const ScanContext& context);
// '%qs', '%<' of gcc-internal and '%ld' of gfc-internal.
ScanResult scan_compiler_directive(const ScanContext& context, PlaceholderSyntax syntax);
// '%1%' of boost.
ScanResult scan_boost_reference(const ScanContext& context);
// '~a', '~3,'0D' of scheme, lisp and librep.
ScanResult scan_tilde_directive(const ScanContext& context, PlaceholderSyntax syntax);

}  // namespace zarno::placeholder
