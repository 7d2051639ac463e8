#pragma once
// The native state and method logic behind the Python class
// IdentityRegistry: one registry and the counter of generated TMX
// identifiers. The Python wrapper converts the arguments, holds the borrow
// flag and the interpreter lock, and turns an error into its exception;
// everything else happens here.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "io/file.hpp"
#include "registry/unit_id_registry.hpp"

namespace zarno::registry {

class IdentityRegistryState {
public:
    // resolve_unique_id(preferred).
    io::Result<std::string> resolve(std::string_view preferred);
    // The parts joined with "." (none: the empty identifier), then resolved.
    io::Result<std::string> resolve_path(std::span<const std::string_view> path);
    // resolve_tmx_id with this object's generated counter (auto_0, auto_1, ...).
    io::Result<std::string> tmx(std::string_view raw);
    // resolve_xliff_id(xliff_id_candidate(raw, parent, resource, v2), resource).
    io::Result<std::string> xliff(std::string_view raw, std::string_view parent, std::uint64_t resource, bool v2);
    // cell resolved when it is not empty, else <format_label>:<index>. The
    // wrapper passes an empty cell when id_column is negative or not below the
    // row's length (it takes the length only for a non-negative id_column);
    // a cell that is not a str is its TypeError before this is called.
    io::Result<std::string> resolve_tabular(std::string_view cell, std::uint64_t index,
                                            std::string_view format_label);

    std::uint64_t generated_counter() const noexcept { return generated_counter_; }

private:
    UnitIdRegistry registry_;              // every identifier handed out here
    std::uint64_t generated_counter_ = 0;  // number of the next auto_<n>
};

}  // namespace zarno::registry
