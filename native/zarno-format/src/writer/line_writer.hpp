#pragma once
// The canonical line forms of the native document. Every line is measured
// before any byte of it is written, and refused whole past the line limit.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "io/byte_output.hpp"
#include "writer/document_write_error.hpp"

namespace zarno::writer {

using WriteResult = std::expected<void, DocumentWriteError>;

// Bytes write_quoted_string writes for `text`, both quotes included.
std::uint64_t quoted_length(std::string_view text) noexcept;
// "text" with `\"`, `\\`, `\b`, `\t`, `\n`, `\f`, `\r`, other controls as
// `\u00xx`; everything else (the solidus, DEL, non-ASCII) as its own bytes.
WriteResult write_quoted_string(io::BufferedOutput& out, std::string_view text);

// Sum of line-length parts that saturates instead of wrapping.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept;
// The line-too-long error for a measured length past the limit, else ok.
WriteResult check_line_length(std::uint64_t length);
// Two spaces per level.
WriteResult write_indentation(io::BufferedOutput& out, std::uint64_t depth);

// name {   or   name "key" {
WriteResult write_block_header_line(io::BufferedOutput& out, std::uint64_t depth, std::string_view name,
                                    std::optional<std::string_view> key);
// }
WriteResult write_block_end_line(io::BufferedOutput& out, std::uint64_t depth);
// key = "text"
WriteResult write_string_property_line(io::BufferedOutput& out, std::uint64_t depth, std::string_view key,
                                       std::string_view text);
// key = -12
WriteResult write_integer_property_line(io::BufferedOutput& out, std::uint64_t depth, std::string_view key,
                                        std::int64_t value);
// key = raw   (identifier values: status, plural category, tag kind names)
WriteResult write_raw_property_line(io::BufferedOutput& out, std::uint64_t depth, std::string_view key,
                                    std::string_view raw);
// key = ["a", "b"]   at depth 1, for at least one text (empty lists are left out).
WriteResult write_string_array_line(io::BufferedOutput& out, std::string_view key,
                                    std::span<const std::string> texts);

}  // namespace zarno::writer
