#pragma once
// What the elements around XLIFF units say to each unit, worked out once per
// element. Every unit under a file, group or XLIFF 2 unit element carries its
// attributes, notes, context groups, modules and original data; an element
// that keeps thousands of children (or of namespace declarations, or of
// empty note containers) around thousands of units must not be read again
// for each unit. The plan of an open ancestor lists, in document order, the
// children that give a unit anything, each with its kind decided once, and
// keeps what the checks of a unit need: whether the ancestor makes units
// carry semantic data, the budget its serialisations take from each unit,
// and its original data by identifier, and what each unit assembled under
// it builds from it. Children completed after a unit are added to the plan
// before the next one.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hash/text_key_map.hpp"
#include "interchange/retained_element.hpp"

namespace zarno::interchange {

// What an element met among the notes of a unit or ancestor gives the unit.
enum class NoteItemKind : std::uint8_t {
    Nothing,      // a text node
    Note,         // a comment
    Container,    // notes, prop-group, context-group: its element children in turn
    PoContext,    // a context whose type names a gettext extension
    AutoComment,  // a context of type x-po-autocomment: an extracted comment
    Context,      // any other context: its serialisation as "xliff.context.{n}"
    Module,       // anything else: its serialisation as "xliff.module.{local name}.{n}"
};

// Decides the kind of one element; for PoContext also its extension key.
NoteItemKind classify_note_element(const RetainedElement& element, std::string_view* po_key = nullptr);

// One child (or container descendant) of an ancestor that gives a unit
// something, in document order.
struct AncestorItem {
    enum class Kind : std::uint8_t { Note, PoContext, AutoComment, Context, Module, Data };
    Kind kind = Kind::Note;
    std::uint32_t node = 0;    // the element in the retained tree
    std::string_view po_key;   // PoContext: the extension key (static text)
};

struct AncestorLevel {
    std::uint64_t serial = 0;
    std::uint32_t node = 0;            // the ancestor element
    bool assembled = false;            // a group, file or unit element: assembly reads it
    bool carries_attributes = false;   // an attribute beyond identifiers, languages and declarations
    bool carries_children = false;     // a child beyond an empty header
    std::vector<std::uint32_t> attributes;  // positions of its attributes that declare no namespace
    std::vector<AncestorItem> items;
    std::size_t comments = 0;          // items that give the unit a comment
    std::uint32_t scanned_end = 0;     // children before this node are in the plan
    std::uint64_t charge = 0;          // what the serialisations of the items take from a unit's budget
    bool carries = false;              // assembled, with carried children or attributes
    // What a unit assembled under it builds from it: the texts of its
    // extension pairs and comments; and apart the texts that units share
    // (made once for all of them), of which `shared_texts_charged` were
    // charged already.
    std::uint64_t unit_data = 0;
    std::uint64_t shared_texts = 0;
    std::uint64_t shared_texts_charged = 0;
    hash::TextKeyMap<std::string, std::string> original_data;  // identifier to flattened text; the last wins
};

class AncestorPlans {
public:
    // Before a unit is completed: the open ancestors, outermost first, with
    // a serial for each that no other element shares. Levels of elements
    // no longer open are dropped; children completed since the last unit
    // are added. Levels below `from` are known to be as they were.
    void enter(std::span<const RetainedElement> ancestors, std::span<const std::uint64_t> serials,
               std::size_t from = 0);

    std::span<const AncestorLevel> levels() const noexcept { return levels_; }
    // Whether any ancestor makes the unit carry semantic data.
    bool carry_data() const noexcept { return carrying_ != 0; }
    // The original data of the ancestors under an identifier: the innermost
    // ancestor's last, as assembly enters them.
    std::optional<std::string_view> original_data(std::string_view id) const;
    // Whether any ancestor has original data at all.
    bool has_original_data() const noexcept;
    // What the unit about to be assembled builds from its ancestors; a
    // shared text only for the first unit that takes it, unless units copy
    // the texts (`copied`): then every unit.
    std::uint64_t take_data_charge(bool copied = false) noexcept;

private:
    void reset(AncestorLevel& level, const RetainedElement& ancestor, std::uint64_t serial, std::size_t depth);
    void scan(AncestorLevel& level, const RetainedElement& ancestor);
    void add_items(AncestorLevel& level, const RetainedElement& element);
    void set_carries(AncestorLevel& level, bool carries) noexcept;

    std::vector<AncestorLevel> levels_;
    std::size_t carrying_ = 0;  // levels that make units carry semantic data
};

}  // namespace zarno::interchange
