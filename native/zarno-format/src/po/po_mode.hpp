#pragma once
// How a PO file maps to units: msgid as source with msgstr as target
// (gettext), msgid as source alone (source, for templates), or the
// translation as source (target_as_source). Auto is resolved from the file
// name when a file is opened and never stays in an open input.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "io/interchange_error.hpp"

namespace zarno::po {

enum class PoMode : std::uint8_t {
    Auto = 0,
    Gettext = 1,
    Source = 2,
    TargetAsSource = 3,
};

// The name of each mode, as written into the "po_import_mode" extension.
inline constexpr std::array<std::string_view, 4> kPoModeNames = {"auto", "gettext", "source", "target_as_source"};

constexpr std::string_view po_mode_name(PoMode mode) noexcept { return kPoModeNames[static_cast<std::size_t>(mode)]; }

// Exact, case-sensitive: the four names and the aliases "msgid_as_source"
// (gettext) and "msgid_as_id" (target_as_source). Anything else is the
// message error "PO mode must be 'auto', 'gettext', 'source', or
// 'target_as_source', got {}" with the text in quoted form.
io::InterchangeResult<PoMode> parse_po_mode(std::string_view text);

// parse_po_mode of the text when there is one, else `fallback` unchanged
// (which may itself be an error).
io::InterchangeResult<PoMode> parse_optional_po_mode(std::optional<std::string_view> text,
                                                     io::InterchangeResult<PoMode> fallback);

// Auto as the file name decides: source for a last path component whose
// extension is "pot" in any ASCII case, gettext otherwise. Other modes pass.
PoMode resolve_po_mode(PoMode mode, std::string_view path) noexcept;

}  // namespace zarno::po
