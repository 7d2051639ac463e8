#include "placeholder/find_placeholders.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "placeholder/character_classes.hpp"
#include "placeholder/placeholder_scanners.hpp"

namespace zarno::placeholder {
namespace {

using S = PlaceholderSyntax;

// The groups of syntaxes tried at a trigger, each with one grammar.
enum class Group : std::uint8_t {
    mustache,
    message2,
    fluent,
    message,
    brace,
    template_literal,
    shell,
    printf,
    object_pascal,
    compiler,
    boost,
    percent_number,
    swift,
    tilde,
};

inline constexpr std::size_t group_count = 14;
using G = Group;

// The group of each syntax, by id.
constexpr std::array<Group, syntax_count> syntax_groups{
    G::printf,         G::printf,  G::printf,         G::brace,          G::printf,
    G::brace,          G::message, G::printf,         G::message,        G::message2,
    G::brace,          G::printf,  G::template_literal, G::brace,        G::printf,
    G::printf,         G::printf,  G::printf,         G::printf,         G::printf,
    G::object_pascal,  G::printf,  G::printf,         G::printf,         G::percent_number,
    G::percent_number, G::percent_number, G::percent_number, G::boost,   G::printf,
    G::printf,         G::brace,   G::tilde,          G::tilde,          G::printf,
    G::tilde,          G::percent_number, G::fluent,  G::mustache,       G::mustache,
    G::shell,          G::swift,   G::compiler,       G::compiler,       G::percent_number,
};

// The only candidate of each group in auto-detection mode, if it has one.
constexpr std::array<std::optional<PlaceholderSyntax>, group_count> group_auto_syntaxes{{
    S::mustache,
    std::nullopt,
    S::fluent,
    std::nullopt,
    S::python_brace,
    S::ecmascript_template,
    std::nullopt,
    S::c_printf,
    std::nullopt,
    std::nullopt,
    std::nullopt,
    S::qt_arg,
    std::nullopt,
    std::nullopt,
}};

constexpr Group group_of(PlaceholderSyntax syntax) { return syntax_groups[static_cast<std::size_t>(syntax)]; }

constexpr std::array<bool, 256> trigger_bytes = [] {
    std::array<bool, 256> table{};
    for (unsigned char c : std::string_view("{$%\\~")) table[c] = true;
    return table;
}();

#if defined(__SSE2__)
// One bit per trigger byte among the sixteen at `bytes`.
unsigned trigger_mask(const unsigned char* bytes) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    const auto is = [&](char byte) { return _mm_cmpeq_epi8(chunk, _mm_set1_epi8(byte)); };
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(is('{'), is('$')), _mm_or_si128(_mm_or_si128(is('%'), is('\\')), is('~')));
    return static_cast<unsigned>(_mm_movemask_epi8(hits));
}
#endif

// The offset of the first trigger byte at or after `at`, or `size`. Most text
// holds no trigger, so it is skipped sixteen bytes at a time where SSE2 is
// there. Continuation bytes are never triggers, so stepping bytes visits the
// same triggers as stepping characters.
std::uint64_t next_trigger(const unsigned char* bytes, std::uint64_t at, std::uint64_t size) {
#if defined(__SSE2__)
    for (; at + 16 <= size; at += 16) {
        const unsigned mask = trigger_mask(bytes + at);
        if (mask != 0) return at + static_cast<std::uint64_t>(std::countr_zero(mask));
    }
#endif
    while (at < size && !trigger_bytes[bytes[at]]) ++at;
    return at;
}

// The candidates of each group for one call, in the order they are tried.
struct CandidateTable {
    struct List {
        std::array<PlaceholderSyntax, 18> items{};
        std::uint8_t size = 0;
    };
    std::array<List, group_count> groups{};

    constexpr explicit CandidateTable(const PlaceholderOptions& options) {
        if (options.auto_detect) {
            for (std::size_t g = 0; g < group_count; ++g) {
                const auto& auto_syntax = group_auto_syntaxes[g];
                if (auto_syntax && !options.excluded.contains(*auto_syntax)) {
                    groups[g].items[groups[g].size++] = *auto_syntax;
                }
            }
            return;
        }
        for (PlaceholderSyntax syntax : options.enabled) {
            if (options.excluded.contains(syntax)) continue;
            List& list = groups[static_cast<std::size_t>(group_of(syntax))];
            list.items[list.size++] = syntax;
        }
    }

    const List& operator[](Group group) const { return groups[static_cast<std::size_t>(group)]; }

    // The table of the options, taken from a constant for auto-detection
    // without exclusions, which most calls run under.
    static const CandidateTable& of(const PlaceholderOptions& options, std::optional<CandidateTable>& storage);
};

constexpr CandidateTable automatic_candidates(automatic_placeholder_options);

const CandidateTable& CandidateTable::of(const PlaceholderOptions& options,
                                         std::optional<CandidateTable>& storage) {
    if (options.auto_detect && options.excluded.empty()) return automatic_candidates;
    return storage.emplace(options);
}

// Decides the address-escape rule ('%20' inside a URL or path is no
// placeholder) from the word before a '%'. The text before the cursor has been
// looked at already: the search for the word's start stops there, and a word
// that began before it keeps the properties folded in so far. Every byte is
// thus looked at a bounded number of times however many '%' follow.
class AddressWordTracker {
public:
    // Whether the word before `percent` looks like an address.
    bool looks_like_address(std::string_view text, std::uint64_t percent) {
        std::uint64_t word = percent;
        bool new_word = false;
        while (word > cursor_) {
            const auto byte = static_cast<unsigned char>(text[word - 1]);
            if (byte < 0x80) {
                if (byte == ' ' || (byte >= '\t' && byte <= '\r')) {
                    new_word = true;
                    break;
                }
                --word;
                continue;
            }
            const DecodedChar c = decode_before(text.substr(cursor_), word - cursor_);
            if (is_white_space(c.code_point)) {
                new_word = true;
                break;
            }
            word -= c.length;
        }
        if (new_word) start_word();
        else word = cursor_;
        while (word < percent) {
            const DecodedChar c = decode_at(text.substr(0, percent), word);
            fold(c.code_point);
            word += c.length;
        }
        cursor_ = percent;
        return has_content_ && (begins_with_slash_ || has_query_or_fragment_ || has_scheme_separator_);
    }

private:
    void start_word() {
        has_content_ = begins_with_slash_ = has_query_or_fragment_ = has_scheme_separator_ = false;
        previous_ = before_previous_ = 0;
    }

    void fold(std::int32_t code_point) {
        if (!has_content_) {
            // Leading quotes, '(' and '<' are not part of the word.
            if (code_point == '"' || code_point == '\'' || code_point == '(' || code_point == '<') return;
            has_content_ = true;
            begins_with_slash_ = code_point == '/';
        }
        has_query_or_fragment_ |= code_point == '?' || code_point == '#';
        has_scheme_separator_ |= code_point == '/' && previous_ == '/' && before_previous_ == ':';
        before_previous_ = previous_;
        previous_ = code_point;
    }

    std::uint64_t cursor_ = 0;  // the text before it has been looked at
    bool has_content_ = false;  // the word has a character after the leading ones
    bool begins_with_slash_ = false;
    bool has_query_or_fragment_ = false;
    bool has_scheme_separator_ = false;  // "://"
    std::int32_t previous_ = 0;          // the last two characters, for "://"
    std::int32_t before_previous_ = 0;
};

// The most spans reserved ahead of need (48 MiB).
inline constexpr std::uint64_t max_reserved_spans = std::uint64_t{1} << 20;

// The whole state of one find_placeholders call.
class DetectionScan {
public:
    DetectionScan(std::string_view text, const PlaceholderOptions& options)
        : text_(text),
          options_(options),
          candidates_(CandidateTable::of(options, own_candidates_)),
          memo_(text, options.max_placeholder_bytes, options.max_nesting) {}

    std::expected<std::vector<PlaceholderSpan>, PlaceholderError> run();

private:
    enum class Attempt : std::uint8_t { none, matched, failed };

    Attempt attempt(Group group);
    Attempt record(const ScanResult& result);
    bool mustache_active() const;
    void step_trigger();

    std::string_view text_;
    const PlaceholderOptions& options_;
    std::optional<CandidateTable> own_candidates_;  // unless the options have a constant table
    const CandidateTable& candidates_;
    ScanMemo memo_;
    AddressWordTracker address_;
    std::uint64_t position_ = 0;                        // the scan position
    std::array<std::uint64_t, family_count> counters_{};  // next generated key per family
    std::vector<PlaceholderSpan> found_;
    std::optional<PlaceholderError> error_;
};

bool DetectionScan::mustache_active() const { return candidates_[Group::mustache].size > 0; }

DetectionScan::Attempt DetectionScan::attempt(Group group) {
    const auto& list = candidates_[group];
    if (list.size == 0) return Attempt::none;
    const ScanContext context{text_, position_, options_.max_placeholder_bytes, options_.max_nesting,
                              options_.auto_detect, &memo_};
    for (std::uint8_t i = 0; i < list.size; ++i) {
        const PlaceholderSyntax syntax = list.items[i];
        // Built in place rather than assigned: the result is read back at
        // once, and a copy of it would wait on the scanner's stores.
        const ScanResult result = [&] {
            switch (group) {
            case Group::mustache: return scan_mustache_tag(context, syntax);
            case Group::fluent: return scan_fluent_placeable(context);
            case Group::brace: return scan_brace_field(context, syntax);
            case Group::template_literal: return scan_sigil_brace_expression(context, syntax);
            case Group::shell:
                return position_ + 1 < text_.size() && text_[position_ + 1] == '{'
                           ? scan_sigil_brace_expression(context, syntax)
                           : scan_shell_name(context);
            case Group::printf: return scan_printf_directive(context, syntax);
            case Group::percent_number: return scan_percent_number(context, syntax);
            case Group::message2: return scan_message2_placeholder(context);
            case Group::message: return scan_message_argument(context, syntax);
            case Group::object_pascal: return scan_object_pascal_specifier(context);
            case Group::compiler: return scan_compiler_directive(context, syntax);
            case Group::boost: return scan_boost_reference(context);
            case Group::swift: return scan_interpolation(context);
            case Group::tilde: return scan_tilde_directive(context, syntax);
            }
            return ScanResult{};
        }();
        switch (result.outcome) {
        case ScanOutcome::no_match: continue;
        case ScanOutcome::match: return record(result);
        default: error_ = scan_error(result, context); return Attempt::failed;
        }
    }
    return Attempt::none;
}

DetectionScan::Attempt DetectionScan::record(const ScanResult& result) {
    const std::uint64_t start = position_;
    if (result.end - start > options_.max_placeholder_bytes) {
        error_ = PlaceholderError::placeholder_too_long(start, options_.max_placeholder_bytes);
        return Attempt::failed;
    }
    if (found_.size() >= options_.max_occurrences) {
        error_ = PlaceholderError::occurrence_limit_exceeded(options_.max_occurrences);
        return Attempt::failed;
    }
    if (found_.empty()) {
        // Room for one placeholder per sixteen bytes still ahead (more than
        // the densest real text holds) means the list is seldom grown, nor
        // its pages touched twice; a reservation is only address space
        // until it is written. A text without placeholders allocates nothing.
        const std::uint64_t most =
            std::min({options_.max_occurrences, (text_.size() - start) / 16 + 8, max_reserved_spans});
        found_.reserve(static_cast<std::size_t>(most));
    }
    PlaceholderSpan& span = found_.emplace_back();
    span.start = start;
    span.end = result.end;
    span.role = result.role;
    span.value_type = result.value_type;
    span.syntax = result.syntax;
    span.has_key = result.has_key && result.key_end > result.key_start;
    if (span.has_key) {
        span.key_start = result.key_start;
        span.key_end = result.key_end;
    } else {
        span.generated_key = counters_[family_ordinal(syntax_family(result.syntax))]++;
    }
    position_ = result.end;
    return Attempt::matched;
}

// Handles the trigger at the position: records a match and moves past it,
// or moves on by the bytes that the trigger rules pass over.
void DetectionScan::step_trigger() {
    const std::uint64_t size = text_.size();
    const char trigger = text_[position_];
    const char next = position_ + 1 < size ? text_[position_ + 1] : '\0';
    const bool has_next = position_ + 1 < size;
    const auto try_groups = [&](std::initializer_list<Group> groups) {
        for (Group group : groups) {
            const Attempt outcome = attempt(group);
            if (outcome != Attempt::none) return outcome;
        }
        return Attempt::none;
    };
    Attempt outcome = Attempt::none;
    switch (trigger) {
    case '{': {
        const bool double_brace = has_next && next == '{';
        if (double_brace && !mustache_active()) {
            position_ += 2;
            return;
        }
        if (position_ > 0 && text_[position_ - 1] == '$') break;
        outcome = double_brace ? try_groups({Group::mustache})
                               : try_groups({Group::message2, Group::fluent, Group::message, Group::brace});
        break;
    }
    case '$':
        outcome = try_groups({Group::template_literal, Group::shell});
        break;
    case '%':
        if (has_next && next == '%') break;
        if (options_.auto_detect && size - position_ >= 3 &&
            is_hex_digit(static_cast<unsigned char>(next)) &&
            is_hex_digit(static_cast<unsigned char>(text_[position_ + 2])) &&
            address_.looks_like_address(text_, position_)) {
            break;
        }
        outcome = try_groups({Group::printf, Group::object_pascal, Group::compiler, Group::boost,
                              Group::percent_number});
        break;
    case '\\':
        if (has_next && next == '(') outcome = try_groups({Group::swift});
        break;
    case '~':
        outcome = try_groups({Group::tilde});
        break;
    default:
        break;
    }
    // A match has moved the position already; a failure ends the scan.
    if (outcome == Attempt::none) position_ += 1;
}

std::expected<std::vector<PlaceholderSpan>, PlaceholderError> DetectionScan::run() {
    if (text_.size() > options_.max_input_bytes) {
        return std::unexpected(PlaceholderError::input_too_large(text_.size(), options_.max_input_bytes));
    }
    const std::uint64_t size = text_.size();
    const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
    while (true) {
        position_ = next_trigger(bytes, position_, size);
        if (position_ >= size) break;
        step_trigger();
        if (error_) return std::unexpected(std::move(*error_));
    }
    return std::move(found_);
}

// The key of a span: the written key or "@n".
void append_placeholder_key(std::string& out, const PlaceholderSpan& span, std::string_view text) {
    if (span.has_key) {
        out.append(text.substr(span.key_start, span.key_end - span.key_start));
        return;
    }
    char digits[21];
    digits[0] = '@';
    const auto written = std::to_chars(digits + 1, digits + sizeof digits, span.generated_key);
    out.append(digits, written.ptr);
}

// The owning record of a span of `text`.
PlaceholderOccurrence to_occurrence(const PlaceholderSpan& span, std::string_view text) {
    PlaceholderOccurrence occurrence;
    if (span.has_key) {
        occurrence.key_start = span.key_start;
        occurrence.key_end = span.key_end;
    }
    append_placeholder_key(occurrence.key, span, text);
    occurrence.text.assign(text.substr(span.start, span.end - span.start));
    occurrence.start = span.start;
    occurrence.end = span.end;
    occurrence.role = span.role;
    occurrence.value_type = span.value_type;
    occurrence.syntax = span.syntax;
    return occurrence;
}

}  // namespace

std::expected<std::vector<PlaceholderSpan>, PlaceholderError> find_placeholder_spans(
    std::string_view text, const PlaceholderOptions& options) {
    return DetectionScan(text, options).run();
}

std::expected<std::vector<PlaceholderOccurrence>, PlaceholderError> find_placeholders(
    std::string_view text, const PlaceholderOptions& options) {
    auto spans = find_placeholder_spans(text, options);
    if (!spans) return std::unexpected(std::move(spans.error()));
    std::vector<PlaceholderOccurrence> records;
    records.reserve(spans->size());
    for (const PlaceholderSpan& span : *spans) records.push_back(to_occurrence(span, text));
    return records;
}

}  // namespace zarno::placeholder
