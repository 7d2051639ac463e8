/*
 * Reserves 128 bytes first, so that plain paths that fit are written in place.
 */
#include "json/structural_key.hpp"

#include "json/json_token.hpp"

namespace zarno::json {

std::string structural_key(std::span<const std::string> path) {
    std::string key;
    key.reserve(128);
    append_json_string_array(key, path);
    return key;
}

}  // namespace zarno::json
