/*
 * Makes each long text of an open ancestor once and hands the same shared string to the units that
 * ask for it. enter first matches the levels to the open ancestors by serial; the free functions
 * at the end then choose between a private copy and a text cached at the origin's level. held_
 * follows the total size of the cached texts, so whatever adds or drops an entry adjusts it too.
 */
#include "interchange/ancestor_texts.hpp"

#include <memory>
#include <string>
#include <utility>

namespace zarno::interchange {
namespace {

// A short text is copied into the unit's own string, while one of kShareThreshold bytes or more is
// passed on as the shared pointer.
UnitText as_unit_text(const SharedText& text) {
    if (text->size() < kShareThreshold) return UnitText{*text, {}};
    return UnitText{{}, text};
}

// Attributes are numbered across the whole tree, so equal positions in two elements of a level get
// different keys: first_attribute 12 and i 2 give 14.
std::uint32_t attribute_index(const RetainedElement& element, std::size_t i) noexcept {
    return element.tree().node(element.index()).first_attribute + static_cast<std::uint32_t>(i);
}

}  // namespace

void AncestorTexts::enter(std::span<const std::uint64_t> serials) {
    if (levels_.size() > serials.size()) {
        // The sizes must leave held_ before resize destroys the texts they are read from.
        for (std::size_t i = serials.size(); i < levels_.size(); ++i) {
            for (const auto& [key, text] : levels_[i].texts) held_ -= text->size();
        }
        levels_.resize(serials.size());
    }
    if (levels_.size() < serials.size()) levels_.resize(serials.size());
    for (std::size_t i = 0; i < serials.size(); ++i) {
        Level& level = levels_[i];
        // An unchanged serial means the same element is still open, so its texts stay; otherwise
        // the level is emptied for the new one.
        if (level.serial == serials[i]) continue;
        for (const auto& [key, text] : level.texts) held_ -= text->size();
        level.texts.clear();
        level.serial = serials[i];
    }
}

template <class Make>
const SharedText& AncestorTexts::text(std::size_t level, Kind kind, std::uint32_t index, Make&& make) {
    auto& texts = levels_[level].texts;
    auto found = texts.find(key(kind, index));
    if (found == texts.end()) {
        // make runs only on a miss, so a text is built and counted in held_ once per level, kind
        // and index.
        auto made = std::make_shared<const std::string>(make());
        held_ += made->size();
        found = texts.emplace(key(kind, index), std::move(made)).first;
    }
    return found->second;
}

const SharedText& AncestorTexts::serialised(std::size_t level, const RetainedElement& element) {
    return text(level, Kind::Serialised, element.index(), [&] {
        std::string out;
        append_serialized_element(out, element);
        return out;
    });
}

const SharedText* AncestorTexts::made_serialisation(std::size_t level, const RetainedElement& element) const {
    const auto& texts = levels_[level].texts;
    const auto found = texts.find(key(Kind::Serialised, element.index()));
    return found == texts.end() ? nullptr : &found->second;
}

const SharedText& AncestorTexts::flattened(std::size_t level, const RetainedElement& element) {
    return text(level, Kind::Flattened, element.index(), [&] { return flatten_text(element); });
}

const SharedText& AncestorTexts::attribute(std::size_t level, const RetainedElement& element, std::size_t i) {
    return text(level, Kind::Attribute, attribute_index(element, i),
                [&] { return std::string(element.attribute_at(i).value); });
}

void AncestorTexts::adopt_attribute(std::size_t level, const RetainedElement& element, std::size_t i,
                                    const SharedText& text) {
    // A text already cached under this key stays, and held_ grows only when the given one is
    // really inserted.
    if (levels_[level].texts.try_emplace(key(Kind::Attribute, attribute_index(element, i)), text).second) {
        held_ += text->size();
    }
}

UnitText flattened_text(const TextOrigin& origin, const RetainedElement& element) {
    if (origin.texts == nullptr) return UnitText{flatten_text(element), {}};
    return as_unit_text(origin.texts->flattened(origin.level, element));
}

UnitText attribute_text(const TextOrigin& origin, const RetainedElement& element, std::size_t i) {
    const std::string_view value = element.attribute_at(i).value;
    // The value's length is known beforehand, so a short one never enters the cache, unlike a
    // short flattened text.
    if (origin.texts == nullptr || value.size() < kShareThreshold) return UnitText{std::string(value), {}};
    return UnitText{{}, origin.texts->attribute(origin.level, element, i)};
}

io::InterchangeResult<UnitText> serialised_text(const TextOrigin& origin, const RetainedElement& element,
                                                std::uint64_t& budget) {
    if (origin.texts == nullptr) {
        auto text = serialize_element_capped(element, budget);
        if (!text) return std::unexpected(std::move(text.error()));
        return UnitText{std::move(*text), {}};
    }
    // A serialisation made before tells its size; otherwise it is worked
    // out first, so that a unit over budget fails before anything is made.
    const SharedText* made = origin.texts->made_serialisation(origin.level, element);
    const std::uint64_t size = made != nullptr ? (*made)->size() : serialized_element_size(element);
    // Each unit pays the full size even when the text is already made: with a budget of 1000, one
    // of 600 bytes leaves 400, and a second of that size fails with the budget still at 400.
    if (size > budget) return io::fail_message(std::string(kSemanticDataExceeded));
    budget -= size;
    return as_unit_text(origin.texts->serialised(origin.level, element));
}

}  // namespace zarno::interchange
