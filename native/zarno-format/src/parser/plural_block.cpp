/*
 * Decodes a plural block with the same loop as the other field blocks: take an item, find its
 * field, dispatch, stop at the brace. Two sets of names live as long as the block, one for fields
 * and one for extension keys. Unlike a part list, it has a required field, which is checked at the
 * end.
 */
#include "parser/plural_block.hpp"

#include <utility>

#include "parser/block_fields.hpp"
#include "parser/map_line.hpp"

namespace zarno::parser {
namespace {

enum class PluralField : std::uint8_t { variant, count, category, extension };

constexpr std::array<std::pair<std::string_view, PluralField>, 4> kPluralFields = {{
    {"variant", PluralField::variant},
    {"count", PluralField::count},
    {"category", PluralField::category},
    {"extension", PluralField::extension},
}};

// The duplicate check comes first, so a second `category` is reported as a repeat even when its
// value is also wrong. The span is copied before `entry` is moved, and `plural` changes only after
// the name has been recognised.
ParseResult<void> decode_category(DocumentEntry entry, SeenNames& seen, UnitPlural& plural) {
    if (auto fresh = check_duplicate_field(seen, entry); !fresh) return fresh;
    const SourceSpan span = entry.span;
    auto value = expect_property(std::move(entry));
    if (!value) return std::unexpected(std::move(value.error()));
    auto name = expect_enum_identifier(std::move(*value), span, "category");
    if (!name) return std::unexpected(std::move(name.error()));
    const auto category = parse_plural_category(*name);
    if (!category) return std::unexpected(invalid_value_error(span, "category", *name));
    plural.category = *category;
    return {};
}

ParseResult<void> decode_plural_item(PluralField field, DocumentEntry entry, UnitPlural& plural,
                                     SeenNames& seen, SeenNames& extension_keys) {
    switch (field) {
        case PluralField::variant: return decode_string_field(std::move(entry), seen, plural.variant);
        case PluralField::count: return decode_optional_integer_field(std::move(entry), seen, plural.count);
        case PluralField::category: return decode_category(std::move(entry), seen, plural);
        case PluralField::extension: return decode_map_line(std::move(entry), plural.extensions, extension_keys);
    }
    // Not reached for the four enumerators, which all return above.
    return {};
}

}  // namespace

ParseResult<UnitPlural> decode_plural_block(LineReader& reader, std::uint64_t depth) {
    UnitPlural plural;
    SeenNames seen;
    SeenNames extension_keys;
    for (;;) {
        auto item = expect_block_end(reader, depth, "plural");
        if (!item) return std::unexpected(std::move(item.error()));
        if (item->at_end()) {
            // Fields may come in any order, so absence is known only at the brace, where the error
            // is placed. The test relies on `decode_string_field` recording the name in `seen`.
            if (!seen.contains("variant")) {
                return std::unexpected(missing_field_error(item->closing_brace, "plural", "variant"));
            }
            return plural;
        }
        DocumentEntry& entry = *item->entry;
        const auto field = find_field(kPluralFields, entry.name);
        if (!field) return std::unexpected(unknown_field_error(entry, "plural"));
        auto done = decode_plural_item(*field, std::move(entry), plural, seen, extension_keys);
        if (!done) return std::unexpected(std::move(done.error()));
    }
}

}  // namespace zarno::parser
