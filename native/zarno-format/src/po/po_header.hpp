#pragma once
// The header entry of a PO file (the first entry, with an empty msgid) and
// the values drawn from it: its "Key: Value" fields, the plural count, the
// fields as one JSON object, and the document header of a whole file.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/interchange_error.hpp"
#include "model/reader_header.hpp"
#include "model/unit_model.hpp"
#include "po/po_entry.hpp"

namespace zarno::po {

using HeaderField = std::pair<std::string, std::string>;

struct PoHeader {
    std::vector<HeaderField> header_fields;  // file order; a key may repeat
    PoTextList translator_comments;
    PoTextList extracted_comments;
    PoTextList flag_list;
    PoTextList previous_lines;

    bool operator==(const PoHeader&) const = default;
};

// One (key, value) per line that holds a ":": the key before the first
// colon, the value after it, both trimmed; lines without a colon are
// skipped. Lines are split as split_po_lines splits them.
struct HeaderFieldPieces {
    using value_type = std::pair<std::string_view, std::string_view>;
    PoLinePieces lines;
    std::optional<value_type> next();
};
inline PieceRange<HeaderFieldPieces> split_header_fields(std::string_view text) {
    return PieceRange(HeaderFieldPieces{PoLinePieces{text}});
}
std::vector<HeaderField> collect_header_fields(std::string_view text);

// The value of the first field whose key is exactly `key`.
const std::string* find_header_field(const std::vector<HeaderField>& fields, std::string_view key) noexcept;

// The number of the first "nplurals = N" piece of the first "Plural-Forms"
// field, or nothing.
std::optional<std::uint32_t> parse_nplurals(const std::vector<HeaderField>& fields) noexcept;

// One compact JSON object: each key once, in byte order, with the value of
// its first occurrence (the one gettext reads). A failure of the JSON writer is the message error
// "cannot encode PO metadata: {}".
io::InterchangeResult<std::string> encode_po_metadata_json(const std::vector<HeaderField>& fields);

// The pairs of one JSON object whose values are all strings, with nothing
// but white space around it: each key once, in byte order, with its last
// value. The text is untrusted, so it is read event by event and refused at
// the first value that is no string member of the root object; nothing
// nested is ever built. Anything else, the empty text included, is the
// message error "invalid PO metadata JSON: {}" with the fault's description.
io::InterchangeResult<std::vector<HeaderField>> decode_po_metadata_json(std::string_view text);
// The same rule; only the start of the message is the caller's ("invalid
// po_metadata_json extension: " for the document extension).
io::InterchangeResult<std::vector<HeaderField>> decode_po_metadata_json(std::string_view text,
                                                                        std::string_view message_start);

// Sets `key` to the items joined with LF; an empty list changes nothing.
void insert_joined_comments(ExtensionMap& extensions, std::string_view key, const PoTextList& items);

// The header of the document that whole-file reading builds. The extension
// pairs follow the map's iteration order, which differs between runs.
DocumentHeader po_document_header(const ReaderHeader& header);

}  // namespace zarno::po
