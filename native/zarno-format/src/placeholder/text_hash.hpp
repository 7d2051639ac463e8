#pragma once
// A keyed hash for maps whose keys come from the text being processed. The
// key is drawn at random once per thread, so that keys that collide cannot be
// prepared in advance to make lookups slow.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zarno::placeholder {

// SipHash-1-3 of the bytes under this thread's random key.
std::uint64_t keyed_text_hash(std::string_view text);

struct KeyedTextHash {
    std::size_t operator()(std::string_view text) const { return static_cast<std::size_t>(keyed_text_hash(text)); }
};

}  // namespace zarno::placeholder
