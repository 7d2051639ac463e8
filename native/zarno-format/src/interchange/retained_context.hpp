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

#include "interchange/interchange_error.hpp"
#include "interchange/retained_element.hpp"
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
    InterchangeResult<void> decode_element_attributes(const xml::Event& tag, const xml::TextDecoder& decoder);

    // Character data inside the root: kept by the innermost element unless
    // that is structural and the text is white space only. Each piece costs
    // 80 + its length; adjacent pieces join the last text node.
    InterchangeResult<void> retain_context_text(std::string_view text);

    // The innermost element ends (and is not a finished unit): a structural
    // one, or the root, is dropped and its cost returned; any other becomes
    // the last child of the element around it.
    void handle_end_element();

    // Takes the innermost element out whole, its cost returned: a finished
    // unit's element.
    RetainedElement take_innermost();

    bool empty() const noexcept { return elements_.empty(); }
    std::size_t open_count() const noexcept { return elements_.size(); }
    RetainedElement& innermost() noexcept { return elements_.back(); }
    const RetainedElement& innermost() const noexcept { return elements_.back(); }
    // The open elements, outermost first.
    std::span<const RetainedElement> open_elements() const noexcept { return elements_; }
    std::uint64_t total_retained() const noexcept { return total_; }
    std::uint64_t retained_size(std::size_t index) const noexcept { return sizes_[index]; }

private:
    void release(std::uint64_t size) noexcept { total_ = size > total_ ? 0 : total_ - size; }

    std::vector<RetainedElement> elements_;  // outermost first
    std::vector<std::uint64_t> sizes_;       // retained size of each open element
    std::uint64_t total_ = 0;                // sum of sizes_
    std::string scratch_;                    // attribute decoding
    std::string name_scratch_;
};

}  // namespace zarno::interchange
