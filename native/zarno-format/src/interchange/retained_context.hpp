#pragma once
// The open elements of a document as the interchange reader keeps them: the
// stack from the root to the innermost element, each with everything kept
// under it so far. While a unit is read, its element and everything inside it
// are kept; the elements around it keep their attributes and the
// non-structural children completed in them (an XLIFF header, notes, context
// groups, a TMX header), while completed structural children (files, groups,
// bodies, units) are dropped. Memory is bounded by two limits: 256 open
// elements and 64 MiB of retained cost.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "interchange/retained_element.hpp"
#include "io/interchange_error.hpp"
#include "xml/xml_encoding.hpp"
#include "xml/xml_tokenizer.hpp"

namespace zarno::interchange {

inline constexpr std::size_t kMaxOpenElements = 256;
inline constexpr std::uint64_t kMaxRetainedBytes = 64ULL * 1024 * 1024;

// Whitespace directly inside these is not kept, and they are dropped when
// they end. Compared after the last ":".
bool is_structural_name(std::string_view local_name) noexcept;

class RetainedContext {
public:
    // Decodes a start or empty-element tag and pushes it: "XML nesting
    // exceeds 256 elements" when 256 are open; the name decoded ("cannot
    // decode input using {}"), each attribute name decoded (the decoder's
    // own text), each value decoded, resolved and checked with the label
    // "XML attribute" (failures of the attribute list or the value are XML
    // errors); the element's cost (80 + name + for each attribute 48 + name
    // + value, saturating) must keep the total within 64 MiB ("XML retained
    // context exceeds 64 MiB").
    io::InterchangeResult<void> decode_element_attributes(const xml::Event& tag, const xml::TextDecoder& decoder);

    // Character data inside the root: kept by the innermost element unless
    // that is structural and the text is white space only. Adjacent pieces
    // join one text node: a new node costs 80 + the piece's length, a piece
    // that joins one its length.
    io::InterchangeResult<void> retain_context_text(std::string_view text);

    // The innermost element ends (and is not a finished unit): a structural
    // one, or the root, is dropped and its cost released; any other becomes
    // the last child of the element around it.
    void handle_end_element();

    // A finished unit: the innermost element ends and leaves the stack, its
    // cost released; it stays readable, with the open elements as its
    // ancestors, until release_completed() drops it.
    RetainedElement complete_innermost();
    void release_completed();
    // What the finished unit was charged: its element and everything under it.
    std::uint64_t completed_retained_size() const noexcept { return completed_size_; }

    bool empty() const noexcept { return open_.empty(); }
    std::size_t open_count() const noexcept { return open_.size(); }
    // The open element at depth i (0 for the root); its children are those
    // completed in it so far.
    RetainedElement open_element(std::size_t i) const noexcept;
    RetainedElement innermost() const noexcept { return open_element(open_.size() - 1); }
    // All open elements, outermost first; valid until the context changes.
    // Only the views that elements pushed or popped since the last call
    // can have changed are made again.
    std::span<const RetainedElement> ancestors();
    // A number for each open element, outermost first, that no other
    // element of the document shares; as of the last ancestors().
    std::span<const std::uint64_t> ancestor_serials() const noexcept { return serials_; }
    // The first depth whose view the last ancestors() made again: the
    // elements below it, and their children, are as they were before.
    std::size_t refreshed_from() const noexcept { return refreshed_from_; }
    // The namespace declarations of all open elements (outermost first, a
    // name declared again taking the new value), kept as elements are
    // pushed and popped. Whoever adds to it goes back to its mark before the
    // context changes.
    NamespaceScope& open_declarations() noexcept { return declarations_; }
    std::uint64_t total_retained() const noexcept { return total_; }
    std::uint64_t retained_size(std::size_t i) const noexcept { return open_[i].retained_size; }

    // The least node cut since the last call (UINT32_MAX: none).
    std::uint32_t take_cut_floor() noexcept { return tree_.take_cut_floor(); }
    // Gives back storage grown past `above` bytes once it is unused.
    void trim(std::size_t above) { tree_.trim(above); }

private:
    struct OpenElement {
        std::uint32_t index;            // its node
        RetainedTree::Mark mark;        // the tree before it, to drop it
        std::uint64_t retained_size;    // charged for it and everything kept under it
        std::uint32_t last_child;       // its last child node; its own index when it has none
        bool structural;
        std::uint64_t serial;           // tells this element from any other pushed at the same place
        NamespaceScope::Mark scope;     // the declarations before it
    };

    void release(std::uint64_t size) noexcept { total_ = size > total_ ? 0 : total_ - size; }

    RetainedTree tree_;
    std::vector<OpenElement> open_;
    std::uint64_t total_ = 0;                 // sum of the open elements' sizes
    std::optional<RetainedTree::Mark> completed_;  // a finished unit, readable until released
    std::uint64_t completed_size_ = 0;             // its retained size
    std::vector<RetainedElement> ancestors_;  // views handed out by ancestors()
    std::vector<std::uint64_t> serials_;      // handed out by ancestor_serials()
    std::size_t stale_from_ = 0;              // the least depth pushed or popped since ancestors()
    std::size_t refreshed_from_ = 0;
    std::uint64_t pushed_ = 0;                // elements pushed so far: the next serial
    NamespaceScope declarations_;             // of the open elements
    std::string scratch_;                     // attribute decoding
    std::string name_scratch_;
};

}  // namespace zarno::interchange
