/*
 * Maps x-po-* property names to extension keys, ranks status words, filters comments and reads
 * gettext properties out of XLIFF header elements. The header reader walks a subtree in document
 * order and keeps a note of the values it gave, so that an enclosing header, which ends later,
 * replays the note instead of walking the inner one again. It skips storing a value it stored
 * last, so one reader must be given the same extension map on every call.
 */
#include "interchange/gettext_keys.hpp"

#include <string>
#include <string_view>

namespace zarno::interchange {
namespace {

struct HeaderProperty {
    std::string_view prop_type;
    std::string_view key;
};

// Values is addressed by the position of a row here, so the number of rows must equal kCount.
constexpr HeaderProperty kHeaderProperties[] = {
    {"x-po-header-flags", "po_header_flags"},
    {"x-po-metadata-json", "po_metadata_json"},
    {"x-po-header-previous", "po_header_previous"},
    {"x-po-header-extracted-comments", "po_header_extracted_comments"},
    {"x-po-header-translator-comments", "po_header_translator_comments"},
};

struct PoProperty {
    std::string_view type;
    std::string_view key;
};

constexpr PoProperty kPoProperties[] = {
    {"x-po-msgid", "po_msgid"},
    {"x-po-flags", "flags"},
    {"x-po-msgctxt", "po_msgctxt"},
    {"x-po-previous", "po_previous"},
    {"x-po-references", "references"},
    {"x-po-entry-index", "po_entry_index"},
    {"x-po-msgid-plural", "po_msgid_plural"},
    {"x-po-plural-index", "gettext_index"},
};

// Ascending rank: the position plus one is the precedence, so translated gives 4, and a word
// inserted here shifts those after it.
constexpr std::string_view kPrecedence[] = {"new", "rejected", "draft", "translated", "reviewed", "approved"};

}  // namespace

std::optional<std::string_view> po_property_key(std::string_view type) noexcept {
    for (const PoProperty& property : kPoProperties) {
        if (property.type == type) return property.key;
    }
    return std::nullopt;
}

void set_po_extension(ExtensionWriter& extensions, std::string_view key, std::string value) {
    if (key == "po_previous") {
        if (const auto position = extensions.find(key)) {
            extensions.extend(*position, '\n', value);
            return;
        }
    }
    extensions.set(key, std::move(value));
}

int status_precedence(std::string_view word) noexcept {
    for (std::size_t i = 0; i < std::size(kPrecedence); ++i) {
        if (kPrecedence[i] == word) return static_cast<int>(i) + 1;
    }
    return 0;
}

bool keep_comment(const CommentTexts& kind_texts, const UnitComment& comment) {
    return kind_texts.empty() || !kind_texts.contains(std::string_view(comment.context)) ||
           comment.extensions.find(kCommentKindKey) != nullptr;
}

void header_property_key(const RetainedElement& element, ExtensionMap& header_extensions) {
    HeaderPropertyReader reader;
    reader.read(element, header_extensions, UINT32_MAX);
}

void HeaderPropertyReader::read(const RetainedElement& header, ExtensionMap& header_extensions,
                                std::uint32_t cut_floor) {
    // A note left from a dropped node could be taken for that of a later header at the same index,
    // so these go before the walk.
    notes_.erase(notes_.lower_bound(cut_floor), notes_.end());
    Values assigned;
    // The walk replays the notes of inner headers, so they are erased only after it.
    walk(header, true, header_extensions, assigned);
    // The header's note stands for those of the headers inside it.
    notes_.erase(notes_.upper_bound(header.index()), notes_.lower_bound(header.end()));
    notes_.insert_or_assign(header.index(), std::move(assigned));
}

void HeaderPropertyReader::apply(std::size_t property, const SharedText& value, ExtensionMap& extensions,
                                 Values& assigned) {
    // Recorded even when the store below is skipped, or this header's note would lack the value
    // when an outer header replays it.
    assigned[property] = value;
    if (current_[property] == value) return;
    current_[property] = value;
    extensions.insert_or_assign(std::string(kHeaderProperties[property].key), *value);
}

void HeaderPropertyReader::walk(const RetainedElement& element, bool top, ExtensionMap& extensions, Values& assigned) {
    if (element.is_text()) return;
    if (!top) {
        if (const auto note = notes_.find(element.index()); note != notes_.end()) {
            for (std::size_t i = 0; i < kCount; ++i) {
                if (note->second[i]) apply(i, note->second[i], extensions, assigned);
            }
            return;
        }
    }
    if (element.local_name() == "prop") {
        if (const auto type = element.attribute("prop-type")) {
            for (std::size_t i = 0; i < kCount; ++i) {
                if (kHeaderProperties[i].prop_type == *type) {
                    apply(i, std::make_shared<const std::string>(flatten_text(element)), extensions, assigned);
                    break;
                }
            }
        }
    }
    // Children of a prop are walked too, after it, so a prop nested in another replaces its value
    // when both name the same property.
    for (const RetainedElement child : element.children()) walk(child, false, extensions, assigned);
}

}  // namespace zarno::interchange
