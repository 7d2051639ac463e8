/*
 * Turns the content of a segment element into plain text, a list of parts and a list of tags. The
 * cost of the whole subtree is first taken from a budget, so oversized content fails before any
 * tag is built; content without child elements then stops at its text, and the rest is walked
 * recursively. Paired elements give an opening and a closing tag around their content, other codes
 * a single tag. Namespace declarations are gathered in a shared scope that each level restores on
 * leaving. Bytes copied from original data or ancestor declarations are counted in the segment.
 */
#include "interchange/inline_markup.hpp"

#include <algorithm>
#include <span>
#include <utility>

#include "interchange/ancestor_plan.hpp"
#include "interchange/qualified_name.hpp"
#include "text/ascii_case.hpp"

namespace zarno::interchange {
namespace {

constexpr std::string_view kXliffPaired[] = {"g", "pc", "mrk", "sub"};
constexpr std::string_view kXliffLeaves[] = {"x", "bx", "ex", "bpt", "ept", "ph", "it",
                                             "sc", "ec", "sm", "em", "cp", "ut"};
constexpr std::string_view kTmxPaired[] = {"hi", "sub"};

// Searched in this order: an element with both rid and id is paired by its rid.
constexpr std::string_view kXliffIdAttributes[] = {"rid", "startRef", "id", "xid", "ctype"};
constexpr std::string_view kTmxIdAttributes[] = {"i", "id"};

struct PairedStyle {
    std::string_view value;  // lower case
    TagKind open;
    TagKind close;
};

constexpr PairedStyle kPairedStyles[] = {
    {"b", TagKind::BOpen, TagKind::BClose},
    {"bold", TagKind::BOpen, TagKind::BClose},
    {"x-bold", TagKind::BOpen, TagKind::BClose},
    {"fmt:bold", TagKind::BOpen, TagKind::BClose},
    {"i", TagKind::IOpen, TagKind::IClose},
    {"italic", TagKind::IOpen, TagKind::IClose},
    {"x-italic", TagKind::IOpen, TagKind::IClose},
    {"fmt:italic", TagKind::IOpen, TagKind::IClose},
    {"em", TagKind::EmOpen, TagKind::EmClose},
    {"emphasis", TagKind::EmOpen, TagKind::EmClose},
    {"fmt:emphasis", TagKind::EmOpen, TagKind::EmClose},
    {"strong", TagKind::StrongOpen, TagKind::StrongClose},
    {"fmt:strong", TagKind::StrongOpen, TagKind::StrongClose},
};

struct LeafKind {
    std::string_view name;
    TagKind kind;
};

// Codes not listed stand alone, except it, whose pos attribute decides.
constexpr LeafKind kLeafKinds[] = {
    {"bx", TagKind::CustomOpen},   {"sc", TagKind::CustomOpen},  {"bpt", TagKind::CustomOpen},
    {"ex", TagKind::CustomClose},  {"ec", TagKind::CustomClose}, {"ept", TagKind::CustomClose},
};

constexpr std::string_view kNamespacesHeader = "zarno:xml-namespaces";
constexpr std::string_view kGeneratedId = "__generated_";

template <std::size_t N>
bool listed(const std::string_view (&names)[N], std::string_view name) noexcept {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// Sums stop at the largest value instead of wrapping round, so a huge cost cannot pass as a small
// one.
std::uint64_t add(std::uint64_t a, std::uint64_t b) noexcept { return saturating_add(a, b); }
std::uint64_t twice(std::uint64_t a) noexcept { return saturating_mul(a, 2); }

std::uint64_t declaration_cost(const RetainedAttribute& declaration) noexcept {
    return add(add(declaration.name.size(), declaration.value.size()), kInlineDeclarationCost);
}

// Original data by identifier, from the unit's map or from the plans of
// its ancestors.
struct MapLookup {
    const OriginalData& map;
    bool empty() const noexcept { return map.empty(); }
    std::optional<std::string_view> operator()(std::string_view id) const {
        const auto found = map.find(id);
        if (found == map.end()) return std::nullopt;
        return found->second;
    }
};
struct PlanLookup {
    const AncestorPlans& plans;
    bool none = !plans.has_original_data();  // asked once per content, not per reference
    bool empty() const noexcept { return none; }
    std::optional<std::string_view> operator()(std::string_view id) const { return plans.original_data(id); }
};

// The length of the original data an attribute names, when there is any.
template <class Lookup>
std::uint64_t referenced_length(const RetainedElement& element, std::string_view attribute, const Lookup& lookup) {
    if (lookup.empty()) return 0;
    const auto reference = element.attribute(attribute);
    if (!reference) return 0;
    const auto found = lookup(*reference);
    return found ? found->size() : 0;
}

bool take(std::uint64_t& budget, std::uint64_t cost) noexcept {
    // Checked before subtracting, as the budget is unsigned; a refused cost leaves it unchanged.
    if (cost > budget) return false;
    budget -= cost;
    return true;
}

// The pre-check: each element and text node in document order pays its
// estimated cost before anything is built.
template <class Lookup>
bool charge_markup(const RetainedElement& element, std::uint64_t inherited, const Lookup& original_data,
                   std::uint64_t& budget) {
    std::uint64_t own = 0;
    std::uint64_t attributes = 0;
    for (const RetainedAttribute attribute : element.attributes()) {
        if (is_namespace_declaration(attribute.name)) own = add(own, declaration_cost(attribute));
        attributes = add(attributes, add(add(attribute.name.size(), attribute.value.size()), kInlineAttributeCost));
    }
    // Children inherit this sum, while the element's declarations also count among its attributes.
    // With 100 inherited and 40 declared, the element pays 280 for the scope and each child
    // element starts from 140.
    const std::uint64_t scope = add(inherited, own);
    // A paired element becomes two tags, each with its own attributes and namespace block, which
    // the doubling covers; leaves pay the same.
    std::uint64_t cost = add(twice(scope), twice(add(add(attributes, element.name().size()), kInlineElementCost)));
    for (const std::string_view reference : {"dataRef", "dataRefStart", "dataRefEnd"}) {
        cost = add(cost, twice(referenced_length(element, reference, original_data)));
    }
    if (!take(budget, cost)) return false;
    // The scope goes down by value, so siblings do not pay for each other's declarations, while
    // the budget is one for the whole tree.
    for (const RetainedElement child : element.children()) {
        if (child.is_text()) {
            // Text is copied both into the segment's text and into a part, which makes it count
            // twice: 10 bytes cost 20 plus the constant.
            if (!take(budget, add(twice(child.text().size()), kInlineTextCost))) return false;
        } else if (!charge_markup(child, scope, original_data, budget)) {
            return false;
        }
    }
    return true;
}

std::int64_t scalar_count(std::string_view text) noexcept {
    std::int64_t count = 0;
    // Counts the bytes that are not UTF-8 continuation bytes, so an é of two bytes adds one; tag
    // positions are in these units.
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// Under TMX a name off the list is a leaf whatever it holds. Under XLIFF a known leaf stays one
// even with content, and an unknown name is paired only when it has children.
bool is_paired(const RetainedElement& element, InlineMode mode) noexcept {
    const std::string_view local = element.local_name();
    if (mode == InlineMode::Tmx) return listed(kTmxPaired, local);
    if (listed(kXliffPaired, local)) return true;
    if (listed(kXliffLeaves, local)) return false;
    return element.has_children();
}

std::pair<TagKind, TagKind> paired_kinds(const RetainedElement& element, InlineMode mode) {
    if (mode == InlineMode::Xliff) {
        auto style = element.attribute("ctype");
        // The type attribute is read only when ctype is absent: an unknown ctype gives the custom
        // kinds even if type says bold.
        if (!style) style = element.attribute("type");
        if (style) {
            for (const PairedStyle& entry : kPairedStyles) {
                if (text::equals_ascii_lowered(*style, entry.value)) return {entry.open, entry.close};
            }
        }
    }
    return {TagKind::CustomOpen, TagKind::CustomClose};
}

TagKind leaf_kind(const RetainedElement& element) {
    const std::string_view local = element.local_name();
    if (local == "it") {
        const auto pos = element.attribute("pos");
        if (pos == "begin") return TagKind::CustomOpen;
        if (pos == "end") return TagKind::CustomClose;
        return TagKind::CustomStandalone;
    }
    for (const LeafKind& entry : kLeafKinds) {
        if (entry.name == local) return entry.kind;
    }
    return TagKind::CustomStandalone;
}

// The original data a reference names, copied for the tag, and counted.
std::optional<std::string> original_text(ParsedSegment& segment, const RetainedElement& element,
                                         std::string_view attribute, const OriginalData& original_data) {
    if (original_data.empty()) return std::nullopt;
    const auto reference = element.attribute(attribute);
    if (!reference) return std::nullopt;
    const auto found = original_data.find(*reference);
    if (found == original_data.end()) return std::nullopt;
    segment.ancestor_copies = saturating_add(segment.ancestor_copies, found->second.size());
    // Data that is found but empty comes back as an empty text, not as nothing, so a leaf that
    // names it does not fall back on the text inside it.
    return std::string(found->second);
}

// Every text node inside a leaf code, in document order (a sub element's
// text in its place); whether there was any.
bool append_leaf_text(std::string& out, const RetainedElement& element) {
    bool any = false;
    for (const RetainedElement child : element.children()) {
        if (child.is_text()) {
            out += child.text();
            any = true;
        } else {
            // The call stands before any, or the first text found would stop the recursion into
            // later children.
            any = append_leaf_text(out, child) || any;
        }
    }
    return any;
}

// The text before the first ":", or nothing.
std::optional<std::string_view> name_prefix(std::string_view name) noexcept {
    const std::size_t colon = name.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    return name.substr(0, colon);
}

// Up to this many prefixes a scan finds repeats faster than a table.
constexpr std::size_t kPrefixScanLimit = 16;

// Builds a header line and then one prefix=value line for each prefix that the element or its
// attributes use and the scope declares. Names without a prefix add nothing, so a default
// namespace is not recorded; with no prefix in use the block is empty.
std::string namespace_block(ParsedSegment& segment, const RetainedElement& element, const NamespaceScope& scope) {
    std::vector<std::string_view> used;
    hash::TextKeySet<std::string_view> seen;
    auto use = [&](std::string_view name) {
        const auto prefix = name_prefix(name);
        if (!prefix || *prefix == "xml") return;
        if (used.size() < kPrefixScanLimit) {
            if (std::find(used.begin(), used.end(), *prefix) != used.end()) return;
        } else {
            // Filled once, when a further prefixed name arrives after 16 distinct prefixes; from
            // there on the set and the list grow together.
            if (seen.empty()) seen.insert(used.begin(), used.end());
            if (!seen.insert(*prefix).second) return;
        }
        used.push_back(*prefix);
    };
    use(element.name());
    for (const RetainedAttribute attribute : element.attributes()) use(attribute.name);
    if (used.empty()) return {};
    // The declarations of the used prefixes, in the order of the scope.
    std::vector<std::pair<std::size_t, std::string_view>> declared;
    std::string name = "xmlns:";
    for (const std::string_view prefix : used) {
        // Cuts back to the six characters of "xmlns:", so one buffer serves all prefixes.
        name.resize(6);
        name += prefix;
        // A prefix that the scope does not declare is left out, though the header line is still
        // written.
        if (const auto found = scope.find(name)) declared.emplace_back(found->position, prefix);
    }
    std::sort(declared.begin(), declared.end());
    std::string block(kNamespacesHeader);
    block += '\n';
    bool first = true;
    for (const auto& [position, prefix] : declared) {
        if (!first) block += '\n';
        first = false;
        block += prefix;
        block += '=';
        block += scope[position].value;
        // A declaration of the ancestors is repeated by every code of every
        // unit under them that uses its prefix.
        if (scope.unchanged_since(segment.inherited, position)) {
            // The 2 is for the equals sign and a line feed: prefix a with a value of 20 bytes
            // counts 23.
            segment.ancestor_copies =
                saturating_add(segment.ancestor_copies, prefix.size() + 2 + scope[position].value.size());
        }
    }
    return block;
}

}  // namespace

io::InterchangeResult<ParsedSegment> parse_inline_content(std::optional<RetainedElement> element, InlineMode mode,
                                                          NamespaceScope& scope, NamespaceScope::Mark inherited,
                                                          const OriginalData& original_data, std::uint64_t& budget) {
    ParsedSegment segment;
    segment.inherited = inherited;
    if (!element) return segment;
    // The cost passed in is that of the scope before the element's own declarations, which
    // charge_markup adds itself.
    if (!charge_markup(*element, scope.inline_cost(), MapLookup{original_data}, budget)) {
        return io::fail_message(std::string(kSemanticDataExceeded));
    }
    // Text alone makes no tag, and its parts are made only when the other
    // side of the unit has tags: its text is all there is to it (most
    // segments are such).
    bool markup = false;
    for (const RetainedElement child : element->children()) markup = markup || !child.is_text();
    if (!markup) {
        for (const RetainedElement child : element->children()) segment.text += child.text();
        segment.text_alone = *element;
        return segment;
    }
    const NamespaceScope::Mark mark = scope.mark();
    collect_namespace_declarations(*element, scope);
    walk_inline_markup(segment, *element, mode, scope, original_data);
    // The scope is the caller's; left in place, these declarations would apply to whatever is read
    // next.
    scope.restore(mark);
    return segment;
}

void add_text_alone_parts(ParsedSegment& segment) {
    // Does nothing for a segment with markup or with parts already made, so a second call adds no
    // repeats.
    if (!segment.text_alone || !segment.parts.empty()) return;
    for (const RetainedElement child : segment.text_alone->children()) {
        segment.parts.push_back(SegmentPart::text(std::string(child.text())));
    }
}

bool charge_inline_content(const RetainedElement& element, std::uint64_t inherited, const AncestorPlans* plans,
                           std::uint64_t& budget) {
    // Without plans an empty map makes references cost nothing; the temporary lives until the call
    // returns.
    if (plans == nullptr) return charge_markup(element, inherited, MapLookup{OriginalData()}, budget);
    return charge_markup(element, inherited, PlanLookup{*plans}, budget);
}

// Only text outside leaf codes moves the position and joins the segment's text; what a leaf holds
// goes at most into its tag. For ab, then a g with id 1 around c, the text is abc, with tag c0 at
// position 2 and tag c1 at position 3, both with pair id p0 when no identifier came before.
void walk_inline_markup(ParsedSegment& segment, const RetainedElement& element, InlineMode mode,
                        NamespaceScope& scope, const OriginalData& original_data) {
    for (const RetainedElement child : element.children()) {
        if (child.is_text()) {
            const std::string_view text = child.text();
            segment.text += text;
            segment.position += scalar_count(text);
            segment.parts.push_back(SegmentPart::text(std::string(text)));
            continue;
        }
        const NamespaceScope::Mark mark = scope.mark();
        collect_namespace_declarations(child, scope);
        if (is_paired(child, mode)) {
            const std::optional<std::string> pair = assign_inline_ids(segment, child, mode, true);
            const auto [open, close] = paired_kinds(child, mode);
            inline_tag_from_element(segment, child, open, pair, original_text(segment, child, "dataRefStart", original_data),
                                    scope);
            walk_inline_markup(segment, child, mode, scope, original_data);
            // The closing tag is made before the scope is restored, as its namespace block needs
            // the child's declarations too.
            inline_tag_from_element(segment, child, close, pair, original_text(segment, child, "dataRefEnd", original_data),
                                    scope);
        } else {
            const std::optional<std::string> pair = assign_inline_ids(segment, child, mode, false);
            std::optional<std::string> code = original_text(segment, child, "dataRef", original_data);
            // Original data wins over the text inside the code; a leaf with neither gets no
            // original text.
            if (!code) {
                std::string text;
                if (append_leaf_text(text, child)) code = std::move(text);
            }
            inline_tag_from_element(segment, child, leaf_kind(child), pair, std::move(code), scope);
        }
        scope.restore(mark);
    }
}

// Appends the text of an XLIFF element with original data written out in place of its codes.
// Paired codes keep their content between the start and end data; a leaf without data gives its
// own text. The result counts copied data only: a ph whose dataRef names %s adds 2.
std::uint64_t append_text_with_original_data(std::string& out, const RetainedElement& element,
                                             const AncestorPlans& plans) {
    std::uint64_t copied = 0;
    const auto data = [&](const RetainedElement& code, std::string_view attribute) {
        const auto reference = code.attribute(attribute);
        const auto found = reference ? plans.original_data(*reference) : std::nullopt;
        if (!found) return false;
        out += *found;
        copied = saturating_add(copied, found->size());
        return true;
    };
    for (const RetainedElement child : element.children()) {
        if (child.is_text()) {
            out += child.text();
        } else if (is_paired(child, InlineMode::Xliff)) {
            data(child, "dataRefStart");
            copied = saturating_add(copied, append_text_with_original_data(out, child, plans));
            data(child, "dataRefEnd");
        } else if (!data(child, "dataRef")) {
            append_leaf_text(out, child);
        }
    }
    return copied;
}

void inline_tag_from_element(ParsedSegment& segment, const RetainedElement& element, TagKind kind,
                             std::optional<std::string> pair_id, std::optional<std::string> original_text,
                             const NamespaceScope& scope) {
    // The number of tags so far names the new one, so keys run c0, c1 and are unique within the
    // segment.
    const std::size_t order = segment.tags.size();
    InlineTag tag;
    tag.key = "c" + std::to_string(order);
    tag.id = tag.key;
    tag.type = kind;
    for (const RetainedAttribute attribute : element.attributes()) {
        // Declarations are left out of the attributes; the ones whose prefixes are in use go into
        // attribute_data.
        if (!is_namespace_declaration(attribute.name)) {
            tag.attributes.append(std::string(attribute.name), std::string(attribute.value));
        }
    }
    tag.attribute_data = namespace_block(segment, element, scope);
    tag.position = segment.position;
    tag.order = static_cast<std::int64_t>(order);
    tag.pair_id = std::move(pair_id);
    tag.original_name = std::string(element.name());
    tag.original_text = std::move(original_text);
    // The part copies the key first, as the next line moves the tag away.
    segment.parts.push_back(SegmentPart::code(tag.key));
    segment.tags.push_back(std::move(tag));
}

// Codes with the same raw identifier share a pair id: 5, 7, 5 in turn give p0, p1, p0 in a new
// segment. An element without one gets a generated identifier if asked for, else no pair id.
std::optional<std::string> assign_inline_ids(ParsedSegment& segment, const RetainedElement& element, InlineMode mode,
                                             bool generate) {
    std::optional<std::string_view> raw;
    const std::span<const std::string_view> search =
        mode == InlineMode::Xliff ? std::span<const std::string_view>(kXliffIdAttributes)
                                  : std::span<const std::string_view>(kTmxIdAttributes);
    for (const std::string_view name : search) {
        if ((raw = element.attribute(name))) break;
    }
    const std::string count = std::to_string(segment.pair_ids.size());
    // Declared outside the branch because raw is a view that may point into it until the lookup
    // below.
    std::string generated;
    if (!raw) {
        if (!generate) return std::nullopt;
        generated = std::string(kGeneratedId) + count;
        raw = generated;
    }
    const auto [entry, inserted] = segment.pair_ids.try_emplace(std::string(*raw), "p" + count);
    return entry->second;
}

}  // namespace zarno::interchange
