#pragma once
// Shared builders for the placeholder tests: options from syntax names, and a
// one-line description of an occurrence so that tables of cases stay short.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "placeholder/find_placeholders.hpp"
#include "placeholder/placeholder_options.hpp"

namespace zarno::placeholder::testing {

// Options with the named syntaxes enabled (in order) and auto-detection off.
inline PlaceholderOptions options_for(std::initializer_list<std::string_view> names) {
    std::vector<PlaceholderSyntax> ids;
    for (std::string_view name : names) {
        auto syntax = parse_syntax_name(name);
        EXPECT_TRUE(syntax.has_value()) << name;
        if (syntax) ids.push_back(*syntax);
    }
    return build_placeholder_options(ids, {}, false);
}

inline PlaceholderOptions auto_options() { return build_placeholder_options({}, {}, true); }

// "<syntax> <text>@<start> key=<key>[@<key_start>] <role> <value type>"
inline std::string describe(const PlaceholderOccurrence& o) {
    std::string out(syntax_name(o.syntax));
    out += ' ';
    out += o.text;
    out += '@' + std::to_string(o.start);
    out += " key=" + o.key;
    if (o.key_start) out += '@' + std::to_string(*o.key_start);
    out += ' ';
    out += role_name(o.role);
    out += ' ';
    out += value_type_name(o.value_type);
    return out;
}

// The invariants every result list keeps, whatever the syntax.
inline void expect_well_formed(std::string_view text, const std::vector<PlaceholderOccurrence>& found,
                               const PlaceholderOptions& options) {
    std::uint64_t previous_end = 0;
    EXPECT_LE(found.size(), options.max_occurrences);
    for (const PlaceholderOccurrence& o : found) {
        EXPECT_LT(o.start, o.end);
        EXPECT_LE(o.end, text.size());
        EXPECT_LE(o.end - o.start, options.max_placeholder_bytes);
        EXPECT_GE(o.start, previous_end);
        EXPECT_EQ(o.text, text.substr(o.start, o.end - o.start));
        EXPECT_FALSE(o.key.empty());
        EXPECT_EQ(o.key_start.has_value(), o.key_end.has_value());
        if (o.key_start) {
            EXPECT_LE(o.start, *o.key_start);
            EXPECT_LE(*o.key_end, o.end);
            EXPECT_EQ(o.key, text.substr(*o.key_start, *o.key_end - *o.key_start));
        } else {
            EXPECT_EQ(o.key[0], '@');
        }
        previous_end = o.end;
    }
}

// The descriptions of the placeholders found, or "error: <message>".
inline std::vector<std::string> detect(std::string_view text, const PlaceholderOptions& options) {
    auto found = find_placeholders(text, options);
    if (!found) return {"error: " + format_placeholder_error(found.error())};
    expect_well_formed(text, *found, options);
    std::vector<std::string> out;
    for (const PlaceholderOccurrence& o : *found) out.push_back(describe(o));
    return out;
}

// A small deterministic generator for the random-text tests.
struct Lcg {
    std::uint64_t state;
    std::uint32_t next() {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return static_cast<std::uint32_t>(state >> 33);
    }
};

inline std::string random_text(Lcg& random, const std::vector<std::string_view>& alphabet, std::size_t pieces) {
    std::string text;
    for (std::size_t i = 0; i < pieces; ++i) text += alphabet[random.next() % alphabet.size()];
    return text;
}

}  // namespace zarno::placeholder::testing
