#include "interchange/raw_fragment.hpp"

#include "model/unit_model.hpp"
#include "xml/xml_escape.hpp"

namespace zarno::interchange {
namespace {

constexpr std::string_view kOpen = "<zarno-fragment";
constexpr std::string_view kClose = "</zarno-fragment>";

NamespaceScope ancestor_declarations(std::span<const RetainedElement> ancestors) {
    NamespaceScope declarations;
    for (const RetainedElement& ancestor : ancestors) collect_namespace_declarations(ancestor, declarations);
    return declarations;
}

std::uint64_t fragment_size(const NamespaceScope& declarations, const RetainedElement& unit_element) {
    std::uint64_t size = saturating_add(serialized_element_size(unit_element), kOpen.size() + 1 + kClose.size());
    for (const RetainedAttribute& declaration : declarations) {
        size = saturating_add(size, saturating_add(declaration.name.size() + 4,
                                                   xml::escaped_attribute_length(declaration.value)));
    }
    return size;
}

}  // namespace

std::uint64_t raw_fragment_size(std::span<const RetainedElement> ancestors, const RetainedElement& unit_element) {
    return fragment_size(ancestor_declarations(ancestors), unit_element);
}

InterchangeResult<std::string> build_raw_fragment(std::span<const RetainedElement> ancestors,
                                                  const RetainedElement& unit_element) {
    const NamespaceScope declarations = ancestor_declarations(ancestors);
    const std::uint64_t size = fragment_size(declarations, unit_element);
    if (size > kSemanticDataBudget) return fail_message(std::string(kSemanticDataExceeded));
    std::string raw;
    raw.reserve(static_cast<std::size_t>(size));
    raw += kOpen;
    for (const RetainedAttribute& declaration : declarations) {
        raw += ' ';
        raw += declaration.name;
        raw += "=\"";
        xml::append_escaped_attribute(raw, declaration.value);
        raw += '"';
    }
    raw += '>';
    append_serialized_element(raw, unit_element);
    raw += kClose;
    return raw;
}

}  // namespace zarno::interchange
