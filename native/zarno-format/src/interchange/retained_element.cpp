/*
 * Stores elements, attributes and text in three flat arrays and writes subtrees back as XML. Nodes
 * lie in document order and a closed element holds the index just past its last descendant, so a
 * subtree is one run of nodes and the next sibling is found by jumping to that end. Names and text
 * are addressed by offset, which stays right when the arrays grow. Serialising takes two passes:
 * the size is computed, a buffer of that size is made, and the copy fills it without checking
 * bounds, so both passes must agree to the byte.
 */
#include "interchange/retained_element.hpp"

#include <algorithm>
#include <cstring>

#include "model/unit_model.hpp"
#include "xml/xml_escape.hpp"

namespace zarno::interchange {

// ---- the tree -----------------------------------------------------------------

void RetainedTree::cut(Mark mark) {
    // The lowest removed index is remembered because an index from there on may later name a
    // different node. A mark at the current node count removes no node and leaves the floor alone.
    if (mark.nodes < nodes_.size()) cut_floor_ = std::min(cut_floor_, mark.nodes);
    nodes_.resize(mark.nodes);
    attributes_.resize(mark.attributes);
    bytes_.resize(mark.bytes);
}

std::uint32_t RetainedTree::append_bytes(std::string_view text) {
    const auto offset = static_cast<std::uint32_t>(bytes_.size());
    bytes_.append(text);
    return offset;
}

std::uint32_t RetainedTree::add_element(std::string_view name) {
    const auto index = static_cast<std::uint32_t>(nodes_.size());
    Node& node = nodes_.emplace_back();
    // Until close_element runs, the element looks childless; a view of an open element needs its
    // end given from outside, as RetainedContext::open_element does.
    node.end = index + 1;
    node.size = static_cast<std::uint32_t>(name.size());
    node.offset = append_bytes(name);
    node.first_attribute = static_cast<std::uint32_t>(attributes_.size());
    return index;
}

void RetainedTree::add_attribute(std::string_view name, std::string_view value) {
    Attribute& attribute = attributes_.emplace_back();
    attribute.name_size = static_cast<std::uint32_t>(name.size());
    attribute.name_offset = append_bytes(name);
    attribute.value_size = static_cast<std::uint32_t>(value.size());
    attribute.value_offset = append_bytes(value);
    // Attributes go to the last node, so an element's must all be added before its first child;
    // this also keeps them in one run from first_attribute.
    ++nodes_.back().attribute_count;
}

void RetainedTree::close_element(std::uint32_t index) noexcept {
    // Must run before a following sibling is added, or that sibling would count as a child.
    nodes_[index].end = static_cast<std::uint32_t>(nodes_.size());
}

std::uint32_t RetainedTree::add_text(std::string_view text) {
    const auto index = static_cast<std::uint32_t>(nodes_.size());
    Node& node = nodes_.emplace_back();
    node.end = index + 1;
    node.text = true;
    node.size = static_cast<std::uint32_t>(text.size());
    node.offset = append_bytes(text);
    node.first_attribute = static_cast<std::uint32_t>(attributes_.size());
    return index;
}

void RetainedTree::extend_text(std::uint32_t index, std::string_view text) {
    // Right only while is_open_text holds for the node: the new bytes must land directly behind
    // its own.
    bytes_.append(text);
    Node& node = nodes_[index];
    node.size += static_cast<std::uint32_t>(text.size());
    // A measured text stays measured: a text that grows between units is
    // measured piece by piece, never again whole.
    if (node.escaped_extra != kUnmeasured) {
        node.escaped_extra += static_cast<std::uint32_t>(xml::escaped_text_length(text) - text.size());
    }
}

std::uint32_t RetainedTree::measure_escaping(const Node& node) const noexcept {
    const std::string_view text = bytes(node.offset, node.size);
    // Only the growth is kept, and it is stored even though the node is const: 5 bytes that escape
    // to 8 give 3. extend_text then adds to this figure.
    node.escaped_extra = static_cast<std::uint32_t>(xml::escaped_text_length(text) - text.size());
    return node.escaped_extra;
}

std::uint32_t RetainedTree::measure_escaping(const Attribute& attribute) const noexcept {
    const std::string_view value = bytes(attribute.value_offset, attribute.value_size);
    attribute.escaped_extra = static_cast<std::uint32_t>(xml::escaped_attribute_length(value) - value.size());
    return attribute.escaped_extra;
}

bool RetainedTree::is_open_text(std::uint32_t index) const noexcept {
    // The count test comes first, so nodes_[index] is read only for the last node. Any node added
    // after the text, even an empty element, closes it; cutting that node opens it again.
    if (index + 1 != nodes_.size() || !nodes_[index].text) return false;
    return nodes_[index].offset + nodes_[index].size == bytes_.size();
}

// An array is copied into a smaller one when its capacity exceeds the limit and less than a
// quarter is in use: with room for 1000 bytes, bytes_ shrinks at 249 but not at 250. Indices and
// offsets stay valid, string views into bytes_ do not.
void RetainedTree::trim(std::size_t above) {
    // Only what no longer holds anything: the arrays are cut back to empty
    // between documents' files and units.
    if (nodes_.capacity() * sizeof(Node) > above && nodes_.size() * 4 < nodes_.capacity()) {
        std::vector<Node>(nodes_).swap(nodes_);
    }
    if (attributes_.capacity() * sizeof(Attribute) > above && attributes_.size() * 4 < attributes_.capacity()) {
        std::vector<Attribute>(attributes_).swap(attributes_);
    }
    if (bytes_.capacity() > above && bytes_.size() * 4 < bytes_.capacity()) std::string(bytes_).swap(bytes_);
}

// ---- views --------------------------------------------------------------------

std::optional<std::string_view> RetainedElement::attribute(std::string_view qualified_name) const noexcept {
    // The whole name must match, prefix included; nullopt tells a missing attribute from one with
    // an empty value.
    for (const RetainedAttribute attribute : attributes()) {
        if (attribute.name == qualified_name) return attribute.value;
    }
    return std::nullopt;
}

// ---- helpers ----------------------------------------------------------------------

void collect_namespace_declarations(const RetainedElement& element, NamespaceScope& scope) {
    // Takes no mark itself: a caller that wants the declarations gone again marks the scope first,
    // as decode_element_attributes does.
    for (const RetainedAttribute attribute : element.attributes()) {
        if (is_namespace_declaration(attribute.name)) scope.declare(attribute.name, attribute.value);
    }
}

bool has_namespace_declarations(const RetainedElement& element) noexcept {
    for (const RetainedAttribute attribute : element.attributes()) {
        if (is_namespace_declaration(attribute.name)) return true;
    }
    return false;
}

// Joins the text of all descendants in document order, with nothing put between the pieces. It
// recurses once per nesting level, which the reader's limit on open elements bounds.
std::string flatten_text(const RetainedElement& element) {
    std::string out;
    if (element.is_text()) return std::string(element.text());
    for (const RetainedElement child : element.children()) {
        if (child.is_text()) {
            out += child.text();
        } else {
            out += flatten_text(child);
        }
    }
    return out;
}

namespace {

// The serialisation's size from the escaping costs kept with the nodes. A
// subtree is a run of nodes, each adding its own part: a text its escaped
// data, an element its tags and attributes (its end bounding its children;
// the first node's end may be cut short, as for an open element).
std::uint64_t node_serialized_size(const RetainedTree& tree, std::uint32_t index, std::uint32_t end) noexcept {
    std::uint64_t size = 0;
    for (std::uint32_t i = index; i < end; ++i) {
        const RetainedTree::Node& node = tree.node(i);
        if (node.text) {
            size = saturating_add(size, std::uint64_t{node.size} + tree.escaped_extra(node));
            continue;
        }
        const std::uint64_t name = node.size;
        const std::uint32_t node_end = i == index ? end : node.end;
        // With children, an element needs its name twice and 5 signs; without, its name and 3. An
        // element g holding an empty x and the text hi takes 7 + 4 + 2 = 13 bytes.
        std::uint64_t own = i + 1 < node_end ? 2 * name + 5 : name + 3;
        for (std::uint32_t a = 0; a < node.attribute_count; ++a) {
            const RetainedTree::Attribute& attribute = tree.attribute(node.first_attribute + a);
            // The 4 are the space, the equals sign and two quotes: id with value n1 adds 2 + 4 + 2
            // = 8.
            own += std::uint64_t{attribute.name_size} + 4 + attribute.value_size + tree.escaped_extra(attribute);
        }
        size = saturating_add(size, own);
    }
    return size;
}

char* copy_bytes(char* out, std::string_view bytes) noexcept {
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
    return out + bytes.size();
}

char* copy_serialized(char* out, const RetainedTree& tree, std::uint32_t index, std::uint32_t end) noexcept {
    const RetainedTree::Node& node = tree.node(index);
    const std::string_view data = tree.bytes(node.offset, node.size);
    // Text whose escaping adds nothing is copied in one go.
    if (node.text) return tree.escaped_extra(node) == 0 ? copy_bytes(out, data) : xml::copy_escaped_text(out, data);
    *out++ = '<';
    out = copy_bytes(out, data);
    for (std::uint32_t a = 0; a < node.attribute_count; ++a) {
        const RetainedTree::Attribute& attribute = tree.attribute(node.first_attribute + a);
        *out++ = ' ';
        out = copy_bytes(out, tree.bytes(attribute.name_offset, attribute.name_size));
        *out++ = '=';
        *out++ = '"';
        const std::string_view value = tree.bytes(attribute.value_offset, attribute.value_size);
        out = tree.escaped_extra(attribute) == 0 ? copy_bytes(out, value) : xml::copy_escaped_attribute(out, value);
        *out++ = '"';
    }
    // The same test as in node_serialized_size picks the short form, so the bytes written match
    // the size counted.
    if (index + 1 == end) {
        *out++ = '/';
        *out++ = '>';
        return out;
    }
    *out++ = '>';
    // Each step jumps over the child's whole subtree, which the recursive call has written.
    for (std::uint32_t child = index + 1; child < end; child = tree.node(child).end) {
        out = copy_serialized(out, tree, child, tree.node(child).end);
    }
    *out++ = '<';
    *out++ = '/';
    out = copy_bytes(out, data);
    *out++ = '>';
    return out;
}

}  // namespace

std::uint64_t serialized_element_size(const RetainedElement& element) noexcept {
    return node_serialized_size(element.tree(), element.index(), element.end());
}

// The buffer at out must have room for serialized_element_size(element) bytes; the end of what was
// written is returned.
char* copy_serialized_element(char* out, const RetainedElement& element) noexcept {
    return copy_serialized(out, element.tree(), element.index(), element.end());
}

void append_serialized_element(std::string& out, const RetainedElement& element) {
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(serialized_element_size(element)));
    copy_serialized_element(out.data() + at, element);
}

io::InterchangeResult<std::string> serialize_element_capped(const RetainedElement& element, std::uint64_t& budget) {
    const std::uint64_t size = serialized_element_size(element);
    // Checked before the string is allocated. A size equal to the budget still fits, and a refusal
    // leaves the budget untouched.
    if (size > budget) return io::fail_message(std::string(kSemanticDataExceeded));
    // The budget carries over between calls: 100 with an element of 40 bytes leaves 60 for the
    // next.
    budget -= size;
    std::string out(static_cast<std::size_t>(size), '\0');
    copy_serialized_element(out.data(), element);
    return out;
}

}  // namespace zarno::interchange
