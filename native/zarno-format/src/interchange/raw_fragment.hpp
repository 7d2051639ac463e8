#pragma once
// The raw XML fragment of a unit with semantic data: the unit element as
// written (references resolved, comments and processing instructions left
// out), wrapped in an element that declares every namespace the unit's
// ancestors declared, so that it reads as a well-formed document of its own:
// "<zarno-fragment xmlns=\"...\" xmlns:p=\"...\"><trans-unit ...>...</trans-unit></zarno-fragment>".

#include <cstdint>
#include <string>

#include "interchange/retained_element.hpp"
#include "io/interchange_error.hpp"

namespace zarno::interchange {

// What the fragment's start tag spends on repeating `declarations`, those
// of the unit's ancestors (collect_namespace_declarations over them,
// outermost first): every unit under them repeats them, so the readings
// that build fragments charge it against their ancestor bound. Saturating.
std::uint64_t fragment_declarations_size(const NamespaceScope& declarations) noexcept;

// The exact size of the fragment, saturating; `declarations_size` is
// fragment_declarations_size of its declarations, which the caller has
// charged already.
std::uint64_t raw_fragment_size(std::uint64_t declarations_size, const RetainedElement& unit_element) noexcept;

// The fragment, written into a buffer of exactly its size; "XML expanded
// semantic data exceeds 64 MiB" when that passes 64 MiB.
io::InterchangeResult<std::string> build_raw_fragment(const NamespaceScope& declarations,
                                                      std::uint64_t declarations_size,
                                                      const RetainedElement& unit_element);

}  // namespace zarno::interchange
