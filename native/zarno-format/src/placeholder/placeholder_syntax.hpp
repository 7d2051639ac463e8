#pragma once
// The closed placeholder vocabulary: the 45 syntaxes with their families, the
// roles and value types a placeholder can have, the parser of user-facing
// syntax names and the map from gettext format flags to syntaxes. All of it is
// constant data; the name functions return views of static tables.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

namespace zarno::placeholder {

struct PlaceholderError;

// One byte; the id indexes every per-syntax table.
enum class PlaceholderSyntax : std::uint8_t {
    c_printf = 0,
    objective_c_printf = 1,
    cxx_printf = 2,
    cxx_std_format = 3,
    python_percent = 4,
    python_brace = 5,
    java_message_format = 6,
    java_formatter = 7,
    icu_message_format_1 = 8,
    unicode_message_format_2 = 9,
    dotnet_composite = 10,
    javascript_printf = 11,
    ecmascript_template = 12,
    rust_format = 13,
    go_format = 14,
    ruby_format = 15,
    php_printf = 16,
    shell_printf = 17,
    awk_printf = 18,
    lua_printf = 19,
    object_pascal = 20,
    modula2_printf = 21,
    d_format = 22,
    ocaml_printf = 23,
    qt_arg = 24,
    qt_plural = 25,
    kde = 26,
    kde_kuit = 27,
    boost = 28,
    tcl_printf = 29,
    perl_printf = 30,
    perl_brace = 31,
    scheme = 32,
    lisp = 33,
    elisp = 34,
    librep = 35,
    smalltalk = 36,
    fluent = 37,
    mustache = 38,
    handlebars = 39,
    shell_parameter = 40,
    swift_interpolation = 41,
    gcc_internal = 42,
    gfc_internal = 43,
    ycp = 44,
};

inline constexpr std::size_t syntax_count = 45;

// Groups syntaxes by the shape of their placeholders; the ordinal numbers the
// keys of keyless placeholders and the signature slots.
enum class SyntaxFamily : std::uint8_t {
    printf = 0,
    brace = 1,
    message = 2,
    message2 = 3,
    qt = 4,
    object_pascal = 5,
    boost = 6,
    tilde = 7,
    fluent = 8,
    mustache = 9,
    ecmascript = 10,
    shell = 11,
    swift = 12,
    compiler = 13,
};

inline constexpr std::size_t family_count = 14;

enum class PlaceholderRole : std::uint8_t {
    value = 0,
    width = 1,
    precision = 2,
    selector = 3,
    markup = 4,
};

inline constexpr std::size_t role_count = 5;

enum class PlaceholderValueType : std::uint8_t {
    any = 0,
    string = 1,
    integer = 2,
    number = 3,
    float_ = 4,
    character = 5,
    date = 6,
    time = 7,
    pointer = 8,
    count = 9,
};

inline constexpr std::size_t value_type_count = 10;

// The canonical name, e.g. "c-printf"; also how a syntax is written in messages.
std::string_view syntax_name(PlaceholderSyntax syntax);
SyntaxFamily syntax_family(PlaceholderSyntax syntax);
std::string_view family_name(SyntaxFamily family);
constexpr std::uint8_t family_ordinal(SyntaxFamily family) { return static_cast<std::uint8_t>(family); }
std::string_view role_name(PlaceholderRole role);
std::string_view value_type_name(PlaceholderValueType value_type);

// A user-facing syntax name: trimmed of Unicode white space, ASCII
// lower-cased, '_' read as '-', then matched against the canonical and further
// names. A refused name gives UnknownSyntax carrying the text as given.
std::expected<PlaceholderSyntax, PlaceholderError> parse_syntax_name(std::string_view text);

// A gettext flag word, bare or with "-format", compared case-sensitively;
// nothing when the word names no syntax. The caller trims, lower-cases and
// strips the "no-", "possible-" and "pass-" prefixes.
std::optional<PlaceholderSyntax> syntax_for_gettext_flag(std::string_view text);

}  // namespace zarno::placeholder
