/*
 * Keeps the namespace declarations of the open elements in one list that grows on entry and is
 * rolled back on exit. declare() appends a new name or replaces a value in place, logging the old
 * value in undo_; undo_to() replays that log backwards and then drops the added entries. The
 * running cost and the stamps in set_at_ are updated at each step, so neither needs a pass over
 * the list.
 */
#include "interchange/namespace_scope.hpp"

#include "model/unit_model.hpp"

namespace zarno::interchange {
namespace {

// Up to this many declarations a scan is cheaper than an index.
constexpr std::size_t kScanLimit = 8;
constexpr std::uint64_t kDeclarationCost = 48;

}  // namespace

std::uint64_t NamespaceScope::entry_cost(const NamespaceDeclaration& entry) noexcept {
    return saturating_add(saturating_add(entry.name.size(), entry.value.size()), kDeclarationCost);
}

void NamespaceScope::index_entry(std::size_t position) {
    // The ninth entry triggers the index: the loop takes in every entry, the new one included,
    // hence the return. Later entries are added singly, and only clear() goes back to scanning.
    if (!indexed_ && entries_.size() > kScanLimit) {
        index_.reserve(entries_.size() * 2);
        for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].name, i);
        indexed_ = true;
        return;
    }
    if (indexed_) index_.emplace(entries_[position].name, position);
}

std::optional<NamespaceScope::Found> NamespaceScope::find(std::string_view name) const {
    if (indexed_) {
        const auto found = index_.find(name);
        if (found == index_.end()) return std::nullopt;
        // The value is a view into the stored entry, valid until that name is declared again or
        // undone.
        return Found{found->second, entries_[found->second].value};
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].name == name) return Found{i, entries_[i].value};
    }
    return std::nullopt;
}

void NamespaceScope::declare(std::string_view name, std::string_view value) {
    if (const auto found = find(name)) {
        NamespaceDeclaration& entry = entries_[found->position];
        // The cost cannot saturate: declarations come from at most 64 MiB of input.
        cost_ -= entry_cost(entry);
        undo_.push_back(Replaced{found->position, std::move(entry.value), set_at_[found->position]});
        entry.value.assign(value);
        // Stamped after the push, so the stamp exceeds the undo length of any mark taken before,
        // which is how unchanged_since() sees the change.
        set_at_[found->position] = undo_.size();
        cost_ += entry_cost(entry);
        return;
    }
    entries_.push_back(NamespaceDeclaration{std::string(name), std::string(value)});
    set_at_.push_back(undo_.size());
    cost_ += entry_cost(entries_.back());
    index_entry(entries_.size() - 1);
}

void NamespaceScope::undo_to(Mark mark) {
    // Values go back before entries are dropped, because a logged position may lie past
    // mark.entries.
    while (undo_.size() > mark.undo) {
        Replaced& replaced = undo_.back();
        NamespaceDeclaration& entry = entries_[replaced.position];
        cost_ -= entry_cost(entry);
        entry.value = std::move(replaced.value);
        set_at_[replaced.position] = replaced.set_at;
        cost_ += entry_cost(entry);
        undo_.pop_back();
    }
    while (entries_.size() > mark.entries) {
        cost_ -= entry_cost(entries_.back());
        // The index key is a view of the entry's name, so it is erased while that name still
        // exists.
        if (indexed_) index_.erase(std::string_view(entries_.back().name));
        entries_.pop_back();
        set_at_.pop_back();
    }
}

void NamespaceScope::clear() {
    entries_.clear();
    undo_.clear();
    set_at_.clear();
    index_.clear();
    indexed_ = false;
    cost_ = 0;
}

}  // namespace zarno::interchange
