/*
 * Turns document extensions into the header of a PO output, and folds a unit that carries such a
 * header back into those extensions. The two directions meet in the extension map:
 * header_unit_to_extensions writes the metadata and comment keys that po_header_from_extensions
 * reads, so a header unit counts only if it is folded in before the header is built. Metadata
 * travels as one JSON object, while comments, flags and previous lines travel as LF-joined text
 * that is split again on reading. The standard fields are set on top of the decoded pairs.
 */
#include "po/po_export_header.hpp"

#include <utility>

#include "interchange/gettext_keys.hpp"
#include "model/locale_tag.hpp"
#include "po/po_units_to_entries.hpp"

namespace zarno::po {
namespace {

// Document extension keys of the header, each with the key it may travel
// under in an interchange file's properties.
struct HeaderKey {
    // Looked up for reading and, when a header unit is folded in, the only one of the two names
    // written.
    std::string_view key;
    std::string_view alternate;
};

constexpr HeaderKey kMetadata = {"po_metadata_json", "property.x_po_metadata_json"};
constexpr HeaderKey kTranslatorComments = {"po_header_translator_comments",
                                           "property.x_po_header_translator_comments"};
constexpr HeaderKey kExtractedComments = {"po_header_extracted_comments", "property.x_po_header_extracted_comments"};
constexpr HeaderKey kFlags = {"po_header_flags", "property.x_po_header_flags"};
constexpr HeaderKey kPrevious = {"po_header_previous", "property.x_po_header_previous"};

std::vector<std::string> header_lines(const ExtensionMap& extensions, HeaderKey key) {
    return extension_value_lines(extensions, key.key, key.alternate);
}

}  // namespace

void upsert_pair(std::vector<HeaderField>& pairs, std::string_view key, std::string_view value) {
    for (HeaderField& pair : pairs) {
        if (pair.first == key) {
            // Later pairs with the same key keep their old value; find_header_field also stops at
            // the first match, so it sees the new one.
            pair.second = value;
            return;
        }
    }
    pairs.emplace_back(key, value);
}

void HeaderPairIndex::upsert(std::vector<HeaderField>& pairs, std::string_view key, std::string_view value) {
    // try_emplace ignores a key already in the table, so a repeated key stays at its first
    // position: for keys A, B, A the table holds A at 0 and B at 1. Positions are plain indexes,
    // so one index must serve one vector whose pairs are never removed or reordered.
    for (; indexed_ < pairs.size(); ++indexed_) positions_.try_emplace(pairs[indexed_].first, indexed_);
    if (const auto found = positions_.find(key); found != positions_.end()) {
        pairs[found->second].second = value;
        return;
    }
    pairs.emplace_back(key, value);
    // The loop above left indexed_ at the old size, which is the position of the pair just
    // appended; the increment then counts it as indexed.
    positions_.try_emplace(std::string(key), indexed_++);
}

void set_standard_po_headers(std::vector<HeaderField>& header_fields, const std::optional<std::string>& target_locale) {
    upsert_pair(header_fields, "Content-Type", "text/plain; charset=UTF-8");
    upsert_pair(header_fields, "Content-Transfer-Encoding", "8bit");
    if (!target_locale) return;
    // A catalogue's own spelling of its language ("zh_TW") stays when it
    // names the locale written.
    for (const HeaderField& pair : header_fields) {
        if (pair.first == "Language") {
            if (locale_tags_equal(pair.second, *target_locale)) return;
            // Only the first Language field is compared, since that is the one upsert_pair
            // changes.
            break;
        }
    }
    upsert_pair(header_fields, "Language", *target_locale);
}

std::vector<std::string> extension_value_lines(const ExtensionMap& extensions, std::string_view key,
                                               std::string_view alternate_key) {
    std::vector<std::string> lines;
    const std::string* value = find_extension_with_alias(extensions, key, alternate_key);
    if (value == nullptr) return lines;
    std::string_view rest = *value;
    for (;;) {
        const std::size_t lf = rest.find('\n');
        // Without another LF, lf is npos and substr takes all that is left, so the last piece is
        // added before the return. "a\n" gives "a", then the empty rest as a second line.
        lines.emplace_back(rest.substr(0, lf));
        if (lf == std::string_view::npos) return lines;
        rest.remove_prefix(lf + 1);
    }
}

io::InterchangeResult<PoHeader> po_header_from_extensions(const ExtensionMap& extensions,
                                                          const std::optional<std::string>& target_locale) {
    PoHeader header;
    if (const std::string* metadata = find_extension_with_alias(extensions, kMetadata.key, kMetadata.alternate)) {
        auto fields = decode_po_metadata_json(*metadata, "invalid po_metadata_json extension: ");
        if (!fields) return std::unexpected(std::move(fields.error()));
        header.header_fields = std::move(*fields);
    }
    // Runs after decoding so that it overrides what the metadata says, and also without metadata,
    // when the list starts empty. Decoded pairs arrive in byte order of their keys; standard
    // fields not among them go at the end.
    set_standard_po_headers(header.header_fields, target_locale);
    header.translator_comments = header_lines(extensions, kTranslatorComments);
    header.extracted_comments = header_lines(extensions, kExtractedComments);
    header.flag_list = header_lines(extensions, kFlags);
    header.previous_lines = header_lines(extensions, kPrevious);
    return header;
}

bool is_po_header_unit(const ExtensionList& extensions) {
    for (const auto& [key, value] : extensions) {
        // An xliff_restype with another value does not end the search.
        if (key == "xliff_restype" && interchange::is_gettext_domain_header(value)) return true;
    }
    return false;
}

io::InterchangeResult<void> header_unit_to_extensions(ExtensionMap& extensions, const UnitData& unit) {
    // A target that is present but empty still wins over the source; it yields no fields, so the
    // metadata already stored stays.
    const std::string& text = unit.target ? *unit.target : unit.source;
    const std::vector<HeaderField> fields = collect_header_fields(text);
    if (!fields.empty()) {
        // The encoder keeps each key once, its last value, keys in byte order.
        auto encoded = encode_po_metadata_json(fields);
        if (!encoded) return std::unexpected(std::move(encoded.error()));
        // Replaces the whole stored object: pairs that only the earlier metadata had are dropped,
        // not merged.
        extensions.insert_or_assign(std::string(kMetadata.key), std::move(*encoded));
    }
    for (const UnitComment& comment : unit.comments) {
        const std::string_view key = is_po_translator_comment(comment) ? kTranslatorComments.key : kExtractedComments.key;
        if (auto found = extensions.find(key); found != extensions.end()) {
            // LF is the separator extension_value_lines splits at: "a" followed by a comment "b"
            // is stored as "a\nb" and read back as two lines. A comment that itself holds an LF
            // also comes back as several lines.
            found->second += '\n';
            found->second += comment.context;
        } else {
            extensions.emplace(std::string(key), comment.context);
        }
    }
    return {};
}

}  // namespace zarno::po
