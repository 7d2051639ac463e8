#pragma once
// An XML element as the interchange reader keeps it: qualified name as
// written, attributes in document order with references resolved, and its
// children in document order (elements and text nodes; comments and
// processing instructions are never kept). The reader's retained context is
// made of these; unit completion and unit assembly read them, and so do the
// helpers below that several of them share.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "interchange/interchange_error.hpp"
#include "interchange/qualified_name.hpp"

namespace zarno::interchange {

struct RetainedAttribute {
    std::string name;   // qualified name as written, prefix included
    std::string value;  // decoded, references resolved, white space normalised

    bool operator==(const RetainedAttribute&) const = default;
};

// An element, or a text node among an element's children. A text node has
// only `text`; adjacent character data, CDATA and references inside one
// element make one text node.
struct RetainedElement {
    std::string name;  // qualified name as written; empty for a text node
    std::string text;  // a text node's character data
    std::vector<RetainedAttribute> attributes;
    std::vector<RetainedElement> children;
    bool is_text = false;

    static RetainedElement text_node(std::string text) {
        RetainedElement node;
        node.text = std::move(text);
        node.is_text = true;
        return node;
    }

    // After the last ":", as assembly and retention compare element names.
    std::string_view local_name() const noexcept { return local_name_after_last_colon(name); }
    // The value of the first attribute with exactly this qualified name.
    const std::string* attribute(std::string_view qualified_name) const noexcept;

    bool operator==(const RetainedElement&) const = default;
};

// The open namespace declarations around a unit: (name, value) pairs in the
// order the names were first declared.
using NamespaceScope = std::vector<RetainedAttribute>;

// Adds the element's declarations ("xmlns" and "xmlns:..." attributes) to
// the scope; a name declared before keeps its place and takes the new value.
void collect_namespace_declarations(const RetainedElement& element, NamespaceScope& scope);

// All text nodes of the subtree in document order; elements add nothing.
std::string flatten_text(const RetainedElement& element);

// Every serialisation of one unit's semantic data draws on one allowance.
inline constexpr std::uint64_t kSemanticDataBudget = 64ULL * 1024 * 1024;
inline constexpr std::string_view kSemanticDataExceeded = "XML expanded semantic data exceeds 64 MiB";

// The exact size of the element as append_serialized_element writes it,
// saturating.
std::uint64_t serialized_element_size(const RetainedElement& element) noexcept;
// The element as XML: attributes in document order, text and attribute
// values escaped as every writer of this system escapes them (CR in text as
// "&#13;", TAB, LF and CR in attribute values as references, so that a
// conforming reader gets the same characters back), empty elements as "<n/>".
// Namespace declarations appear only where they stand on the elements.
void append_serialized_element(std::string& out, const RetainedElement& element);

// The serialisation, charged to `budget`: its size is computed first and
// must fit what is left ("XML expanded semantic data exceeds 64 MiB");
// the text is then written into a buffer of exactly that capacity.
InterchangeResult<std::string> serialize_element_capped(const RetainedElement& element, std::uint64_t& budget);

}  // namespace zarno::interchange
