#include "interchange/retained_context.hpp"

#include <utility>

#include "interchange/xml_char_checks.hpp"
#include "interchange/xml_tag_rules.hpp"
#include "model/unit_model.hpp"

namespace zarno::interchange {
namespace {

constexpr std::uint64_t kElementCost = 80;
constexpr std::uint64_t kAttributeCost = 48;
constexpr std::uint64_t kTextCost = 80;

constexpr std::string_view kStructuralNames[] = {"xliff", "file", "group", "body", "unit", "tmx"};

bool is_xml_space_only(std::string_view text) noexcept {
    for (const char c : text) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
    }
    return true;
}

}  // namespace

bool is_structural_name(std::string_view local_name) noexcept {
    for (const std::string_view name : kStructuralNames) {
        if (name == local_name) return true;
    }
    return false;
}

InterchangeResult<void> RetainedContext::decode_element_attributes(const xml::Event& tag,
                                                                   const xml::TextDecoder& decoder) {
    if (elements_.size() >= kMaxOpenElements) return fail_message("XML nesting exceeds 256 elements");
    RetainedElement element;
    auto name = decoder.decode(tag.name, name_scratch_);
    if (!name) return fail_message(name.error().short_text());
    element.name.assign(*name);
    std::uint64_t cost = saturating_add(kElementCost, element.name.size());
    xml::AttributeIterator attributes = tag.attributes();
    for (;;) {
        auto attribute = attributes.next();
        if (!attribute) return std::unexpected(xml_failure(std::move(attribute.error())));
        if (!*attribute) break;
        auto attribute_name = decoder.decode((*attribute)->name, name_scratch_);
        if (!attribute_name) return fail_message(attribute_name.error().text());
        RetainedAttribute& kept = element.attributes.emplace_back();
        kept.name.assign(*attribute_name);
        auto value = xml::attribute_value_checked(**attribute, decoder, scratch_);
        if (!value) return std::unexpected(xml_failure(std::move(value.error())));
        if (value->refused) return std::unexpected(refused_xml_char("XML attribute", value->refused->code_point));
        kept.value.assign(value->text);
        cost = saturating_add(cost, saturating_add(kAttributeCost + kept.name.size(), kept.value.size()));
    }
    const std::uint64_t total = saturating_add(total_, cost);
    if (total > kMaxRetainedBytes) return fail_message("XML retained context exceeds 64 MiB");
    total_ = total;
    elements_.push_back(std::move(element));
    sizes_.push_back(cost);
    return {};
}

InterchangeResult<void> RetainedContext::retain_context_text(std::string_view text) {
    if (elements_.empty()) return {};
    RetainedElement& element = elements_.back();
    if (is_structural_name(element.local_name()) && is_xml_space_only(text)) return {};
    const std::uint64_t cost = saturating_add(kTextCost, text.size());
    const std::uint64_t total = saturating_add(total_, cost);
    if (total > kMaxRetainedBytes) return fail_message("XML retained context exceeds 64 MiB");
    total_ = total;
    sizes_.back() = saturating_add(sizes_.back(), cost);
    if (!element.children.empty() && element.children.back().is_text) {
        element.children.back().text.append(text);
    } else {
        element.children.push_back(RetainedElement::text_node(std::string(text)));
    }
    return {};
}

void RetainedContext::handle_end_element() {
    if (elements_.empty()) return;
    const std::uint64_t size = sizes_.back();
    if (elements_.size() == 1 || is_structural_name(elements_.back().local_name())) {
        release(size);
        elements_.pop_back();
        sizes_.pop_back();
        return;
    }
    RetainedElement ended = std::move(elements_.back());
    elements_.pop_back();
    sizes_.pop_back();
    elements_.back().children.push_back(std::move(ended));
    sizes_.back() = saturating_add(sizes_.back(), size);
}

RetainedElement RetainedContext::take_innermost() {
    release(sizes_.back());
    RetainedElement element = std::move(elements_.back());
    elements_.pop_back();
    sizes_.pop_back();
    return element;
}

}  // namespace zarno::interchange
