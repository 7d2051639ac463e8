/*
 * Collects the text and code lines of a part list into a vector, in document order, until the
 * closing brace. Repeated names are normal here, so no set of seen names is kept.
 */
#include "parser/parts_block.hpp"

#include <utility>

#include "parser/entry_accessors.hpp"

namespace zarno::parser {

ParseResult<std::vector<SegmentPart>> decode_parts_block(LineReader& reader, std::uint64_t depth) {
    std::vector<SegmentPart> parts;
    for (;;) {
        auto item = expect_block_end(reader, depth, "parts");
        if (!item) return std::unexpected(std::move(item.error()));
        if (item->at_end()) return parts;
        DocumentEntry& entry = *item->entry;
        // The line's form and its value's form are checked before its key.
        const SourceSpan span = entry.span;
        // Name and span are copied because `expect_property` takes the entry over, while the
        // choice of part and the errors below still need both.
        const std::string name = entry.name;
        auto value = expect_property(std::move(entry));
        if (!value) return std::unexpected(std::move(value.error()));
        auto text = expect_quoted_string(std::move(*value), span, name);
        if (!text) return std::unexpected(std::move(text.error()));
        if (name == "text") {
            parts.push_back(SegmentPart::text(std::move(*text)));
        } else if (name == "code") {
            parts.push_back(SegmentPart::code(std::move(*text)));
        } else {
            DocumentEntry named;
            named.name = name;
            named.span = span;
            return std::unexpected(unknown_field_error(named, "parts"));
        }
    }
}

}  // namespace zarno::parser
