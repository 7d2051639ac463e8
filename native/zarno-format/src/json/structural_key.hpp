#pragma once
// The structural key: a path of member names written as a compact JSON
// array of strings (`[]`, `["a"]`, `["a","b"]`). It matches source strings
// to their translations in target files and is what units carry as their
// "json_path".

#include <span>
#include <string>

namespace zarno::json {

// Cannot fail: names taken from documents or from Python are UTF-8.
std::string structural_key(std::span<const std::string> path);

}  // namespace zarno::json
