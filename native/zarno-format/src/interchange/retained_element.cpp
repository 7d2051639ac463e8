#include "interchange/retained_element.hpp"

#include <algorithm>

#include "model/unit_model.hpp"
#include "xml/xml_escape.hpp"

namespace zarno::interchange {
namespace {

void append_text_nodes(std::string& out, const RetainedElement& element) {
    for (const RetainedElement& child : element.children) {
        if (child.is_text) {
            out += child.text;
        } else {
            append_text_nodes(out, child);
        }
    }
}

}  // namespace

const std::string* RetainedElement::attribute(std::string_view qualified_name) const noexcept {
    for (const RetainedAttribute& attribute : attributes) {
        if (attribute.name == qualified_name) return &attribute.value;
    }
    return nullptr;
}

void collect_namespace_declarations(const RetainedElement& element, NamespaceScope& scope) {
    for (const RetainedAttribute& attribute : element.attributes) {
        if (!is_namespace_declaration(attribute.name)) continue;
        auto known = std::find_if(scope.begin(), scope.end(),
                                  [&](const RetainedAttribute& entry) { return entry.name == attribute.name; });
        if (known != scope.end()) {
            known->value = attribute.value;
        } else {
            scope.push_back(attribute);
        }
    }
}

std::string flatten_text(const RetainedElement& element) {
    std::string out;
    append_text_nodes(out, element);
    return out;
}

std::uint64_t serialized_element_size(const RetainedElement& element) noexcept {
    if (element.is_text) return xml::escaped_text_length(element.text);
    const std::uint64_t name = element.name.size();
    std::uint64_t size = element.children.empty() ? saturating_add(name, 3)
                                                  : saturating_add(saturating_mul(name, 2), 5);
    for (const RetainedAttribute& attribute : element.attributes) {
        size = saturating_add(size, saturating_add(attribute.name.size() + 4,
                                                   xml::escaped_attribute_length(attribute.value)));
    }
    for (const RetainedElement& child : element.children) {
        size = saturating_add(size, serialized_element_size(child));
    }
    return size;
}

void append_serialized_element(std::string& out, const RetainedElement& element) {
    if (element.is_text) {
        xml::append_escaped_text(out, element.text);
        return;
    }
    out += '<';
    out += element.name;
    for (const RetainedAttribute& attribute : element.attributes) {
        out += ' ';
        out += attribute.name;
        out += "=\"";
        xml::append_escaped_attribute(out, attribute.value);
        out += '"';
    }
    if (element.children.empty()) {
        out += "/>";
        return;
    }
    out += '>';
    for (const RetainedElement& child : element.children) append_serialized_element(out, child);
    out += "</";
    out += element.name;
    out += '>';
}

InterchangeResult<std::string> serialize_element_capped(const RetainedElement& element, std::uint64_t& budget) {
    const std::uint64_t size = serialized_element_size(element);
    if (size > budget) return fail_message(std::string(kSemanticDataExceeded));
    budget -= size;
    std::string out;
    out.reserve(static_cast<std::size_t>(size));
    append_serialized_element(out, element);
    return out;
}

}  // namespace zarno::interchange
