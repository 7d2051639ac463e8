/*
 * Decodes one key and value line into an ExtensionList, with the caller's `keys` set catching
 * repeats across calls.
 */
#include "parser/map_line.hpp"

#include <utility>

namespace zarno::parser {

ParseResult<void> decode_map_line(DocumentEntry entry, ExtensionList& list, SeenNames& keys) {
    // Copied first, because `entry` is moved away on the next line and later errors still need its
    // place.
    const SourceSpan span = entry.span;
    auto pair = expect_named_property(std::move(entry));
    if (!pair) return std::unexpected(std::move(pair.error()));
    if (!keys.insert(pair->key).second) {
        return std::unexpected(duplicate_key_error(span, "map key", pair->key));
    }
    auto value = expect_quoted_string(std::move(pair->value), span, "map value");
    if (!value) return std::unexpected(std::move(value.error()));
    list.append(std::move(pair->key), std::move(*value));
    return {};
}

}  // namespace zarno::parser
