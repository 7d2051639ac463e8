/*
 * Keeps a document's open elements as a stack over one tree that grows at its end and is cut back
 * to marks. decode_element_attributes pushes a tag, retain_context_text adds text to the innermost
 * element, and handle_end_element or complete_innermost pops it. Costs rise and fall with the
 * stack, so the byte limit applies to what the open elements hold. A finished unit stays in the
 * tree after its pop, so release_completed has to run before anything more is retained.
 */
#include "interchange/retained_context.hpp"

#include <algorithm>
#include <utility>

#include "interchange/xml_char_checks.hpp"
#include "interchange/xml_tag_rules.hpp"
#include "model/unit_model.hpp"
#include "xml/xml_space.hpp"

namespace zarno::interchange {
namespace {

constexpr std::uint64_t kElementCost = 80;
constexpr std::uint64_t kAttributeCost = 48;
constexpr std::uint64_t kTextCost = 80;

// The length test in is_structural_name relies on the shortest name here having 3 letters and the
// longest 5; a name outside that range would never match.
constexpr std::string_view kStructuralNames[] = {"xliff", "file", "group", "body", "unit", "tmx"};

}  // namespace

bool is_structural_name(std::string_view local_name) noexcept {
    // Every element asks: names of other lengths are told apart at once.
    if (local_name.size() < 3 || local_name.size() > 5) return false;
    for (const std::string_view name : kStructuralNames) {
        if (name == local_name) return true;
    }
    return false;
}

// The tag enters the tree first and the stack last: a failure after the mark is taken cuts the
// tree back and leaves the stack, the total and the declarations as they were.
io::InterchangeResult<void> RetainedContext::decode_element_attributes(const xml::Event& tag,
                                                                       const xml::TextDecoder& decoder) {
    if (open_.size() >= kMaxOpenElements) return io::fail_message("XML nesting exceeds 256 elements");
    auto name = decoder.decode(tag.name, name_scratch_);
    if (!name) return io::fail_message(name.error().short_text());
    const RetainedTree::Mark mark = tree_.mark();
    const std::uint32_t index = tree_.add_element(*name);
    auto refuse = [&](io::InterchangeError error) {
        tree_.cut(mark);
        return std::unexpected(std::move(error));
    };
    // An element "note" with one attribute id of value n1 costs 84 here and 48 + 2 + 2 more in the
    // loop, 136 in all.
    std::uint64_t cost = saturating_add(kElementCost, name->size());
    bool declares = false;  // the element declares a namespace
    xml::AttributeIterator attributes = tag.attributes();
    for (;;) {
        auto attribute = attributes.next();
        if (!attribute) return refuse(xml_failure(std::move(attribute.error())));
        if (!*attribute) break;
        auto attribute_name = decoder.decode((*attribute)->name, name_scratch_);
        if (!attribute_name) return refuse(io::InterchangeError::message(attribute_name.error().text()));
        auto value = xml::attribute_value_checked(**attribute, decoder, scratch_);
        if (!value) return refuse(xml_failure(std::move(value.error())));
        if (value->refused) return refuse(refused_xml_char("XML attribute", value->refused->code_point));
        declares = declares || is_namespace_declaration(*attribute_name);
        tree_.add_attribute(*attribute_name, value->text);
        cost = saturating_add(cost, saturating_add(kAttributeCost + attribute_name->size(), value->text.size()));
    }
    const std::uint64_t total = saturating_add(total_, cost);
    if (total > kMaxRetainedBytes) return refuse(io::InterchangeError::message("XML retained context exceeds 64 MiB"));
    total_ = total;
    const RetainedElement element(tree_, index);
    // The name is read back from the tree because name_scratch_ has since been reused for the
    // attribute names.
    const bool structural = is_structural_name(local_name_after_last_colon(element.name()));
    stale_from_ = std::min(stale_from_, open_.size());
    // The declarations are marked before the element's own are added, so restoring that mark on
    // the pop takes them away.
    open_.push_back(OpenElement{index, mark, cost, index, structural, ++pushed_, declarations_.mark()});
    if (declares) collect_namespace_declarations(element, declarations_);
    return {};
}

io::InterchangeResult<void> RetainedContext::retain_context_text(std::string_view text) {
    if (open_.empty()) return {};
    OpenElement& element = open_.back();
    if (element.structural && xml::is_white_space_only(text)) return {};
    // Character data and references next to each other make one text node:
    // a piece that joins one costs its bytes alone, only a new node its
    // record too. Text split by many references (escaped markup) then costs
    // what it holds.
    const bool joins = element.last_child != element.index && tree_.is_open_text(element.last_child);
    // Three adjacent pieces of one byte each cost 81 + 1 + 1 = 83, not 243.
    const std::uint64_t cost = joins ? text.size() : saturating_add(kTextCost, text.size());
    const std::uint64_t total = saturating_add(total_, cost);
    if (total > kMaxRetainedBytes) return io::fail_message("XML retained context exceeds 64 MiB");
    total_ = total;
    element.retained_size = saturating_add(element.retained_size, cost);
    if (joins) {
        tree_.extend_text(element.last_child, text);
    } else {
        element.last_child = tree_.add_text(text);
    }
    return {};
}

void RetainedContext::handle_end_element() {
    if (open_.empty()) return;
    const OpenElement ended = open_.back();
    open_.pop_back();
    stale_from_ = std::min(stale_from_, open_.size());
    declarations_.restore(ended.scope);
    if (open_.empty() || ended.structural) {
        release(ended.retained_size);
        // The bytes go back to where the element began, so text that follows can join a text node
        // kept just before it.
        tree_.cut(ended.mark);
        return;
    }
    tree_.close_element(ended.index);
    OpenElement& parent = open_.back();
    parent.last_child = ended.index;
    // total_ stays as it is: the cost moves to the parent, which gives it back when it is dropped
    // or completed itself.
    parent.retained_size = saturating_add(parent.retained_size, ended.retained_size);
}

// Needs an open element. Unlike in handle_end_element, the parent receives neither the node nor
// its cost; the nodes just wait in the tree for the cut.
RetainedElement RetainedContext::complete_innermost() {
    const OpenElement ended = open_.back();
    open_.pop_back();
    stale_from_ = std::min(stale_from_, open_.size());
    declarations_.restore(ended.scope);
    release(ended.retained_size);
    tree_.close_element(ended.index);
    completed_ = ended.mark;
    completed_size_ = ended.retained_size;
    return RetainedElement(tree_, ended.index);
}

void RetainedContext::release_completed() {
    if (!completed_) return;
    // Cuts from the unit's first node to the end of the tree, so nodes added after the unit would
    // go too.
    tree_.cut(*completed_);
    completed_.reset();
}

RetainedElement RetainedContext::open_element(std::size_t i) const noexcept {
    const std::uint32_t index = open_[i].index;
    // Its children so far end where the next open element begins (or a
    // finished unit still being read).
    std::uint32_t end = static_cast<std::uint32_t>(tree_.node_count());
    // With the root at node 0 and the next open element at node 5, the root's view covers nodes 1
    // to 4.
    if (i + 1 < open_.size()) {
        end = open_[i + 1].index;
    } else if (completed_) {
        end = completed_->nodes;
    }
    return RetainedElement(tree_, index, end);
}

std::span<const RetainedElement> RetainedContext::ancestors() {
    // An element's children end where the next open element begins: the
    // view below the first changed depth changes too.
    std::size_t from = std::min(stale_from_, ancestors_.size());
    // With four elements open and a change at depth 3, views 2 and 3 are remade. With no push or
    // pop, the innermost view still is, since text may have been added to it.
    from = std::min(from == 0 ? 0 : from - 1, open_.size());
    ancestors_.resize(from);
    serials_.resize(from);
    for (std::size_t i = from; i < open_.size(); ++i) {
        ancestors_.push_back(open_element(i));
        serials_.push_back(open_[i].serial);
    }
    refreshed_from_ = from;
    stale_from_ = open_.size();
    return ancestors_;
}

}  // namespace zarno::interchange
