/*
 * Holds the constant tables behind the placeholder vocabulary and the lookups over them. Enum
 * values index straight into the tables, so turning an id into its name or family is one array
 * read. The opposite direction, from text to a syntax, walks the rows in id order and returns the
 * index of the first match as the enum value. Row order is therefore part of the data: it has to
 * follow the numbering of the enums in the header.
 */
#include "placeholder/placeholder_syntax.hpp"

#include <array>
#include <string>

#include "placeholder/character_classes.hpp"
#include "placeholder/placeholder_error.hpp"

namespace zarno::placeholder {
namespace {

using F = SyntaxFamily;

// One row per syntax, in id order. Further names are the extra spellings that
// parse_syntax_name accepts; flags are the gettext words (bare form) that
// syntax_for_gettext_flag maps to the syntax. The two columns differ on
// purpose: bare language words are flags only.
struct SyntaxRow {
    std::string_view name;
    SyntaxFamily family;
    // Entries are compared with normalized text, so they must be written in lower case with '-'
    // and never '_'; otherwise they can't match. Cells a row leaves out are empty views.
    std::array<std::string_view, 4> further;
    std::array<std::string_view, 2> flags;
};

// The position of a row is its id, and nothing in a row repeats that id. A row inserted or moved
// without renumbering PlaceholderSyntax shifts the name and family of the syntaxes after it. Too
// many rows fail to compile, but a missing one leaves an empty row at the end.
constexpr std::array<SyntaxRow, syntax_count> syntax_table{{
    {"c-printf", F::printf, {"c", "printf", "c-format"}, {"c"}},
    {"objective-c-printf", F::printf, {"objc", "objc-format", "objective-c"}, {"objc"}},
    {"cxx-printf", F::printf, {}, {}},
    {"cxx-std-format", F::brace, {"c++-brace", "c++-format", "cxx-format", "std-format"}, {"c++"}},
    {"python-percent", F::printf, {"python-format"}, {"python"}},
    {"python-brace", F::brace, {"python-brace-format"}, {"python-brace"}},
    {"java-message-format", F::message, {"java-format"}, {"java"}},
    {"java-formatter", F::printf, {"java-printf-format"}, {"java-printf"}},
    {"icu-message-format-1", F::message, {"icu", "icu-message-format"}, {}},
    {"unicode-message-format-2", F::message2, {"mf2", "message-format-2"}, {}},
    {"dotnet-composite", F::brace, {"dotnet", "csharp-format"}, {"csharp"}},
    {"javascript-printf", F::printf, {"javascript-format"}, {"javascript"}},
    {"ecmascript-template", F::ecmascript, {"javascript-template"}, {}},
    {"rust-format", F::brace, {}, {"rust"}},
    {"go-format", F::printf, {}, {"go"}},
    {"ruby-format", F::printf, {}, {"ruby"}},
    {"php-printf", F::printf, {"php-format"}, {"php"}},
    {"shell-printf", F::printf, {"sh-printf-format"}, {"sh-printf"}},
    {"awk-printf", F::printf, {"awk-format"}, {"awk"}},
    {"lua-printf", F::printf, {"lua-format"}, {"lua"}},
    {"object-pascal", F::object_pascal, {"object-pascal-format"}, {"object-pascal"}},
    {"modula2-printf", F::printf, {"modula2-format", "modula-2-format"}, {"modula2", "modula-2"}},
    {"d-format", F::printf, {}, {"d"}},
    {"ocaml-printf", F::printf, {"ocaml-format"}, {"ocaml"}},
    {"qt-arg", F::qt, {"qt-format"}, {"qt"}},
    {"qt-plural", F::qt, {"qt-plural-format"}, {"qt-plural"}},
    {"kde", F::qt, {"kde-format"}, {"kde"}},
    {"kde-kuit", F::qt, {"kuit", "kde-kuit-format"}, {"kuit", "kde-kuit"}},
    {"boost", F::boost, {"boost-format"}, {"boost"}},
    {"tcl-printf", F::printf, {"tcl-format"}, {"tcl"}},
    {"perl-printf", F::printf, {"perl-format"}, {"perl"}},
    {"perl-brace", F::brace, {"perl-brace-format"}, {"perl-brace"}},
    {"scheme", F::tilde, {"scheme-format"}, {"scheme"}},
    {"lisp", F::tilde, {"lisp-format"}, {"lisp"}},
    {"elisp", F::printf, {"elisp-format"}, {"elisp"}},
    {"librep", F::tilde, {"librep-format"}, {"librep"}},
    {"smalltalk", F::qt, {"smalltalk-format"}, {"smalltalk"}},
    {"fluent", F::fluent, {}, {}},
    {"mustache", F::mustache, {}, {}},
    {"handlebars", F::mustache, {}, {}},
    {"shell-parameter", F::shell, {"shell", "sh-format"}, {"sh"}},
    {"swift-interpolation", F::swift, {"swift"}, {}},
    {"gcc-internal", F::compiler, {"gcc-internal-format"}, {"gcc-internal"}},
    {"gfc-internal", F::compiler, {"gfc-internal-format"}, {"gfc-internal"}},
    {"ycp", F::qt, {"ycp-format"}, {"ycp"}},
}};

// Indexed by the ordinal of SyntaxFamily, so the order must match that enum: "qt" stands fifth
// because qt is 4.
constexpr std::array<std::string_view, family_count> family_names{
    "printf", "brace",  "message", "message2", "qt",    "object-pascal", "boost",
    "tilde",  "fluent", "mustache", "ecmascript", "shell", "swift",      "compiler",
};

constexpr std::array<std::string_view, role_count> role_names{"value", "width", "precision", "selector",
                                                     "markup"};

constexpr std::array<std::string_view, value_type_count> value_type_names{
    "any", "string", "integer", "number", "float", "character", "date", "time", "pointer", "count",
};

constexpr std::string_view format_suffix = "-format";

}  // namespace

std::string_view syntax_name(PlaceholderSyntax syntax) {
    // The index is not range-checked, so the value must be a declared enumerator, not an arbitrary
    // byte cast to the enum.
    return syntax_table[static_cast<std::size_t>(syntax)].name;
}

SyntaxFamily syntax_family(PlaceholderSyntax syntax) {
    return syntax_table[static_cast<std::size_t>(syntax)].family;
}

std::string_view family_name(SyntaxFamily family) {
    return family_names[static_cast<std::size_t>(family)];
}

std::string_view role_name(PlaceholderRole role) { return role_names[static_cast<std::size_t>(role)]; }

std::string_view value_type_name(PlaceholderValueType value_type) {
    return value_type_names[static_cast<std::size_t>(value_type)];
}

// For example, " C_Format " is trimmed, becomes "c-format" and matches a further name of row 0,
// giving c_printf. The bare word "python" is refused, since it appears only among the flags.
std::expected<PlaceholderSyntax, PlaceholderError> parse_syntax_name(std::string_view text) {
    const auto [from, to] = trim_range(text, 0, text.size());
    // Text that is empty or all white space is refused here, so the name compared below has at
    // least one byte.
    if (from == to) return std::unexpected(PlaceholderError::unknown_syntax(std::string(text)));
    std::string normalized(text.substr(from, to - from));
    // Only ASCII letters are folded; bytes of other characters stay as they are and match no
    // entry, as the table is pure ASCII.
    for (char& c : normalized) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        else if (c == '_') c = '-';
    }
    for (std::size_t id = 0; id < syntax_count; ++id) {
        const SyntaxRow& row = syntax_table[id];
        if (row.name == normalized) return static_cast<PlaceholderSyntax>(id);
        for (std::string_view further : row.further) {
            if (!further.empty() && further == normalized) return static_cast<PlaceholderSyntax>(id);
        }
    }
    // The error carries the untrimmed, unfolded input, so a message can show what the user typed.
    return std::unexpected(PlaceholderError::unknown_syntax(std::string(text)));
}

std::optional<PlaceholderSyntax> syntax_for_gettext_flag(std::string_view text) {
    // Removes one suffix at most: "python-brace-format" becomes "python-brace" and gives
    // python_brace, while "c-format-format" becomes "c-format", which is no flag. The view is a
    // by-value parameter, so the caller's copy keeps its length.
    if (text.ends_with(format_suffix)) text.remove_suffix(format_suffix.size());
    // Reached with nothing left for an empty word or for "-format" alone.
    if (text.empty()) return std::nullopt;
    for (std::size_t id = 0; id < syntax_count; ++id) {
        for (std::string_view flag : syntax_table[id].flags) {
            // Unused flag cells are empty and are skipped. The comparison is exact, so "C" finds
            // nothing while "c" gives c_printf.
            if (!flag.empty() && flag == text) return static_cast<PlaceholderSyntax>(id);
        }
    }
    return std::nullopt;
}

}  // namespace zarno::placeholder
