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

}  // namespace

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
