#pragma once
// Bytes to logical lines: the input buffer, the line and byte counters, the
// line and depth limits, and the walk over the items of a block.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "io/byte_source.hpp"
#include "parser/document_entry.hpp"
#include "parser/document_line.hpp"
#include "parser/document_limits.hpp"
#include "parser/parse_error.hpp"

namespace zarno::parser {

// The reading state of one document. It only moves forward; after an error
// the read is over and the reader is dropped.
struct LineReader {
    explicit LineReader(std::unique_ptr<io::ByteSource> input);

    std::unique_ptr<io::ByteSource> source;  // where the bytes come from
    std::unique_ptr<char[]> buffer;      // one read of up to kDocumentBufferSize bytes
    std::size_t read_position = 0;       // next unconsumed byte in `buffer`
    std::size_t filled = 0;              // bytes of `buffer` holding input
    bool input_ended = false;            // a read returned 0; nothing more to read
    std::uint64_t line_count = 0;        // physical lines taken so far
    std::uint64_t byte_offset = 0;       // bytes consumed so far, line ends included
    std::uint64_t line_limit = kDocumentLineLimit;
    std::uint64_t depth_limit = kDocumentDepthLimit;
};

// Where "the line after the last line" is: the position of errors met at the
// end of the input.
SourcePosition end_of_input_position(const LineReader& reader) noexcept;

// The next logical line (comment and blank lines skipped), or none at the
// end of the input.
ParseResult<std::optional<DocumentLine>> next_document_line(LineReader& reader);

// The line must stand at `depth`.
ParseResult<void> expect_indentation(const DocumentLine& line, std::uint64_t depth);

// One step through a block: its next item, or its closing brace.
struct BlockItem {
    std::optional<DocumentEntry> entry;  // none at the closing brace
    SourceSpan closing_brace;            // the "}" when `entry` is none

    bool at_end() const noexcept { return !entry.has_value(); }
};

// The next item of the block whose items stand at `depth` (its "}" at
// depth - 1); `label` names the block in messages ("document", "unit", ...).
ParseResult<BlockItem> expect_block_end(LineReader& reader, std::uint64_t depth,
                                        std::string_view label);

}  // namespace zarno::parser
