#pragma once
// Texts of the elements around units, made once. Every unit of an XLIFF file
// carries what the file, its groups and an XLIFF 2 unit element kept before
// it (a header serialised, notes, original data, context groups, attribute
// values): the reader makes each such text once while its ancestor stays
// open, and units share it instead of copying it, unless it is short enough
// to sit inside a string (kShareThreshold).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "interchange/extension_writer.hpp"
#include "interchange/retained_element.hpp"
#include "io/interchange_error.hpp"
#include "model/shared_text.hpp"

namespace zarno::interchange {

class AncestorTexts {
public:
    // Before a unit is assembled: the serial of each open ancestor, outermost
    // first, tells it from earlier elements at the same depth; the texts of
    // elements no longer open are dropped.
    void enter(std::span<const std::uint64_t> serials);

    // Texts of an element kept under ancestor `level` (the ancestor itself
    // for attributes): its serialisation, its flattened text, the value of
    // its attribute `i`.
    const SharedText& serialised(std::size_t level, const RetainedElement& element);
    // The serialisation when it was made already, else null.
    const SharedText* made_serialisation(std::size_t level, const RetainedElement& element) const;
    const SharedText& flattened(std::size_t level, const RetainedElement& element);
    const SharedText& attribute(std::size_t level, const RetainedElement& element, std::size_t i);

    // Takes a text made already for the value of the element's attribute
    // `i` (the value a unit's metadata carries), so that its data shares
    // that one text.
    void adopt_attribute(std::size_t level, const RetainedElement& element, std::size_t i, const SharedText& text);

    // Bytes of text held.
    std::uint64_t held_bytes() const noexcept { return held_; }

private:
    enum class Kind : std::uint64_t { Serialised = 0, Flattened = 1, Attribute = 2 };
    struct Level {
        std::uint64_t serial = 0;
        std::unordered_map<std::uint64_t, SharedText> texts;  // by kind and node or attribute index
    };
    static std::uint64_t key(Kind kind, std::uint32_t index) noexcept {
        return static_cast<std::uint64_t>(kind) << 32 | index;
    }
    template <class Make>
    const SharedText& text(std::size_t level, Kind kind, std::uint32_t index, Make&& make);

    std::vector<Level> levels_;
    std::uint64_t held_ = 0;
};

// Where an element that assembly reads stands: inside an ancestor whose
// texts the reader keeps (`texts` set), or in the unit itself.
struct TextOrigin {
    AncestorTexts* texts = nullptr;
    std::size_t level = 0;
};

// The texts of an element for a unit: made once and shared when the origin
// keeps texts and the text is not short, else made here.
UnitText flattened_text(const TextOrigin& origin, const RetainedElement& element);
UnitText attribute_text(const TextOrigin& origin, const RetainedElement& element, std::size_t i);
// The serialisation is charged to the unit's budget whether shared or not:
// "XML expanded semantic data exceeds 64 MiB" when it does not fit.
io::InterchangeResult<UnitText> serialised_text(const TextOrigin& origin, const RetainedElement& element,
                                                std::uint64_t& budget);

}  // namespace zarno::interchange
