#pragma once
// Elements as the interchange reader keeps them: qualified name as written,
// attributes in document order with references resolved, and children in
// document order (elements and text nodes; comments and processing
// instructions are never kept). Unit completion, unit assembly and the
// helpers below read them.
//
// They live in a RetainedTree: nodes in document order in one array, their
// texts in one byte store. A kept document fragment is a contiguous range of
// nodes (an element is followed by its subtree), so the reader drops a
// subtree by cutting the arrays back, and a batch of units costs no
// allocation once the arrays have grown. A RetainedElement is a view of one
// node: valid while the tree is not changed.

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interchange/namespace_scope.hpp"
#include "interchange/qualified_name.hpp"
#include "io/interchange_error.hpp"

namespace zarno::interchange {

struct RetainedAttribute {
    std::string_view name;   // qualified name as written, prefix included
    std::string_view value;  // decoded, references resolved, white space normalised
};

// The storage of kept elements.
class RetainedTree {
public:
    // An escaping cost not measured yet.
    static constexpr std::uint32_t kUnmeasured = UINT32_MAX;
    struct Node {
        std::uint32_t end = 0;              // one past the last node of the subtree
        std::uint32_t offset = 0;           // the name of an element, the data of a text node
        std::uint32_t size = 0;
        std::uint32_t first_attribute = 0;  // into attributes_
        std::uint32_t attribute_count = 0;
        // A text node: what escaping adds to its data, measured when first
        // serialised (most kept texts never are).
        mutable std::uint32_t escaped_extra = kUnmeasured;
        bool text = false;
    };
    struct Attribute {
        std::uint32_t name_offset = 0;
        std::uint32_t name_size = 0;
        std::uint32_t value_offset = 0;
        std::uint32_t value_size = 0;
        mutable std::uint32_t escaped_extra = kUnmeasured;  // what escaping adds to the value, as for texts
    };
    // Where the arrays stood before a node was added, to cut them back.
    struct Mark {
        std::uint32_t nodes = 0;
        std::uint32_t attributes = 0;
        std::uint32_t bytes = 0;
    };

    Mark mark() const noexcept {
        return Mark{static_cast<std::uint32_t>(nodes_.size()), static_cast<std::uint32_t>(attributes_.size()),
                    static_cast<std::uint32_t>(bytes_.size())};
    }
    void cut(Mark mark);

    // An element node (open: its end is set by close_element); its
    // attributes follow before anything else is added.
    std::uint32_t add_element(std::string_view name);
    void add_attribute(std::string_view name, std::string_view value);
    void close_element(std::uint32_t index) noexcept;
    // A text node; extend_text adds to the last node when it is a text node.
    std::uint32_t add_text(std::string_view text);
    void extend_text(std::uint32_t index, std::string_view text);
    // Whether the node is a text node whose data ends the byte store: the
    // only text a later piece can join.
    bool is_open_text(std::uint32_t index) const noexcept;

    std::size_t node_count() const noexcept { return nodes_.size(); }
    const Node& node(std::uint32_t index) const noexcept { return nodes_[index]; }
    const Attribute& attribute(std::uint32_t index) const noexcept { return attributes_[index]; }
    // Offsets and sizes come from the tree's own nodes and attributes, so
    // they always lie inside the kept bytes.
    std::string_view bytes(std::uint32_t offset, std::uint32_t size) const noexcept {
        return std::string_view(bytes_.data() + offset, size);
    }
    // Gives back memory grown for an exceptional document once it is no
    // longer used.
    void trim(std::size_t above);
    // Where the texts are stored: views of them stay valid while it is unchanged.
    const char* byte_storage() const noexcept { return bytes_.data(); }
    // What escaping adds to a text node's data, or to an attribute's value,
    // measured once.
    std::uint32_t escaped_extra(const Node& node) const noexcept {
        return node.escaped_extra != kUnmeasured ? node.escaped_extra : measure_escaping(node);
    }
    std::uint32_t escaped_extra(const Attribute& attribute) const noexcept {
        return attribute.escaped_extra != kUnmeasured ? attribute.escaped_extra : measure_escaping(attribute);
    }
    // The least node cut since the last call: nodes from there on may be
    // other nodes now.
    std::uint32_t take_cut_floor() noexcept {
        const std::uint32_t floor = cut_floor_;
        cut_floor_ = UINT32_MAX;
        return floor;
    }

private:
    std::uint32_t append_bytes(std::string_view text);
    std::uint32_t measure_escaping(const Node& node) const noexcept;
    std::uint32_t measure_escaping(const Attribute& attribute) const noexcept;

    std::vector<Node> nodes_;
    std::vector<Attribute> attributes_;
    std::string bytes_;
    std::uint32_t cut_floor_ = UINT32_MAX;
};

// A kept element or text node.
class RetainedElement {
public:
    RetainedElement() = default;
    // The node at `index`; `end` bounds its children (for an element still
    // open: where the next open element begins).
    RetainedElement(const RetainedTree& tree, std::uint32_t index, std::uint32_t end) noexcept
        : tree_(&tree), index_(index), end_(end) {}
    RetainedElement(const RetainedTree& tree, std::uint32_t index) noexcept
        : RetainedElement(tree, index, tree.node(index).end) {}

    bool is_text() const noexcept { return node().text; }
    // The qualified name of an element; empty for a text node.
    std::string_view name() const noexcept { return is_text() ? std::string_view() : data(); }
    // The data of a text node; empty for an element.
    std::string_view text() const noexcept { return is_text() ? data() : std::string_view(); }
    // After the last ":", as assembly and retention compare element names.
    std::string_view local_name() const noexcept { return local_name_after_last_colon(name()); }

    std::size_t attribute_count() const noexcept { return node().attribute_count; }
    // Inline: attribute scans run for every tag.
    RetainedAttribute attribute_at(std::size_t i) const noexcept {
        const RetainedTree::Attribute& attribute =
            tree_->attribute(node().first_attribute + static_cast<std::uint32_t>(i));
        return RetainedAttribute{tree_->bytes(attribute.name_offset, attribute.name_size),
                                 tree_->bytes(attribute.value_offset, attribute.value_size)};
    }
    // The value of the first attribute with exactly this qualified name.
    std::optional<std::string_view> attribute(std::string_view qualified_name) const noexcept;

    class Attributes;
    class Children;
    Attributes attributes() const noexcept;
    Children children() const noexcept;
    bool has_children() const noexcept { return !is_text() && index_ + 1 < end_; }

    std::uint32_t index() const noexcept { return index_; }
    std::uint32_t end() const noexcept { return end_; }
    const RetainedTree& tree() const noexcept { return *tree_; }

private:
    const RetainedTree::Node& node() const noexcept { return tree_->node(index_); }
    std::string_view data() const noexcept { return tree_->bytes(node().offset, node().size); }

    const RetainedTree* tree_ = nullptr;
    std::uint32_t index_ = 0;
    std::uint32_t end_ = 0;
};

class RetainedElement::Attributes {
public:
    class iterator {
    public:
        using value_type = RetainedAttribute;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        iterator(const RetainedElement* element, std::size_t i) : element_(element), i_(i) {}
        RetainedAttribute operator*() const noexcept { return element_->attribute_at(i_); }
        iterator& operator++() noexcept { ++i_; return *this; }
        iterator operator++(int) noexcept { iterator before = *this; ++i_; return before; }
        bool operator==(const iterator& other) const noexcept { return i_ == other.i_; }

    private:
        const RetainedElement* element_ = nullptr;
        std::size_t i_ = 0;
    };
    explicit Attributes(const RetainedElement& element) noexcept : element_(element) {}
    iterator begin() const noexcept { return iterator(&element_, 0); }
    iterator end() const noexcept { return iterator(&element_, element_.attribute_count()); }

private:
    RetainedElement element_;
};

class RetainedElement::Children {
public:
    class iterator {
    public:
        using value_type = RetainedElement;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        iterator(const RetainedTree* tree, std::uint32_t index) : tree_(tree), index_(index) {}
        RetainedElement operator*() const noexcept { return RetainedElement(*tree_, index_); }
        iterator& operator++() noexcept { index_ = tree_->node(index_).end; return *this; }
        iterator operator++(int) noexcept { iterator before = *this; ++*this; return before; }
        bool operator==(const iterator& other) const noexcept { return index_ == other.index_; }

    private:
        const RetainedTree* tree_ = nullptr;
        std::uint32_t index_ = 0;
    };
    Children(const RetainedTree* tree, std::uint32_t begin, std::uint32_t end) noexcept
        : tree_(tree), begin_(begin), end_(end) {}
    iterator begin() const noexcept { return iterator(tree_, begin_); }
    iterator end() const noexcept { return iterator(tree_, end_); }

private:
    const RetainedTree* tree_;
    std::uint32_t begin_;
    std::uint32_t end_;
};

inline RetainedElement::Attributes RetainedElement::attributes() const noexcept { return Attributes(*this); }
inline RetainedElement::Children RetainedElement::children() const noexcept {
    if (is_text()) return Children(tree_, index_, index_);
    return Children(tree_, index_ + 1, end_);
}

// Adds the element's declarations ("xmlns" and "xmlns:..." attributes) to
// the scope; a name declared before keeps its place and takes the new value.
void collect_namespace_declarations(const RetainedElement& element, NamespaceScope& scope);
// Whether the element has any declaration of its own.
bool has_namespace_declarations(const RetainedElement& element) noexcept;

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
// The same into memory sized with serialized_element_size; returns the
// position after the bytes written.
char* copy_serialized_element(char* out, const RetainedElement& element) noexcept;

// The serialisation, charged to `budget`: its size is computed first and
// must fit what is left ("XML expanded semantic data exceeds 64 MiB");
// the text is then written into a buffer of exactly that capacity.
io::InterchangeResult<std::string> serialize_element_capped(const RetainedElement& element, std::uint64_t& budget);

}  // namespace zarno::interchange
