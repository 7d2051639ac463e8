#include "interchange/ancestor_plan.hpp"

#include <algorithm>
#include <iterator>

#include "interchange/ancestor_texts.hpp"
#include "interchange/gettext_keys.hpp"
#include "interchange/qualified_name.hpp"
#include "model/unit_model.hpp"
#include "xml/xml_space.hpp"

namespace zarno::interchange {
namespace {

// The attributes of an ancestor that the plain fields of a unit cover.
constexpr std::string_view kPlainAttributes[] = {"id",       "xmlns",           "original",
                                                 "datatype", "source-language", "target-language"};

bool is_assembled_ancestor(std::string_view local) noexcept {
    return local == "group" || local == "file" || local == "unit";
}

// A header without attributes, child elements or text but white space, as
// every XLIFF export writes it: it says nothing about the units.
bool is_empty_header(const RetainedElement& element) noexcept {
    if (element.local_name() != "header" || element.attribute_count() != 0) return false;
    for (const RetainedElement child : element.children()) {
        if (!child.is_text() || !xml::is_white_space_only(child.text())) return false;
    }
    return true;
}

// What units build is counted as the texts built for each, each as the
// string that holds it: a pair of the extensions (the unit's or a
// comment's) is two, a comment's text one, and a text too long to sit
// inside its string adds its bytes, once where units share it. The records
// around the texts (a comment's other fields, the place of a shared text)
// are not counted: a file whose every unit carries ten notes of its groups
// is an ordinary one.
constexpr std::uint64_t kTextCost = sizeof(std::string);
constexpr std::uint64_t kEntryCost = 2 * kTextCost;
constexpr std::uint64_t kNumberDigits = 20;  // the most a key's counter takes

std::uint64_t digits(std::size_t n) noexcept {
    std::uint64_t count = 1;
    for (; n >= 10; n /= 10) ++count;
    return count;
}

// The text nodes of an element's subtree, which follow it in the tree.
std::uint64_t flattened_size(const RetainedElement& element) noexcept {
    const RetainedTree& tree = element.tree();
    std::uint64_t size = 0;
    for (std::uint32_t i = element.index(); i < element.end(); ++i) {
        if (tree.node(i).text) size += tree.node(i).size;
    }
    return size;
}

// What a string of this length holds beyond itself: nothing while its text
// sits inside it.
std::uint64_t string_beyond(std::uint64_t length) noexcept { return length < kShareThreshold ? 0 : length + 1; }

void add_record(AncestorLevel& level, std::uint64_t cost) noexcept {
    level.unit_data = saturating_add(level.unit_data, cost);
}

// `count` pairs whose keys have this length.
void add_entries(AncestorLevel& level, std::uint64_t key_length, std::uint64_t count = 1) noexcept {
    add_record(level, saturating_mul(count, saturating_add(kEntryCost, string_beyond(key_length))));
}

// A text of the ancestor that fields of each unit hold: short, it sits
// inside each field's string; else the units share it.
void add_shared_text(AncestorLevel& level, std::uint64_t size) noexcept {
    if (size < kShareThreshold) return;
    level.shared_texts = saturating_add(level.shared_texts, size);
}

}  // namespace

NoteItemKind classify_note_element(const RetainedElement& element, std::string_view* po_key) {
    if (element.is_text()) return NoteItemKind::Nothing;
    const std::string_view local = element.local_name();
    if (local == "note") return NoteItemKind::Note;
    if (local == "notes" || local == "prop-group" || local == "context-group") return NoteItemKind::Container;
    if (local != "context") return NoteItemKind::Module;
    const std::optional<std::string_view> type = element.attribute("context-type");
    if (!type) return NoteItemKind::Context;
    if (const auto key = po_property_key(*type)) {
        if (po_key != nullptr) *po_key = *key;
        return NoteItemKind::PoContext;
    }
    return *type == "x-po-autocomment" ? NoteItemKind::AutoComment : NoteItemKind::Context;
}

void AncestorPlans::enter(std::span<const RetainedElement> ancestors, std::span<const std::uint64_t> serials,
                          std::size_t from) {
    for (std::size_t i = serials.size(); i < levels_.size(); ++i) set_carries(levels_[i], false);
    levels_.resize(serials.size());
    for (std::size_t i = std::min(from, serials.size()); i < serials.size(); ++i) {
        AncestorLevel& level = levels_[i];
        if (level.serial != serials[i]) reset(level, ancestors[i], serials[i], i);
        scan(level, ancestors[i]);
        set_carries(level, level.assembled && (level.carries_children || level.carries_attributes));
    }
}

void AncestorPlans::set_carries(AncestorLevel& level, bool carries) noexcept {
    if (level.carries == carries) return;
    level.carries = carries;
    if (carries) {
        ++carrying_;
    } else {
        --carrying_;
    }
}

void AncestorPlans::reset(AncestorLevel& level, const RetainedElement& ancestor, std::uint64_t serial,
                          std::size_t depth) {
    level.serial = serial;
    level.node = ancestor.index();
    level.assembled = is_assembled_ancestor(ancestor.local_name());
    level.carries_attributes = false;
    level.carries_children = false;
    level.attributes.clear();
    level.items.clear();
    level.comments = 0;
    level.scanned_end = ancestor.index() + 1;
    level.charge = 0;
    level.unit_data = 0;
    level.shared_texts = 0;
    level.shared_texts_charged = 0;
    level.original_data.clear();
    if (!level.assembled) return;
    // A group's attributes are entered twice: "xliff.group.{k}.{name}" (k
    // at most its depth) and "xliff.group.{name}"; those of a file or a
    // unit once, as "xliff.{local name}.{name}".
    const std::string_view local = ancestor.local_name();
    const bool group = local == "group";
    for (std::size_t i = 0; i < ancestor.attribute_count(); ++i) {
        const RetainedAttribute attribute = ancestor.attribute_at(i);
        const std::string_view name = attribute.name;
        if (!is_namespace_declaration(name)) {
            level.attributes.push_back(static_cast<std::uint32_t>(i));
            if (group) {
                add_entries(level, 13 + digits(depth) + name.size());
                add_entries(level, 12 + name.size());
            } else {
                add_entries(level, 7 + local.size() + name.size());
            }
            add_shared_text(level, attribute.value.size());
        }
        if (name.starts_with("xmlns:")) continue;
        if (std::find(std::begin(kPlainAttributes), std::end(kPlainAttributes), name) == std::end(kPlainAttributes)) {
            level.carries_attributes = true;
        }
    }
}

void AncestorPlans::scan(AncestorLevel& level, const RetainedElement& ancestor) {
    if (!level.assembled) return;
    const RetainedTree& tree = ancestor.tree();
    for (std::uint32_t child = level.scanned_end; child < ancestor.end(); child = tree.node(child).end) {
        const RetainedElement element(tree, child);
        if (!is_empty_header(element)) level.carries_children = true;
        if (element.is_text()) continue;
        if (element.local_name() != "originalData") {
            add_items(level, element);
            continue;
        }
        for (const RetainedElement data : element.children()) {
            if (data.is_text() || data.local_name() != "data") continue;
            const std::optional<std::string_view> id = data.attribute("id");
            if (!id) continue;
            level.items.push_back(AncestorItem{AncestorItem::Kind::Data, data.index(), {}});
            std::string text = flatten_text(data);
            // "xliff.originalData.{id}".
            add_entries(level, 19 + id->size());
            add_shared_text(level, text.size());
            level.original_data.insert_or_assign(std::string(*id), std::move(text));
        }
    }
    level.scanned_end = std::max(level.scanned_end, ancestor.end());
}

void AncestorPlans::add_items(AncestorLevel& level, const RetainedElement& element) {
    std::string_view po_key;
    switch (classify_note_element(element, &po_key)) {
        case NoteItemKind::Nothing: return;
        case NoteItemKind::Container:
            for (const RetainedElement child : element.children()) add_items(level, child);
            return;
        case NoteItemKind::Note:
            level.items.push_back({AncestorItem::Kind::Note, element.index(), {}});
            // A comment with the text, an entry "xliff.note.{name}" per
            // attribute and one of its kind ("po_comment_kind").
            ++level.comments;
            add_record(level, kTextCost);
            add_shared_text(level, flattened_size(element));
            for (const RetainedAttribute attribute : element.attributes()) {
                if (is_namespace_declaration(attribute.name)) continue;
                add_entries(level, 11 + attribute.name.size());
                add_shared_text(level, attribute.value.size());
            }
            add_entries(level, kCommentKindKey.size());
            return;
        case NoteItemKind::PoContext:
            level.items.push_back({AncestorItem::Kind::PoContext, element.index(), po_key});
            // Every unit's own copy: gettext entries are joined and changed.
            add_entries(level, po_key.size());
            add_record(level, string_beyond(flattened_size(element)));
            return;
        case NoteItemKind::AutoComment:
            level.items.push_back({AncestorItem::Kind::AutoComment, element.index(), {}});
            ++level.comments;
            add_record(level, kTextCost);
            add_shared_text(level, flattened_size(element));
            add_entries(level, kCommentKindKey.size());
            return;
        case NoteItemKind::Context:
            level.items.push_back({AncestorItem::Kind::Context, element.index(), {}});
            add_entries(level, 14 + kNumberDigits);
            break;
        case NoteItemKind::Module:
            level.items.push_back({AncestorItem::Kind::Module, element.index(), {}});
            add_entries(level, 15 + element.local_name().size() + kNumberDigits);
            break;
    }
    // Only serialisations take from the budget.
    const std::uint64_t size = serialized_element_size(element);
    level.charge = saturating_add(level.charge, size);
    add_shared_text(level, size);
}

std::uint64_t AncestorPlans::take_data_charge(bool copied) noexcept {
    std::uint64_t charge = 0;
    for (AncestorLevel& level : levels_) {
        const std::uint64_t texts = copied ? level.shared_texts : level.shared_texts - level.shared_texts_charged;
        charge = saturating_add(charge, saturating_add(level.unit_data, texts));
        level.shared_texts_charged = level.shared_texts;
    }
    return charge;
}

bool AncestorPlans::has_original_data() const noexcept {
    return std::any_of(levels_.begin(), levels_.end(), [](const AncestorLevel& level) {
        return !level.original_data.empty();
    });
}

std::optional<std::string_view> AncestorPlans::original_data(std::string_view id) const {
    for (auto level = levels_.rbegin(); level != levels_.rend(); ++level) {
        const auto found = level->original_data.find(id);
        if (found != level->original_data.end()) return std::string_view(found->second);
    }
    return std::nullopt;
}

}  // namespace zarno::interchange
