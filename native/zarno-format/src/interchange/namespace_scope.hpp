#pragma once
// The namespace declarations in force at one place of a document: (name,
// value) pairs in the order the names were first declared, a name declared
// again taking the new value where it stands. Elements are entered and left
// in nesting order: entering adds an element's declarations, and going back
// to a mark made before undoes them, so that the declarations of the open
// elements are kept once, whatever the number of units under them, and a
// look-up by name does not scan them.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hash/text_key_map.hpp"

namespace zarno::interchange {

struct NamespaceDeclaration {
    std::string name;   // "xmlns" or "xmlns:{prefix}"
    std::string value;  // the namespace name
};

class NamespaceScope {
public:
    // Where the scope stood, to go back to.
    struct Mark {
        std::size_t entries = 0;
        std::size_t undo = 0;
    };
    // A declared name: its place in the declaration order and its value.
    struct Found {
        std::size_t position = 0;
        std::string_view value;
    };

    NamespaceScope() = default;
    // Names are looked up through views of the stored names.
    NamespaceScope(const NamespaceScope&) = delete;
    NamespaceScope& operator=(const NamespaceScope&) = delete;
    NamespaceScope(NamespaceScope&&) = default;
    NamespaceScope& operator=(NamespaceScope&&) = default;

    // A name declared before keeps its place and takes the new value.
    void declare(std::string_view name, std::string_view value);
    Mark mark() const noexcept { return Mark{entries_.size(), undo_.size()}; }
    // Undoes every declaration made since the mark, newest first.
    void restore(Mark mark) {
        if (undo_.size() != mark.undo || entries_.size() != mark.entries) undo_to(mark);
    }
    void clear();

    std::optional<Found> find(std::string_view name) const;
    // Whether the declaration at `position` holds the value it held at
    // `mark`: it was made before the mark and not declared again since.
    bool unchanged_since(Mark mark, std::size_t position) const noexcept {
        return position < mark.entries && set_at_[position] <= mark.undo;
    }

    std::size_t size() const noexcept { return entries_.size(); }
    bool empty() const noexcept { return entries_.empty(); }
    const NamespaceDeclaration& operator[](std::size_t i) const noexcept { return entries_[i]; }
    auto begin() const noexcept { return entries_.begin(); }
    auto end() const noexcept { return entries_.end(); }

    // The sum over the declarations of name length + value length + 48,
    // what inline markup charges for the scope it inherits.
    std::uint64_t inline_cost() const noexcept { return cost_; }

private:
    struct Replaced {
        std::size_t position;
        std::string value;  // the value before
        std::size_t set_at;  // and when it was set
    };
    static std::uint64_t entry_cost(const NamespaceDeclaration& entry) noexcept;
    void undo_to(Mark mark);
    void index_entry(std::size_t position);

    std::deque<NamespaceDeclaration> entries_;  // in declaration order; a deque keeps the names in place
    std::vector<Replaced> undo_;                // values replaced since the scope was empty
    // By position: the length of undo_ when the value was set. Marks nest,
    // so a value set before a mark has a stamp within the mark's undo_
    // length, one set again after it a larger one.
    std::vector<std::size_t> set_at_;
    hash::TextKeyMap<std::string_view, std::size_t> index_;  // name to position, once the scope is long
    bool indexed_ = false;
    std::uint64_t cost_ = 0;
};

}  // namespace zarno::interchange
