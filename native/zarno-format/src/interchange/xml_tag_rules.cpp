/*
 * Applies the interchange readers' rules to XML tags, names and references. Text that must be
 * valid goes through the document's decoder first and then a check, and a failure comes back as an
 * InterchangeError. The attribute filter instead compares names as they stand in the tag,
 * undecoded. No state is kept between calls.
 */
#include "interchange/xml_tag_rules.hpp"

#include <algorithm>

#include "interchange/qualified_name.hpp"
#include "interchange/xml_char_checks.hpp"
#include "xml/xml_attributes.hpp"
#include "xml/xml_reference.hpp"

namespace zarno::interchange {

io::InterchangeResult<void> decode_element_name(const xml::Event& start_tag, const xml::TextDecoder& decoder) {
    std::string scratch;
    auto name = decoder.decode(start_tag.name, scratch);
    if (!name) return io::fail_message("cannot decode XML element name: " + name.error().short_text());
    if (auto checked = check_xml_chars(*name, "XML element name"); !checked) return checked;
    xml::AttributeIterator attributes = start_tag.attributes();
    std::string value_scratch;
    for (;;) {
        auto attribute = attributes.next();
        if (!attribute) return std::unexpected(xml_failure(std::move(attribute.error())));
        // An empty attribute marks the end of the list, and this is the one exit that reports
        // success.
        if (!*attribute) return {};
        auto attribute_name = decoder.decode((*attribute)->name, scratch);
        if (!attribute_name) {
            return io::fail_message("cannot decode XML attribute name: " + attribute_name.error().short_text());
        }
        if (auto checked = check_xml_chars(*attribute_name, "XML attribute name"); !checked) return checked;
        auto value = xml::attribute_value_checked(**attribute, decoder, value_scratch);
        // Two layers can fail here: the value may not parse or decode, or it may decode and still
        // hold a refused character.
        if (!value) return std::unexpected(xml_failure(std::move(value.error())));
        if (value->refused) return std::unexpected(refused_xml_char("XML attribute value", value->refused->code_point));
    }
}

bool has_unlisted_attributes(const xml::Event& start_tag, std::span<const std::string_view> allowed_local_names) {
    xml::AttributeIterator attributes = start_tag.attributes();
    for (;;) {
        auto attribute = attributes.next();
        if (!attribute) return true;
        if (!*attribute) return false;
        const std::string_view name = (*attribute)->name;
        // Namespace declarations are skipped before the lookup, so callers need not list them.
        if (is_namespace_declaration(name)) continue;
        // The prefix is dropped, so "a:id" passes wherever "id" is allowed.
        const std::string_view local = local_name_after_last_colon(name);
        if (std::find(allowed_local_names.begin(), allowed_local_names.end(), local) == allowed_local_names.end()) {
            return true;
        }
    }
}

bool is_status_property_name(std::string_view name) noexcept {
    if (name == "status") return true;
    // "x-qa-status" passes, while "x-status2" does not.
    return name.size() >= 8 && name.starts_with("x-") && name.ends_with("-status");
}

std::string normalize_property_key(std::string_view name) {
    std::string key(name);
    for (char& c : key) {
        // Comparing byte ranges keeps the result independent of the locale and leaves non-ASCII
        // bytes alone. "Max Width-Px" becomes "max_width_px", so different names can share one
        // key.
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        } else if (c == ' ' || c == '-') {
            c = '_';
        }
    }
    return key;
}

io::InterchangeResult<std::string> resolve_xml_entity(std::string_view raw_name, const xml::TextDecoder& decoder) {
    std::string scratch;
    auto name = decoder.decode(raw_name, scratch);
    if (!name) return io::fail_message("invalid XML character reference: " + name.error().text());
    auto resolved = xml::resolve_reference(*name);
    // Copied into an owned string, so the result does not depend on locals that end with this
    // call.
    if (resolved) return std::string(resolved->view());
    if (resolved.error().kind == xml::ReferenceError::Kind::UnknownEntity) {
        return io::fail_message("unresolved XML entity reference: &" + std::string(*name) + ";");
    }
    return io::fail_message("invalid XML character reference: " + resolved.error().reason);
}

}  // namespace zarno::interchange
