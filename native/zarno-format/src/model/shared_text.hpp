#pragma once
// Texts that many units carry at once, held once. The units of one XLIFF
// file all carry its serialised header, the segments of one XLIFF 2 unit
// all carry its notes and original data: copying such a text into every
// unit makes work and memory grow with units times its size. A unit
// that shares a text keeps an empty string in its place and a note of the
// place; whoever needs the unit whole fills the places with copies, and the
// host bridge makes one str per shared text.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hash/sip_hash.hpp"
#include "hash/text_key_map.hpp"
#include "model/unit_model.hpp"

namespace zarno {

using SharedText = std::shared_ptr<const std::string>;

// Keyed 128-bit digests of texts (for keys that hold a digest in place of a
// long text): a text that units share is digested once while it comes
// again, the one met last being remembered.
class SharedTextDigest {
public:
    using Digest = std::pair<std::uint64_t, std::uint64_t>;
    explicit SharedTextDigest(hash::SipKeys keys) noexcept : keys_(keys) {}

    // The digest of `text`, which is `*shared` when shared is not null.
    Digest of(std::string_view text, const SharedText* shared) {
        if (shared == nullptr || !*shared) return digest(text);
        if (last_ != *shared) {
            last_ = *shared;
            digest_ = digest(text);
        }
        return digest_;
    }

private:
    Digest digest(std::string_view text) const noexcept {
        hash::SipHasher<2, 4> hasher(keys_, /*wide=*/true);
        hasher.write(text);
        return hasher.finish_wide();
    }

    hash::SipKeys keys_;
    SharedText last_;  // the shared text digested last
    Digest digest_{};
};

// Texts shorter than this sit inside a std::string itself: a copy costs
// nothing beyond the string, less than a shared text and its place.
inline constexpr std::size_t kShareThreshold = 16;

// Where in a UnitData a shared text stands.
struct SharedTextPlace {
    enum class Field : std::uint8_t {
        Extension,         // the value of extensions.pairs[index]
        CommentContext,    // the context of comments[index]
        CommentExtension,  // the value of comments[index].extensions.pairs[item]
    };
    Field field = Field::Extension;
    std::size_t index = 0;
    std::size_t item = 0;
    SharedText text;

    bool operator==(const SharedTextPlace& other) const {
        return field == other.field && index == other.index && item == other.item &&
               (text == other.text || (text && other.text && *text == *other.text));
    }
};

// The places of one unit, in the order they were made.
using SharedTexts = std::vector<SharedTextPlace>;

// Copies every shared text into its place. Places that do not exist in the
// unit (a list cut shorter since) are passed over.
void fill_shared_texts(UnitData& unit, const SharedTexts& shared);

// What the places hold besides the texts, which are counted where they are
// made once.
std::uint64_t shared_texts_heap_size(const SharedTexts& shared) noexcept;

// Equal texts held once. Every unit read from a host document comes with its
// own copy of a text the units share (a note of their group), so a whole
// document held natively keeps one of them through a pool. The pool
// remembers a fixed number of texts, each in a slot its hash picks, and
// makes a text shared only once it recurs: a document of texts that never
// recur costs it a hash of each and nothing held.
class SharedTextPool {
public:
    // A shared text equal to `text` (made of it when `text` is the second
    // of its kind the slot has seen), or null when `text` is to stay the
    // caller's own.
    SharedText share(std::string& text);

private:
    struct Slot {
        std::uint64_t hash = 0;
        bool seen = false;  // a text of this hash came before
        SharedText text;    // the shared one, once it recurred
    };
    static constexpr std::size_t kSlots = 1024;
    hash::TextKeyHash hash_;
    std::vector<Slot> slots_ = std::vector<Slot>(kSlots);
};

}  // namespace zarno
