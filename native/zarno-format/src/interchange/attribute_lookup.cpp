/*
 * Finds attributes by name in two sources: a tag just read, where a value is decoded only once its
 * name matches, and a kept element, where values are ready to view. The kept lookup by value goes
 * through the one by position, so both settle on the same attribute.
 */
#include "interchange/attribute_lookup.hpp"

#include <algorithm>

#include "interchange/qualified_name.hpp"
#include "interchange/xml_char_checks.hpp"
#include "interchange/xml_tag_rules.hpp"
#include "xml/xml_attributes.hpp"

namespace zarno::interchange {

io::InterchangeResult<std::optional<std::string>> find_attribute_value(const xml::Event& tag,
                                                                       std::string_view local_name,
                                                                       const xml::TextDecoder& decoder) {
    xml::AttributeIterator attributes = tag.attributes();
    for (;;) {
        auto attribute = attributes.next();
        if (!attribute) return std::unexpected(xml_failure(std::move(attribute.error())));
        if (!*attribute) return std::optional<std::string>();
        // Names are compared before any decoding, so a bad value in an attribute passed over does
        // not fail the lookup. "a:b:c" is compared as "b:c".
        if (local_name_after_first_colon((*attribute)->name) != local_name) continue;
        std::string scratch;
        auto value = xml::attribute_value_checked(**attribute, decoder, scratch);
        if (!value) return std::unexpected(xml_failure(std::move(value.error())));
        if (value->refused) {
            return std::unexpected(refused_xml_char("XML attribute value", value->refused->code_point));
        }
        // Copied because the text may lie in scratch, which ends with this iteration.
        return std::optional<std::string>(std::string(value->text));
    }
}

std::optional<std::string_view> attribute_by_local_name(const RetainedElement& element,
                                                       std::string_view local_name) noexcept {
    const std::optional<std::size_t> position = attribute_position_by_local_name(element, local_name);
    if (!position) return std::nullopt;
    // The view owns nothing: copy it if it must outlive the element's text.
    return element.attribute_at(*position).value;
}

std::optional<std::size_t> attribute_position_by_local_name(const RetainedElement& element,
                                                            std::string_view local_name) noexcept {
    // Namespace declarations count too, keeping the index valid for attribute_at: among "xmlns",
    // "a:id", "id", looking for "id" gives 1.
    for (std::size_t i = 0; i < element.attribute_count(); ++i) {
        if (local_name_after_first_colon(element.attribute_at(i).name) == local_name) return i;
    }
    return std::nullopt;
}

bool has_unlisted_attributes(const RetainedElement& element, std::span<const std::string_view> allowed_local_names) noexcept {
    for (const RetainedAttribute attribute : element.attributes()) {
        if (is_namespace_declaration(attribute.name)) continue;
        // Here "a:b:c" is judged as "c", unlike in the lookups above. With an empty list, one
        // attribute that is no declaration is enough for true.
        const std::string_view local = local_name_after_last_colon(attribute.name);
        if (std::find(allowed_local_names.begin(), allowed_local_names.end(), local) == allowed_local_names.end()) {
            return true;
        }
    }
    return false;
}

}  // namespace zarno::interchange
