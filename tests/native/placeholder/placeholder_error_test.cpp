/*
 * Pins the exact wording of placeholder errors. A table pairs errors built by the PlaceholderError
 * factories with the text format_placeholder_error must give, and the kinds met along the way are
 * collected so that the table can be checked for completeness. A second test covers how quoted
 * text is escaped and the overload that writes into an existing string. The messages are compared
 * character by character, so a change of wording must be made here too.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "placeholder/placeholder_error.hpp"

namespace zarno::placeholder {
namespace {

using E = PlaceholderError;

TEST(PlaceholderError, EveryMessageRendersExactly) {
    const struct {
        PlaceholderError error;
        std::string message;
    } cases[] = {
        {E::input_too_large(70, 64), "placeholder input is 70 bytes; limit is 64"},
        {E::reform_output_too_large(70, 64),
         "reformed placeholder output exceeds the 64-byte limit at 70 bytes"},
        {E::occurrence_limit_exceeded(2), "placeholder occurrence limit 2 exceeded"},
        {E::placeholder_too_long(18446744073709551615u, 65536),
         "placeholder at byte 18446744073709551615 exceeds the 65536-byte limit"},
        {E::nesting_too_deep(3, 1), "placeholder at byte 3 exceeds the nesting limit 1"},
        {E::namespace_exhausted(), "could not allocate a collision-free placeholder token namespace"},
        {E::duplicate_tag_map_key("k"), "duplicate tag-map key \"k\""},
        {E::duplicate_code_part_reference("r\"1"), "duplicate code-part reference \"r\\\"1\""},
        {E::code_part_without_tag_map_entry("x"), "code-part reference \"x\" has no tag-map entry"},
        {E::tag_map_entry_without_code_part("t"), "tag-map entry \"t\" has no code-part reference"},
        {E::text_parts_mismatch(), "text parts do not reproduce the associated plain text"},
        {E::existing_projection_metadata("g"),
         "tag-map entry \"g\" already contains Zarno placeholder projection metadata"},
        {E::invalid_projected_token("{ZARNO_P0}"), "invalid projected placeholder token \"{ZARNO_P0}\""},
        {E::unexpected_token_sequence(2, 5), "projected placeholder sequence expected 2, got 5"},
        {E::runtime_placeholder_without_original("zarno-ph-1"),
         "runtime placeholder \"zarno-ph-1\" has no exact original text"},
        {E::unknown_projected_token("{ZARNO_P9}"),
         "translated target contains unknown projected placeholder token \"{ZARNO_P9}\""},
        {E::repeated_projected_token("{ZARNO_P1}"),
         "translated target repeats projected placeholder token \"{ZARNO_P1}\""},
        {E::missing_projected_token("{ZARNO_P2}"),
         "translated target is missing projected placeholder token \"{ZARNO_P2}\""},
        {E::inline_token_order("{ZARNO_P3}"),
         "translated target places projected inline token \"{ZARNO_P3}\" in an invalid order"},
        {E::unknown_syntax("nope"), "unknown placeholder syntax \"nope\""},
        {E::incompatible_signature("v1|", "v1|brace:0:value:any"),
         "candidate placeholder signature \"v1|\" is incompatible with query signature "
         "\"v1|brace:0:value:any\""},
        {E::unmapped_target_placeholder("name", PlaceholderSyntax::python_brace),
         "target placeholder \"name\" (python-brace) does not map to the candidate source"},
        {E::incompatible_target_placeholder("@0", PlaceholderSyntax::c_printf),
         "target placeholder \"@0\" (c-printf) has an incompatible role or value type"},
    };
    // A set, because it is the number of distinct kinds that counts: two rows of the same kind
    // would add one entry.
    std::set<PlaceholderErrorKind> kinds;
    for (const auto& c : cases) {
        EXPECT_EQ(format_placeholder_error(c.error), c.message);
        kinds.insert(c.error.kind);
    }
    // Ties the table to the enumeration. When a kind is added and placeholder_error_kind_count
    // grows, this fails until a row for the new kind is added above.
    EXPECT_EQ(kinds.size(), placeholder_error_kind_count);
}

TEST(PlaceholderError, TextsAreQuotedWithEscapes) {
    EXPECT_EQ(format_placeholder_error(E::duplicate_tag_map_key("a\\b\n\xe2\x80\x8b\xc3\xa9")),
              "duplicate tag-map key \"a\\\\b\\n\\u{200b}\xc3\xa9\"");
    // Appending keeps what the sink held.
    std::string sink = "writer: ";
    // The two-argument overload writes after the current content, so a caller can put its own
    // prefix in front without building a second string.
    format_placeholder_error(E::occurrence_limit_exceeded(1), sink);
    EXPECT_EQ(sink, "writer: placeholder occurrence limit 1 exceeded");
}

}  // namespace
}  // namespace zarno::placeholder
