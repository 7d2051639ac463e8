/*
 * Checks the fixed opening of a document and then hands the same reader to the document block
 * decoder. The steps consume lines from one shared LineReader, so they work only in the order
 * magic line, block header, block items. Each step stops at its first error and passes it up
 * unchanged. End of input gets a message of its own in the first two steps, placed where the input
 * ended.
 */
#include "parser/document_opening.hpp"

#include <string>
#include <utility>

#include "parser/document_block.hpp"
#include "parser/line_lexer.hpp"
#include "text/quoted_form.hpp"

namespace zarno::parser {
namespace {

// An optional "+" and decimal digits only, within 32 bits unsigned.
std::optional<std::uint32_t> parse_version_number(std::string_view text) noexcept {
    // Only one sign is dropped: `++1` fails on the second plus in the loop, and a lone `+` leaves
    // nothing and is refused below.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Tested after every digit, so `value` is at most 4294967295 before the next
        // multiplication and the 64-bit arithmetic cannot overflow. Leading zeros add nothing, so
        // `0001` reads as 1 however long it gets.
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

DocumentParseError expected_magic_line(const DocumentLine& line) {
    std::string message = "expected magic line ";
    append_quoted_form(message, kMagicLine);
    return make_parse_error(ParseErrorKind::magic_line, std::move(message), line_content_span(line));
}

}  // namespace

ParseResult<void> expect_magic_line(LineReader& reader) {
    auto next = next_document_line(reader);
    if (!next) return std::unexpected(std::move(next.error()));
    // Two layers: the outer result carries a read error, the inner optional is empty at the end of
    // the input.
    if (!next->has_value()) {
        return std::unexpected(make_parse_error(ParseErrorKind::magic_line, "missing Zarno magic line",
                                                SourceSpan::at(end_of_input_position(reader))));
    }
    const DocumentLine& line = **next;
    // Checked before the text, so an indented magic line is reported for its indentation.
    auto indented = expect_indentation(line, 0);
    if (!indented) return std::unexpected(std::move(indented.error()));
    const std::string_view content = line_content(line);
    if (content == kMagicLine) return {};
    constexpr std::string_view kMagicWord = "@zarno ";
    // The word includes its space, so `@zarno1` is a malformed magic line and not a version.
    if (!content.starts_with(kMagicWord)) return std::unexpected(expected_magic_line(line));
    const std::string_view version = content.substr(kMagicWord.size());
    // A version that reads as 1 but is spelled otherwise is a malformed magic
    // line, not another schema.
    if (parse_version_number(version) == 1u) return std::unexpected(expected_magic_line(line));
    // `@zarno 2` arrives here, and so does `@zarno x`, whose version is no number at all. `@zarno
    // 01` and `@zarno +1` read as 1 and were turned away above.
    std::string message = "unsupported Zarno schema version ";
    append_quoted_form(message, version);
    return std::unexpected(
        make_parse_error(ParseErrorKind::schema_version, std::move(message), line_content_span(line)));
}

ParseResult<void> expect_document_block_header(LineReader& reader) {
    auto next = next_document_line(reader);
    if (!next) return std::unexpected(std::move(next.error()));
    if (!next->has_value()) {
        return std::unexpected(make_parse_error(ParseErrorKind::document_block, "missing document block",
                                                SourceSpan::at(end_of_input_position(reader))));
    }
    auto indented = expect_indentation(**next, 0);
    if (!indented) return std::unexpected(std::move(indented.error()));
    // The line is moved into the parser, so the check below takes its position from the span that
    // the entry carries.
    auto entry = parse_block_header(std::move(**next));
    if (!entry) return std::unexpected(std::move(entry.error()));
    // The kind matters as much as the name: `document "x" {` is a named block and `document = 1` a
    // property, and both are refused.
    if (entry->kind != EntryKind::block || entry->name != "document") {
        return std::unexpected(make_parse_error(ParseErrorKind::document_block,
                                                "expected `document {` after the magic line", entry->span));
    }
    return {};
}

ParseResult<DocumentHeader> read_document_header(LineReader& reader) {
    auto magic = expect_magic_line(reader);
    if (!magic) return std::unexpected(std::move(magic.error()));
    auto opened = expect_document_block_header(reader);
    if (!opened) return std::unexpected(std::move(opened.error()));
    return decode_document_block(reader);
}

}  // namespace zarno::parser
