/*
 * Opens a native document and then yields its units one at a time. Opening reads through the
 * document block and moves the line state, the header and an empty identifier registry into a
 * DocumentReader, which every later read changes in place. Each read takes a unit's header line,
 * registers its identifier, and only then decodes the block that follows. A failure leaves the
 * line state wherever it stopped, possibly in the middle of a block.
 */
#include "parser/document_reader.hpp"

#include <utility>

#include "io/file.hpp"
#include "parser/document_opening.hpp"
#include "parser/entry_accessors.hpp"
#include "parser/line_lexer.hpp"
#include "parser/unit_block.hpp"
#include "text/quoted_form.hpp"

namespace zarno::parser {
namespace {

// Identifiers are registered with the next numbered suffix, as everywhere.
constexpr std::uint64_t kFirstSuffix = 2;

DocumentParseError duplicate_unit_id(const SourceSpan& span, std::string_view id) {
    std::string message = "duplicate unit id ";
    append_quoted_form(message, id);
    return make_parse_error(ParseErrorKind::duplicate, std::move(message), span);
}

}  // namespace

ParseResult<DocumentReader> open_document_reader(std::unique_ptr<io::ByteSource> input) {
    // The line state owns the input: returning an error drops and closes it.
    LineReader lines(std::move(input));
    auto header = read_document_header(lines);
    if (!header) return std::unexpected(std::move(header.error()));
    // The line state moves only after the header is read, so the first unit is read from where the
    // block ended.
    return DocumentReader{std::move(lines), std::move(*header), registry::UnitIdRegistry(), false};
}

std::expected<DocumentReader, DocumentReadError> open_document_reader(std::string_view path) {
    auto file = io::open_for_reading(path);
    // The path is copied into the failure, since the caller's view may not outlive it.
    if (!file) return std::unexpected(DocumentOpenFailure{std::move(file.error()), std::string(path)});
    auto reader = open_document_reader(std::make_unique<io::FileSource>(std::move(*file)));
    if (!reader) return std::unexpected(std::move(reader.error()));
    // The move rewraps the reader in the wider error type without copying it, which its sole
    // ownership of the input would forbid.
    return std::move(*reader);
}

ParseResult<std::optional<KeyedUnit>> read_next_unit(DocumentReader& reader) {
    if (reader.at_end) return std::nullopt;
    auto next = next_document_line(reader.lines);
    if (!next) return std::unexpected(std::move(next.error()));
    if (!next->has_value()) {
        // Remembered so that later calls return above without touching the input.
        reader.at_end = true;
        return std::nullopt;
    }
    if (auto top = expect_indentation(**next, 0); !top) return std::unexpected(std::move(top.error()));
    auto entry = parse_block_header(std::move(**next));
    if (!entry) return std::unexpected(std::move(entry.error()));
    // Only the name is tested here. `unit {` passes and then fails in `expect_named_block` with
    // "unit must be a named block".
    if (entry->name != "unit") {
        return std::unexpected(
            make_parse_error(ParseErrorKind::syntax, "expected a top-level `unit \"id\" {` block", entry->span));
    }
    // Kept because the entry is moved on the next line, while registry and duplicate errors must
    // still point at the header line.
    const SourceSpan span = entry->span;
    auto id = expect_named_block(std::move(*entry));
    if (!id) return std::unexpected(std::move(id.error()));
    // The identifier stays registered whatever its block turns out to be.
    auto registered = registry::register_unit_id(reader.unit_ids, *id, kFirstSuffix);
    if (!registered) return std::unexpected(registry_error_to_parse_error(span, std::move(registered.error())));
    // Decided before the block is decoded, so a repeated identifier is reported even when its
    // block is malformed too.
    if (!registered->inserted) return std::unexpected(duplicate_unit_id(span, *id));
    auto unit = decode_unit_block(reader.lines);
    if (!unit) return std::unexpected(std::move(unit.error()));
    return KeyedUnit{std::move(*id), std::move(*unit)};
}

}  // namespace zarno::parser
