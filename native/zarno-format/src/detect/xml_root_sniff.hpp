#pragma once
// The XML root sniff: names an XML input by the local name of its first
// element, reading nothing past that element's start tag and at most 64 MiB.
// It never fails: anything it cannot read or does not recognise answers
// nothing.

#include <cstdint>
#include <optional>

#include "detect/format_label.hpp"
#include "detect/text_source.hpp"

namespace zarno::detect {

// Input bytes the sniff may read; the input ends there for it.
inline constexpr std::uint64_t kSniffInputLimit = 67'108'864;

enum class RootNameTable : std::uint8_t {
    Basic,     // xliff, tmx, html
    Extended,  // also p, div, body and head as html
};

// The label of a root's local name (after the first ":"), ASCII case folded.
std::optional<FormatLabel> root_name_label(std::string_view qualified_name, RootNameTable table) noexcept;

// Reads from the source's current position, which the caller has put past
// a byte-order mark.
std::optional<FormatLabel> sniff_xml_root(TextSource& source, RootNameTable table);

}  // namespace zarno::detect
