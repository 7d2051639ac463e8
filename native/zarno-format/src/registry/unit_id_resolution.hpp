#pragma once
// How a preferred unit identifier becomes one that is unique within a
// document, and the identifier forms of TMX and XLIFF input. Every form is
// deterministic: the same inputs in the same order give the same
// identifiers in every run, whatever the registry's hash keys.

#include <cstdint>
#include <string>
#include <string_view>

#include "io/file.hpp"
#include "registry/unit_id_registry.hpp"

namespace zarno::registry {

// preferred when it is new; otherwise preferred#n with n its next suffix
// (2, 3, ...), skipping candidates that are taken already. Every identifier
// handed out is registered with the value 2, so it gets suffixes of its own
// when it comes again (a#2#2).
io::Result<std::string> resolve_unique_id(UnitIdRegistry& registry, std::string_view preferred);
// The same for a preferred identifier the caller hands over: when it is new,
// it comes back as it was given, without a copy.
io::Result<std::string> resolve_owned_unique_id(UnitIdRegistry& registry, std::string&& preferred);

// raw resolved as above; an empty raw becomes auto_<counter>, and the
// caller's counter advances even when the resolution fails.
io::Result<std::string> resolve_tmx_id(UnitIdRegistry& registry, std::uint64_t& counter, std::string_view raw);

// The preferred identifier of an XLIFF unit. With v2: parent:raw, raw,
// parent, or the resource number, by which of raw and parent are non-empty.
// Without v2: raw, or the resource number (parent is not used).
std::string xliff_id_candidate(std::string_view raw, std::string_view parent, std::uint64_t resource, bool v2);

// candidate when it is new; otherwise <resource>:<candidate> resolved with
// resolve_unique_id.
io::Result<std::string> resolve_xliff_id(UnitIdRegistry& registry, std::string_view candidate,
                                         std::uint64_t resource);

}  // namespace zarno::registry
