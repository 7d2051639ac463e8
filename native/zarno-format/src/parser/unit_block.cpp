/*
 * Decodes a unit block and the target blocks nested in it into UnitData and TargetEntry. Both
 * public block decoders run the same loop: take an item, find its name in a field table, and
 * dispatch on the field to a helper that fills one member. Scalar lines are consumed from the
 * entry itself, while block items go on reading from the shared LineReader until their own closing
 * brace. Depths are fixed, with unit items at 1, target items at 2, and sub-blocks one deeper than
 * the item that opens them. The first error stops everything, and the partly filled result is
 * dropped.
 */
#include "parser/unit_block.hpp"

#include <utility>

#include "parser/block_fields.hpp"
#include "parser/comment_block.hpp"
#include "parser/context_block.hpp"
#include "parser/map_line.hpp"
#include "parser/meta_block.hpp"
#include "parser/plural_block.hpp"
#include "parser/tag_blocks.hpp"

namespace zarno::parser {
namespace {

enum class UnitField : std::uint8_t {
    source, target, plural, tags, meta, status, comment, previous_context, next_context, extension,
};

// A new unit field needs an enumerator, a row here with a larger count, and a case in
// decode_unit_item.
constexpr std::array<std::pair<std::string_view, UnitField>, 10> kUnitFields = {{
    {"source", UnitField::source},
    {"target", UnitField::target},
    {"plural", UnitField::plural},
    {"tags", UnitField::tags},
    {"meta", UnitField::meta},
    {"status", UnitField::status},
    {"comment", UnitField::comment},
    {"previous_context", UnitField::previous_context},
    {"next_context", UnitField::next_context},
    {"extension", UnitField::extension},
}};

// Targets have their own field set: `text` stands where a unit has `source` and `target`, and the
// context blocks are missing, so `previous_context` inside a target is an unknown field.
enum class TargetField : std::uint8_t { text, status, tags, plural, meta, comment, extension };

constexpr std::array<std::pair<std::string_view, TargetField>, 7> kTargetFields = {{
    {"text", TargetField::text},
    {"status", TargetField::status},
    {"tags", TargetField::tags},
    {"plural", TargetField::plural},
    {"meta", TargetField::meta},
    {"comment", TargetField::comment},
    {"extension", TargetField::extension},
}};

// A sub-block that may stand once: the duplicate rule, then the plain block
// form, then its decoder one level deeper, whose result replaces `field`.
template <class Value, class Decode>
ParseResult<void> decode_single_block(LineReader& reader, std::uint64_t depth, const DocumentEntry& entry,
                                      SeenNames& seen, Value& field, Decode decode) {
    // The duplicate test comes first, so a repeated name is reported as a duplicate even when its
    // line is not a plain block. It also runs before the body is read, which keeps the first
    // block's value from being replaced.
    if (auto fresh = check_duplicate_field(seen, entry); !fresh) return fresh;
    if (auto block = expect_block(entry); !block) return block;
    // The item stands at `depth`, its contents one deeper: `tags` in a unit is decoded at 2,
    // `tags` in a target at 3.
    auto decoded = decode(reader, depth + 1);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    // Assigned after the whole block has decoded, so a failure inside it leaves `field` as it was.
    field = std::move(*decoded);
    return {};
}

// Takes no SeenNames because comments may repeat; they are appended in document order.
ParseResult<void> decode_comment_item(LineReader& reader, std::uint64_t depth, const DocumentEntry& entry,
                                      std::vector<UnitComment>& comments) {
    if (auto block = expect_block(entry); !block) return block;
    auto comment = decode_comment_block(reader, depth + 1);
    if (!comment) return std::unexpected(std::move(comment.error()));
    comments.push_back(std::move(*comment));
    return {};
}

// Shared by units and targets. Without a `status` line it is not called, and the member keeps the
// value it was constructed with.
ParseResult<void> decode_status_field(DocumentEntry entry, SeenNames& seen, UnitStatus& status) {
    if (auto fresh = check_duplicate_field(seen, entry); !fresh) return fresh;
    // Saved before the entry is moved, since decode_status_value needs the position for its
    // errors.
    const SourceSpan span = entry.span;
    auto value = expect_property(std::move(entry));
    if (!value) return std::unexpected(std::move(value.error()));
    auto decoded = decode_status_value(std::move(*value), span);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    status = *decoded;
    return {};
}

// `target = "..."` is the unit's own target; `target "<locale>" {` one
// entry. The line's kind decides which, so it is looked at before the
// duplicate rule, which applies to the property only.
ParseResult<void> decode_target_item(LineReader& reader, DocumentEntry entry, SeenNames& seen,
                                     SeenNames& locales, UnitData& unit) {
    // The property form goes through `seen` and the block form through `locales`, so `target =
    // "Hallo"` and `target "de" {` may stand in the same unit, in either order.
    if (entry.kind == EntryKind::property) return decode_optional_string_field(std::move(entry), seen, unit.target);
    const SourceSpan span = entry.span;
    auto locale = expect_named_block(std::move(entry));
    if (!locale) return std::unexpected(std::move(locale.error()));
    // The set takes a copy of the locale, so the string is still whole for the error and for the
    // move into decode_target_block. A second `target "de" {` fails at its header, before its body
    // is read.
    if (!locales.insert(*locale).second) return std::unexpected(duplicate_key_error(span, "target locale", *locale));
    // No depth is passed: a target block stands among the unit's items at depth 1, and
    // decode_target_block reads its own at 2.
    auto target = decode_target_block(reader, std::move(*locale));
    if (!target) return std::unexpected(std::move(target.error()));
    // Appended once complete, so `targets` keeps the order of the document.
    unit.targets.push_back(std::move(*target));
    return {};
}

ParseResult<void> decode_unit_item(LineReader& reader, UnitField field, DocumentEntry entry, SeenNames& seen,
                                   SeenNames& locales, SeenNames& extension_keys, UnitData& unit) {
    // The depth of the unit's own items, which must agree with the 1 that decode_unit_block gives
    // to expect_block_end.
    constexpr std::uint64_t kDepth = 1;
    switch (field) {
        case UnitField::source: return decode_string_field(std::move(entry), seen, unit.source);
        case UnitField::target: return decode_target_item(reader, std::move(entry), seen, locales, unit);
        case UnitField::plural:
            // The entry is lent rather than moved here, because a block's header is only checked
            // and the content comes from `reader`.
            return decode_single_block(reader, kDepth, entry, seen, unit.plural, decode_plural_block);
        case UnitField::tags:
            return decode_single_block(reader, kDepth, entry, seen, unit.tags, decode_unit_tags_block);
        case UnitField::meta: return decode_single_block(reader, kDepth, entry, seen, unit.meta, decode_meta_block);
        case UnitField::status: return decode_status_field(std::move(entry), seen, unit.status);
        case UnitField::comment: return decode_comment_item(reader, kDepth, entry, unit.comments);
        case UnitField::previous_context:
            return decode_single_block(reader, kDepth, entry, seen, unit.previous_context, decode_context_block);
        case UnitField::next_context:
            return decode_single_block(reader, kDepth, entry, seen, unit.next_context, decode_context_block);
        // Extension lines may repeat with different keys, so `extension_keys` takes the place of
        // `seen`.
        case UnitField::extension: return decode_map_line(std::move(entry), unit.extensions, extension_keys);
    }
    return {};
}

// Handles one item inside a target block. It shares its name with the function that handles a
// unit's `target` line; the TargetField parameter selects this one.
ParseResult<void> decode_target_item(LineReader& reader, TargetField field, DocumentEntry entry,
                                     SeenNames& seen, SeenNames& extension_keys, TargetEntry& target) {
    // Must agree with the 2 that decode_target_block gives to expect_block_end; blocks opened from
    // here are read at depth 3.
    constexpr std::uint64_t kDepth = 2;
    switch (field) {
        case TargetField::text: return decode_optional_string_field(std::move(entry), seen, target.text);
        case TargetField::status: return decode_status_field(std::move(entry), seen, target.status);
        case TargetField::tags:
            return decode_single_block(reader, kDepth, entry, seen, target.tags, decode_target_tags_block);
        case TargetField::plural:
            return decode_single_block(reader, kDepth, entry, seen, target.plural, decode_plural_block);
        case TargetField::meta:
            return decode_single_block(reader, kDepth, entry, seen, target.meta, decode_meta_block);
        case TargetField::comment: return decode_comment_item(reader, kDepth, entry, target.comments);
        case TargetField::extension: return decode_map_line(std::move(entry), target.extensions, extension_keys);
    }
    return {};
}

}  // namespace

// Separates two failures: a value that is not an identifier gets the error of
// expect_enum_identifier, and an identifier that names no status gets an invalid value error. Both
// are given `span`, which the caller has to save from the entry.
ParseResult<UnitStatus> decode_status_value(PropertyValue value, const SourceSpan& span) {
    auto name = expect_enum_identifier(std::move(value), span, "status");
    if (!name) return std::unexpected(std::move(name.error()));
    const auto status = parse_unit_status(*name);
    if (!status) return std::unexpected(invalid_value_error(span, "status", *name));
    return *status;
}

// The three sets cover this one unit, so another unit may reuse its locales and extension keys.
// Fields may come in any order.
ParseResult<UnitData> decode_unit_block(LineReader& reader) {
    UnitData unit;
    SeenNames seen;
    SeenNames locales;
    SeenNames extension_keys;
    for (;;) {
        auto item = expect_block_end(reader, 1, "unit");
        if (!item) return std::unexpected(std::move(item.error()));
        if (item->at_end()) {
            // Asks whether a `source` line was met, not whether `unit.source` is empty, so an
            // empty source text is not mistaken for a missing line. The error points at the
            // closing brace, as there is no line to point at.
            if (!seen.contains("source")) {
                return std::unexpected(missing_field_error(item->closing_brace, "unit", "source"));
            }
            return unit;
        }
        DocumentEntry& entry = *item->entry;
        const auto field = find_field(kUnitFields, entry.name);
        if (!field) return std::unexpected(unknown_field_error(entry, "unit"));
        auto done = decode_unit_item(reader, *field, std::move(entry), seen, locales, extension_keys, unit);
        if (!done) return std::unexpected(std::move(done.error()));
    }
}

// The locale comes from the header line, which the caller has already consumed. The sets start
// empty for each target, so its `status` or `comment` never clashes with those of the unit.
ParseResult<TargetEntry> decode_target_block(LineReader& reader, std::string locale) {
    TargetEntry target;
    target.locale = std::move(locale);
    SeenNames seen;
    SeenNames extension_keys;
    for (;;) {
        auto item = expect_block_end(reader, 2, "target");
        if (!item) return std::unexpected(std::move(item.error()));
        // Nothing is required in a target: a block closed at once yields an entry with just its
        // locale set.
        if (item->at_end()) return target;
        DocumentEntry& entry = *item->entry;
        const auto field = find_field(kTargetFields, entry.name);
        if (!field) return std::unexpected(unknown_field_error(entry, "target"));
        auto done = decode_target_item(reader, *field, std::move(entry), seen, extension_keys, target);
        if (!done) return std::unexpected(std::move(done.error()));
    }
}

}  // namespace zarno::parser
