/*
 * Builds the options a placeholder operation runs under. build_placeholder_options adds the syntax
 * ids first, then cuts each flag text into pieces and lets apply_flag_piece edit the enabled and
 * excluded lists in the order given. extract_placeholder_options wraps that for a Python call: it
 * resolves the syntax names, builds, then lays the given limits over the defaults and returns the
 * first error as a value.
 */
#include "placeholder/placeholder_options.hpp"

#include <algorithm>

#include "placeholder/character_classes.hpp"

namespace zarno::placeholder {
namespace {

constexpr bool is_flag_separator(char c) {
    return c == '\t' || c == '\r' || c == '\n' || c == ' ' || c == ',';
}

// Only ASCII letters are lowered, so the locale has no say. The local flag views the shared buffer
// piece, which the next call overwrites.
void apply_flag_piece(PlaceholderOptions& options, std::string_view raw, std::string& piece) {
    const auto [from, to] = trim_range(raw, 0, raw.size());
    if (from == to) return;
    piece.assign(raw.substr(from, to - from));
    for (char& c : piece) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    std::string_view flag = piece;
    // Returns even when the name is unknown, so a "no-" piece can never enable a syntax.
    if (flag.starts_with("no-")) {
        if (const auto syntax = syntax_for_gettext_flag(flag.substr(3))) {
            options.excluded.add(*syntax);
            options.enabled.remove(*syntax);
        }
        return;
    }
    if (flag.starts_with("possible-")) flag.remove_prefix(9);
    else if (flag.starts_with("pass-")) flag.remove_prefix(5);
    if (const auto syntax = syntax_for_gettext_flag(flag)) options.enabled.add(*syntax);
}

struct LimitArgument {
    std::string_view name;
    std::optional<std::uint64_t> value;
    std::uint64_t PlaceholderOptions::*field;
};

}  // namespace

void SyntaxList::add(PlaceholderSyntax syntax) {
    // The duplicate test also bounds size_, because items_ has one slot per syntax.
    if (!contains(syntax)) items_[size_++] = syntax;
}

void SyntaxList::remove(PlaceholderSyntax syntax) {
    // Slots past the new size_ keep stale values, so readers must stop at end().
    auto* last = std::remove(items_.data(), items_.data() + size_, syntax);
    size_ = static_cast<std::uint8_t>(last - items_.data());
}

PlaceholderOptions build_placeholder_options(const std::vector<PlaceholderSyntax>& ids,
                                             const std::vector<std::string>& flags, bool auto_detect) {
    PlaceholderOptions options;
    for (PlaceholderSyntax id : ids) options.enabled.add(id);
    std::string piece;  // one lower-cased copy, reused for every piece
    for (const std::string& flag_text : flags) {
        std::string_view rest = flag_text;
        while (!rest.empty()) {
            const auto cut = std::find_if(rest.begin(), rest.end(), is_flag_separator);
            const auto length = static_cast<std::size_t>(cut - rest.begin());
            apply_flag_piece(options, rest.substr(0, length), piece);
            // For "a,b" the first cut has length 1 and drops two characters, the piece and its
            // separator. The last piece has no separator, and dropping one more would run past the
            // end.
            rest.remove_prefix(length == rest.size() ? length : length + 1);
        }
    }
    // Decided after the flags, since they can both add and remove syntaxes.
    options.auto_detect = auto_detect && options.enabled.empty();
    return options;
}

std::string format_options_error(const OptionsError& error) {
    if (const auto* placeholder_error = std::get_if<PlaceholderError>(&error)) {
        return format_placeholder_error(*placeholder_error);
    }
    std::string message(std::get<LimitNotPositive>(error).argument);
    message += " must be greater than zero";
    return message;
}

std::expected<PlaceholderOptions, OptionsError> extract_placeholder_options(const PlaceholderArguments& arguments) {
    std::vector<PlaceholderSyntax> ids;
    if (arguments.syntaxes) {
        ids.reserve(arguments.syntaxes->size());
        for (const std::string& name : *arguments.syntaxes) {
            auto syntax = parse_syntax_name(name);
            if (!syntax) return std::unexpected(OptionsError(std::move(syntax.error())));
            ids.push_back(*syntax);
        }
    }
    // A named empty list lets the conditional below yield a reference instead of copying the
    // caller's flags.
    static const std::vector<std::string> no_flags;
    PlaceholderOptions options = build_placeholder_options(
        ids, arguments.gettext_flags ? *arguments.gettext_flags : no_flags, arguments.auto_detect);
    const LimitArgument limits[] = {
        {"max_input_bytes", arguments.max_input_bytes, &PlaceholderOptions::max_input_bytes},
        {"max_occurrences", arguments.max_occurrences, &PlaceholderOptions::max_occurrences},
        {"max_placeholder_bytes", arguments.max_placeholder_bytes, &PlaceholderOptions::max_placeholder_bytes},
        {"max_nesting", arguments.max_nesting, &PlaceholderOptions::max_nesting},
    };
    for (const LimitArgument& limit : limits) {
        // An absent limit keeps the default already in options.
        if (!limit.value) continue;
        if (*limit.value == 0) return std::unexpected(OptionsError(LimitNotPositive{limit.name}));
        options.*limit.field = *limit.value;
    }
    return options;
}

}  // namespace zarno::placeholder
