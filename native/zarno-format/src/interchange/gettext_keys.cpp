#include "interchange/gettext_keys.hpp"

#include <string>
#include <string_view>

namespace zarno::interchange {
namespace {

struct HeaderProperty {
    std::string_view prop_type;
    std::string_view key;
};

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
    if (element.is_text()) return;
    if (element.local_name() == "prop") {
        if (const auto type = element.attribute("prop-type")) {
            for (const HeaderProperty& property : kHeaderProperties) {
                if (property.prop_type == *type) {
                    header_extensions.insert_or_assign(std::string(property.key), flatten_text(element));
                    break;
                }
            }
        }
    }
    for (const RetainedElement child : element.children()) header_property_key(child, header_extensions);
}

}  // namespace zarno::interchange
