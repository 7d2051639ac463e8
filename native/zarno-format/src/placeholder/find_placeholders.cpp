#include "placeholder/find_placeholders.hpp"

#include <array>
#include <charconv>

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

struct GroupRow {
    bool built;                            // its grammar exists
    std::optional<PlaceholderSyntax> auto_syntax;  // its only candidate in auto-detection mode
};

constexpr std::array<GroupRow, group_count> group_table{{
    {true, S::mustache},
    {false, std::nullopt},
    {true, S::fluent},
    {false, std::nullopt},
    {true, S::python_brace},
    {true, S::ecmascript_template},
    {true, std::nullopt},
    {true, S::c_printf},
    {false, std::nullopt},
    {false, std::nullopt},
    {false, std::nullopt},
    {true, S::qt_arg},
    {false, std::nullopt},
    {false, std::nullopt},
}};

constexpr Group group_of(PlaceholderSyntax syntax) { return syntax_groups[static_cast<std::size_t>(syntax)]; }
constexpr const GroupRow& row_of(Group group) { return group_table[static_cast<std::size_t>(group)]; }

constexpr std::array<bool, 256> trigger_bytes = [] {
    std::array<bool, 256> table{};
    for (unsigned char c : std::string_view("{$%\\~")) table[c] = true;
    return table;
}();

// The candidates of each group for one call, in the order they are tried.
struct CandidateTable {
    struct List {
        std::array<PlaceholderSyntax, 18> items{};
        std::uint8_t size = 0;
    };
    std::array<List, group_count> groups{};

    explicit CandidateTable(const PlaceholderOptions& options) {
        if (options.auto_detect) {
            for (std::size_t g = 0; g < group_count; ++g) {
                const auto& auto_syntax = group_table[g].auto_syntax;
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
};

// Decides the address-escape rule ('%20' inside a URL or path is no
// placeholder) from the word before a '%'. The word only grows while no white
// space comes, so its properties are folded in as the cursor moves forward:
// every byte of the text is looked at once however many '%' follow.
class AddressWordTracker {
public:
    // Whether the word before `percent` looks like an address.
    bool looks_like_address(std::string_view text, std::uint64_t percent) {
        while (cursor_ < percent) {
            const DecodedChar c = decode_at(text, cursor_);
            cursor_ += c.length;
            if (is_white_space(c.code_point)) {
                start_word();
                continue;
            }
            fold(c.code_point);
        }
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

    std::uint64_t cursor_ = 0;  // the text before it has been folded in
    bool has_content_ = false;  // the word has a character after the leading ones
    bool begins_with_slash_ = false;
    bool has_query_or_fragment_ = false;
    bool has_scheme_separator_ = false;  // "://"
    std::int32_t previous_ = 0;          // the last two characters, for "://"
    std::int32_t before_previous_ = 0;
};

// The whole state of one find_placeholders call.
class DetectionScan {
public:
    DetectionScan(std::string_view text, const PlaceholderOptions& options)
        : text_(text),
          options_(options),
          candidates_(options),
          memo_(text, options.max_placeholder_bytes, options.max_nesting) {}

    std::expected<std::vector<PlaceholderOccurrence>, PlaceholderError> run();

private:
    enum class Attempt : std::uint8_t { none, matched, failed };

    Attempt attempt(Group group);
    Attempt record(const ScanResult& result);
    bool mustache_active() const;
    void step_trigger();

    std::string_view text_;
    const PlaceholderOptions& options_;
    CandidateTable candidates_;
    ScanMemo memo_;
    AddressWordTracker address_;
    std::uint64_t position_ = 0;                        // the scan position
    std::array<std::uint64_t, family_count> counters_{};  // next generated key per family
    std::vector<PlaceholderOccurrence> found_;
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
        ScanResult result;
        switch (group) {
        case Group::mustache: result = scan_mustache_tag(context, syntax); break;
        case Group::fluent: result = scan_fluent_placeable(context); break;
        case Group::brace: result = scan_brace_field(context, syntax); break;
        case Group::template_literal: result = scan_sigil_brace_expression(context, syntax); break;
        case Group::shell:
            result = position_ + 1 < text_.size() && text_[position_ + 1] == '{'
                         ? scan_sigil_brace_expression(context, syntax)
                         : scan_shell_name(context);
            break;
        case Group::printf: result = scan_printf_directive(context, syntax); break;
        case Group::percent_number: result = scan_percent_number(context, syntax); break;
        default: break;  // not built: refused before the scan (first_unbuilt_candidate)
        }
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
    PlaceholderOccurrence& occurrence = found_.emplace_back();
    if (result.has_key && result.key_end > result.key_start) {
        occurrence.key_start = result.key_start;
        occurrence.key_end = result.key_end;
        occurrence.key.assign(text_.substr(result.key_start, result.key_end - result.key_start));
    } else {
        std::uint64_t& counter = counters_[family_ordinal(syntax_family(result.syntax))];
        char digits[21];
        digits[0] = '@';
        const auto written = std::to_chars(digits + 1, digits + sizeof digits, counter++);
        occurrence.key.assign(digits, written.ptr);
    }
    occurrence.text.assign(text_.substr(start, result.end - start));
    occurrence.start = start;
    occurrence.end = result.end;
    occurrence.role = result.role;
    occurrence.value_type = result.value_type;
    occurrence.syntax = result.syntax;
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

std::expected<std::vector<PlaceholderOccurrence>, PlaceholderError> DetectionScan::run() {
    if (text_.size() > options_.max_input_bytes) {
        return std::unexpected(PlaceholderError::input_too_large(text_.size(), options_.max_input_bytes));
    }
    const std::uint64_t size = text_.size();
    const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
    while (position_ < size) {
        // Continuation bytes are never triggers, so stepping bytes visits the
        // same triggers as stepping characters.
        if (!trigger_bytes[bytes[position_]]) {
            ++position_;
            continue;
        }
        step_trigger();
        if (error_) return std::unexpected(std::move(*error_));
    }
    return std::move(found_);
}

}  // namespace

bool syntax_grammar_built(PlaceholderSyntax syntax) { return row_of(group_of(syntax)).built; }

std::optional<PlaceholderSyntax> first_unbuilt_candidate(const PlaceholderOptions& options) {
    if (options.auto_detect) return std::nullopt;  // the auto-detection syntaxes are all built
    for (PlaceholderSyntax syntax : options.enabled) {
        if (!options.excluded.contains(syntax) && !syntax_grammar_built(syntax)) return syntax;
    }
    return std::nullopt;
}

std::expected<std::vector<PlaceholderOccurrence>, PlaceholderError> find_placeholders(
    std::string_view text, const PlaceholderOptions& options) {
    return DetectionScan(text, options).run();
}

}  // namespace zarno::placeholder
