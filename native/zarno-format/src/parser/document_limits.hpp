#pragma once
// The fixed limits of the native document, shared by reader and writer so
// that every line the writer accepts is one the reader accepts.

#include <cstddef>
#include <cstdint>

namespace zarno {

// Bytes of a line before its LF (a CR before the LF counts).
inline constexpr std::uint64_t kDocumentLineLimit = 1'048'576;
// Deepest indentation level, two spaces per level.
inline constexpr std::uint64_t kDocumentDepthLimit = 16;
// Size of one read of the input.
inline constexpr std::size_t kDocumentBufferSize = 65'536;

}  // namespace zarno
