/*
 * Builds a candidate identifier from each kind of input and passes it to a resolver along with the
 * one registry_, so identifiers from all sources share a single pool.
 */
#include "registry/identity_registry.hpp"

#include "registry/unit_id_resolution.hpp"

namespace zarno::registry {

io::Result<std::string> IdentityRegistryState::resolve(std::string_view preferred) {
    return resolve_unique_id(registry_, preferred);
}

io::Result<std::string> IdentityRegistryState::resolve_path(std::span<const std::string_view> path) {
    std::string joined;
    for (std::size_t i = 0; i < path.size(); ++i) {
        // Tests the position, not whether joined is empty, so empty parts keep their dot: {"",
        // "a"} gives ".a" and {"a", "", "b"} gives "a..b".
        if (i != 0) joined += '.';
        joined.append(path[i]);
    }
    return resolve_unique_id(registry_, joined);
}

io::Result<std::string> IdentityRegistryState::tmx(std::string_view raw) {
    return resolve_tmx_id(registry_, generated_counter_, raw);
}

io::Result<std::string> IdentityRegistryState::xliff(std::string_view raw, std::string_view parent,
                                                     std::uint64_t resource, bool v2) {
    return resolve_xliff_id(registry_, xliff_id_candidate(raw, parent, resource, v2), resource);
}

io::Result<std::string> IdentityRegistryState::resolve_tabular(std::string_view cell, std::uint64_t index,
                                                               std::string_view format_label) {
    // Only a zero-length cell falls back; a cell of spaces is resolved as it stands.
    if (!cell.empty()) return resolve_unique_id(registry_, cell);
    std::string fallback(format_label);
    fallback += ':';
    fallback += std::to_string(index);
    // The fallback is resolved like a cell: label "csv" and index 3 give "csv:3", the same
    // candidate as a cell holding that text.
    return resolve_unique_id(registry_, fallback);
}

}  // namespace zarno::registry
