#pragma once
// One gettext entry as read from or written to a PO file, and the small text
// operations that the PO reader, writer and carriers share: source
// references, trailing bracketed indices, flag and line splitting.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hash/text_key_map.hpp"
#include "model/reader_header.hpp"
#include "model/shared_text.hpp"

namespace zarno::po {

// One source reference of a "#:" line. The line stays text (digits or
// empty): it is never read as a number.
struct PoReference {
    std::string ref_path;
    std::string ref_line;

    bool operator==(const PoReference&) const = default;
};

// ---- compact lists ---------------------------------------------------------
// The texts of one kind in one buffer, each after its byte length (seven
// bits a byte, the high bit set on all but the last): one entry may hold
// millions of tiny comment, flag or reference lines, which as strings of
// their own would take many times their size. Read in order only.
//
// A text that many entries hold (a note of a group read back from a host
// document) stays one text: the buffer holds where it is instead, and the
// list a reference to it. The length's lowest bit tells the two apart.

// Appends a length; reads one at `at`, moving it past.
void append_po_length(std::string& bytes, std::size_t length);
std::size_t read_po_length(const char*& at) noexcept;
// Appends a text held in the buffer, after its length.
void append_po_text(std::string& bytes, std::string_view text);

// One reference as a compact list hands it out.
struct PoReferenceView {
    std::string_view ref_path;
    std::string_view ref_line;

    bool operator==(const PoReferenceView&) const = default;
    friend bool operator==(const PoReferenceView& view, const PoReference& reference) {
        return view.ref_path == reference.ref_path && view.ref_line == reference.ref_line;
    }
};

// The item at `at` of a packed buffer, `at` moved past it.
std::string_view take_po_text(const char*& at) noexcept;
PoReferenceView take_po_reference(const char*& at) noexcept;

// A forward iterator over the items packed in one buffer.
template <class Item, Item (*Take)(const char*&) noexcept>
class PoPackedIterator {
public:
    using value_type = Item;
    using difference_type = std::ptrdiff_t;
    using reference = Item;
    using iterator_category = std::forward_iterator_tag;
    PoPackedIterator() = default;
    explicit PoPackedIterator(const char* at) noexcept : at_(at) {}
    Item operator*() const noexcept {
        const char* next = at_;
        return Take(next);
    }
    PoPackedIterator& operator++() noexcept {
        (void)Take(at_);
        return *this;
    }
    PoPackedIterator operator++(int) noexcept {
        PoPackedIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const PoPackedIterator&) const = default;

private:
    const char* at_ = nullptr;
};

class PoTextList {
public:
    using iterator = PoPackedIterator<std::string_view, take_po_text>;

    PoTextList() = default;
    PoTextList(std::initializer_list<std::string_view> texts) {
        for (const std::string_view text : texts) push_back(text);
    }
    PoTextList(const std::vector<std::string>& texts) {
        for (const std::string& text : texts) push_back(text);
    }
    PoTextList(const PoTextList& other) : bytes_(other.bytes_), count_(other.count_) {
        if (holds_shared()) take_references();
    }
    PoTextList(PoTextList&& other) noexcept : bytes_(std::move(other.bytes_)), count_(std::exchange(other.count_, 0)) {
        other.bytes_.clear();
    }
    PoTextList& operator=(const PoTextList& other) {
        if (this != &other) *this = PoTextList(other);
        return *this;
    }
    PoTextList& operator=(PoTextList&& other) noexcept {
        if (this != &other) {
            clear();
            bytes_ = std::move(other.bytes_);
            count_ = std::exchange(other.count_, 0);
            other.bytes_.clear();
        }
        return *this;
    }
    ~PoTextList() {
        if (holds_shared()) release_references();
    }

    std::size_t size() const noexcept { return count_ & ~kHoldsShared; }
    bool empty() const noexcept { return size() == 0; }
    // At least the texts' total length: the packed bytes, and the texts held
    // by reference.
    std::size_t byte_size() const noexcept;
    iterator begin() const noexcept { return iterator(bytes_.data()); }
    iterator end() const noexcept { return iterator(bytes_.data() + bytes_.size()); }
    std::string_view front() const noexcept { return *begin(); }

    void push_back(std::string_view text) {
        append_po_text(bytes_, text);
        ++count_;
    }
    // A text that other lists hold too, kept by reference.
    void push_back(SharedText text);
    void emplace_back(std::string_view text) { push_back(text); }
    // Puts `text` before every other text (the list is copied once).
    void push_front(std::string_view text);
    // visit(text, shared) for each text in order, `shared` the SharedText a
    // text held by reference is, else null.
    template <class Visit>
    void visit(Visit visit) const;
    void clear() noexcept {
        if (holds_shared()) release_references();
        bytes_.clear();
        count_ = 0;
    }

    friend bool operator==(const PoTextList& a, const PoTextList& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const PoTextList& list, const std::vector<std::string>& texts) {
        return list.size() == texts.size() && std::equal(texts.begin(), texts.end(), list.begin());
    }

private:
    // Set in `count_` once a text is held by reference: only such a list
    // walks its buffer when it is copied or let go. A reference is a
    // SharedText of its own on the heap, its address in the buffer.
    static constexpr std::size_t kHoldsShared = std::size_t{1} << 63;
    bool holds_shared() const noexcept { return (count_ & kHoldsShared) != 0; }
    void take_references();
    void release_references() noexcept;

    std::string bytes_;
    std::size_t count_ = 0;
};

template <class Visit>
void PoTextList::visit(Visit visit) const {
    if (!holds_shared()) {
        for (const std::string_view text : *this) visit(text, static_cast<const SharedText*>(nullptr));
        return;
    }
    for (const char* at = bytes_.data(); at != bytes_.data() + bytes_.size();) {
        const std::size_t head = read_po_length(at);
        if ((head & 1) == 0) {
            visit(std::string_view(at, head >> 1), static_cast<const SharedText*>(nullptr));
            at += head >> 1;
            continue;
        }
        const SharedText* held = nullptr;
        std::memcpy(&held, at, sizeof held);
        at += sizeof held;
        visit(std::string_view(**held), held);
    }
}

// References in one buffer: path and line, each after its length.
class PoReferenceList {
public:
    using iterator = PoPackedIterator<PoReferenceView, take_po_reference>;

    PoReferenceList() = default;
    PoReferenceList(std::initializer_list<PoReference> references) {
        for (const PoReference& reference : references) push_back(reference);
    }
    PoReferenceList(const std::vector<PoReference>& references) {
        for (const PoReference& reference : references) push_back(reference);
    }

    std::size_t size() const noexcept { return count_; }
    bool empty() const noexcept { return count_ == 0; }
    // The packed bytes: at least the texts' total length.
    std::size_t byte_size() const noexcept { return bytes_.size(); }
    iterator begin() const noexcept { return iterator(bytes_.data()); }
    iterator end() const noexcept { return iterator(bytes_.data() + bytes_.size()); }
    PoReferenceView front() const noexcept { return *begin(); }

    void push_back(std::string_view path, std::string_view line) {
        append_po_text(bytes_, path);
        append_po_text(bytes_, line);
        ++count_;
    }
    void push_back(const PoReference& reference) { push_back(reference.ref_path, reference.ref_line); }
    void push_back(PoReferenceView reference) { push_back(reference.ref_path, reference.ref_line); }
    void clear() noexcept {
        bytes_.clear();
        count_ = 0;
    }

    bool operator==(const PoReferenceList&) const = default;
    friend bool operator==(const PoReferenceList& list, const std::vector<PoReference>& references) {
        return list.size() == references.size() &&
               std::equal(list.begin(), list.end(), references.begin(),
                          [](PoReferenceView view, const PoReference& reference) { return view == reference; });
    }

private:
    std::string bytes_;
    std::size_t count_ = 0;
};

struct PoEntry {
    std::optional<std::string> msgctxt;           // absent unless a msgctxt line was read
    std::string msgid;
    std::string msgid_plural;                     // empty: not a plural entry
    std::string msgstr;                           // empty: no translation
    std::map<std::uint32_t, std::string> msgstr_forms;  // msgstr[N], by index
    PoTextList translator_comments;   // "#"
    PoTextList extracted_comments;    // "#."
    PoTextList flag_list;             // "#,", one piece each
    PoTextList previous_lines;        // "#|"
    PoReferenceList reference_list;   // "#:"
    std::uint64_t msgid_line = 0;   // line of the last msgid keyword; 0: incomplete
    bool is_obsolete = false;       // its keyword lines are "#~" lines
    // Line of the entry's first non-blank line when it was read from a file
    // (0 for entries built in memory); messages about the whole entry cite it.
    std::uint64_t first_line = 0;

    bool operator==(const PoEntry&) const = default;
};

// Whether the entry's flags hold "fuzzy".
bool is_fuzzy(const PoEntry& entry) noexcept;

// ---- shared helpers ------------------------------------------------------

// One reference per white-space-separated token: split at the token's last
// ":" when only ASCII digits (or nothing) follow it, else the whole token
// with an empty line.
std::vector<PoReference> parse_po_references(std::string_view text);
// The same, appended to a list.
void append_po_references(std::string_view text, PoReferenceList& into);

// An optional "+" and ASCII digits forming an unsigned 32-bit number, and
// nothing else.
std::optional<std::uint32_t> parse_po_u32(std::string_view text) noexcept;

// The number between the last "[" of the text and a final "]": "msgstr[2]"
// gives 2, "greeting[+10]" 10; "[3]", "a[]", "a[1]b", "a[-1]" and "a[+]"
// give nothing.
std::optional<std::uint32_t> parse_msgstr_index(std::string_view text) noexcept;

// Appends `text` unless an equal text is in the list already.
template <class List>
void push_distinct(List& list, std::string_view text) {
    if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(std::string(text));
}

// push_distinct with the same results for lists fed by untrusted input: a
// list that grows past a few texts gets an index of them beside it, so that
// many additions stay linear. One index serves one list, and the list is
// changed only through it.
class DistinctIndex {
public:
    template <class List>
    void push(List& list, std::string text) {
        if (admit(list, text)) list.push_back(std::move(text));
    }
    // A text that other lists hold too, kept by reference.
    template <class List>
    void push(List& list, SharedText text) {
        if (text && admit(list, *text)) list.push_back(std::move(text));
    }
    template <class List>
    bool contains(const List& list, std::string_view text) const {
        if (index_) return index_->contains(text);
        return std::find(list.begin(), list.end(), text) != list.end();
    }
    // Puts `text` first unless the list holds it already.
    template <class List>
    void push_front(List& list, std::string_view text) {
        if (contains(list, text)) return;
        if (index_) index_->emplace(text);
        list.push_front(text);
    }

private:
    // Whether the list lacks the text, which the index then holds.
    template <class List>
    bool admit(const List& list, std::string_view text) {
        if (!index_) {
            if (list.size() < kIndexedCount) return std::find(list.begin(), list.end(), text) == list.end();
            index_ = std::make_unique<hash::TextKeySet<std::string>>();
            for (const auto& kept : list) index_->emplace(kept);
        }
        if (index_->contains(text)) return false;
        index_->emplace(text);
        return true;
    }

    static constexpr std::size_t kIndexedCount = 16;
    std::unique_ptr<hash::TextKeySet<std::string>> index_;
};

// The value of `key`, else of `alias`, else nothing.
const std::string* find_extension_with_alias(const ExtensionMap& extensions, std::string_view key,
                                             std::string_view alias);

// A lazy walk over pieces of a text. `Next` is a state type with
// `std::optional<std::string_view> next()`; the range works in range-for.
template <class Next>
class PieceRange {
public:
    class iterator {
    public:
        using value_type = typename Next::value_type;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        explicit iterator(Next state) : state_(std::move(state)) { advance(); }
        const value_type& operator*() const { return *current_; }
        const value_type* operator->() const { return &*current_; }
        iterator& operator++() {
            advance();
            return *this;
        }
        void operator++(int) { advance(); }
        bool operator==(std::default_sentinel_t) const { return !current_.has_value(); }

    private:
        void advance() { current_ = state_.next(); }
        Next state_{};
        std::optional<value_type> current_;
    };

    explicit PieceRange(Next state) : state_(std::move(state)) {}
    iterator begin() const { return iterator(state_); }
    std::default_sentinel_t end() const { return {}; }

private:
    Next state_;
};

// The pieces of a text between commas and the white space gettext splits
// a "#," line at (text::is_gettext_flag_separator), empty ones left out: a
// flag written never holds a separator (nor a line break), so it reads
// back as the one flag it was.
// `keep_fuzzy` false skips the piece "fuzzy" (a unit's status says that).
struct PoFlagPieces {
    using value_type = std::string_view;
    std::string_view rest;
    bool keep_fuzzy = false;
    std::optional<std::string_view> next();
};
inline PieceRange<PoFlagPieces> split_po_flags(std::string_view text, bool keep_fuzzy = false) {
    return PieceRange(PoFlagPieces{text, keep_fuzzy});
}

// The lines of a text: split after each LF, the LF and a CR before it
// removed; a final LF gives no empty last line, an empty text no line.
struct PoLinePieces {
    using value_type = std::string_view;
    std::string_view rest;
    std::optional<std::string_view> next();
};
inline PieceRange<PoLinePieces> split_po_lines(std::string_view text) { return PieceRange(PoLinePieces{text}); }

// The items with `separator` between neighbours.
template <class Texts>
std::string join_po_texts(const Texts& items, std::string_view separator) {
    std::string joined;
    for (auto at = items.begin(); at != items.end(); ++at) {
        if (at != items.begin()) joined += separator;
        joined += *at;
    }
    return joined;
}
template <class Texts>
std::string join_po_lines(const Texts& items) {
    return join_po_texts(items, "\n");
}
inline std::string join_po_flags(const PoTextList& flags) { return join_po_texts(flags, ", "); }

}  // namespace zarno::po
