#include "po/po_writer.hpp"

#include <array>
#include <charconv>
#include <memory>
#include <utility>

#include "io/file.hpp"
#include "po/po_export_header.hpp"
#include "po/po_input.hpp"
#include "po/po_units_to_entries.hpp"
#include "text/quoted_form.hpp"
#include "text/white_space.hpp"

namespace zarno::po {
namespace {

// The letter written after a backslash for each byte that is escaped; 0
// for every byte written as it is.
constexpr std::array<char, 256> kEscapeLetters = [] {
    std::array<char, 256> letters{};
    letters[0x07] = 'a';
    letters[0x08] = 'b';
    letters['\t'] = 't';
    letters['\n'] = 'n';
    letters[0x0B] = 'v';
    letters[0x0C] = 'f';
    letters['\r'] = 'r';
    letters['"'] = '"';
    letters['\\'] = '\\';
    return letters;
}();

char escape_letter(char c) noexcept { return kEscapeLetters[static_cast<unsigned char>(c)]; }

std::uint64_t escaped_length(std::string_view text) noexcept {
    std::uint64_t length = text.size();
    for (const char c : text) length += escape_letter(c) != 0 ? 1 : 0;
    return length;
}

bool is_utf8_continuation(char c) noexcept { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Each line of a comment: the pieces between line breaks. A lone CR counts
// as a line break too: many readers take it as one, and a raw CR would let
// a comment forge lines of its own.
template <class Visit>
void for_each_comment_piece(std::string_view rest, Visit visit) {
    for (;;) {
        const std::size_t cut = rest.find_first_of("\r\n");
        visit(rest.substr(0, cut));
        if (cut == std::string_view::npos) return;
        const bool crlf = rest[cut] == '\r' && cut + 1 < rest.size() && rest[cut + 1] == '\n';
        rest.remove_prefix(cut + (crlf ? 2 : 1));
    }
}

// The pieces of a flag between CR and LF, trimmed, empty ones left out: a
// flag value can never carry a line break into a "#," line.
template <class Visit>
void for_each_flag_piece(std::string_view rest, Visit visit) {
    for (;;) {
        const std::size_t cut = rest.find_first_of("\r\n");
        const std::string_view piece = text::trim_white_space(rest.substr(0, cut));
        if (!piece.empty()) visit(piece);
        if (cut == std::string_view::npos) return;
        rest.remove_prefix(cut + 1);
    }
}

// "path:line", or the path alone.
std::uint64_t reference_length(PoReferenceView reference) noexcept {
    return reference.ref_path.size() + (reference.ref_line.empty() ? 0 : 1 + reference.ref_line.size());
}

std::string line_too_long_tail(std::uint64_t length) {
    return " needs a PO line of " + std::to_string(length) + " bytes, more than the " + std::to_string(kPoLineLimit) +
           "-byte line limit";
}

// The output with its first failure kept: later writes do nothing, and the
// failure is reported once, when the entry is done.
class PoLines {
public:
    explicit PoLines(io::BufferedOutput& out) noexcept : out_(out) {}

    void put(std::string_view bytes) {
        if (error_) return;
        if (auto written = out_.write(bytes); !written) error_.emplace(std::move(written.error()));
    }

    void put_escaped(std::string_view text) {
        std::size_t run = 0;
        for (std::size_t at = 0; at < text.size(); ++at) {
            const char letter = escape_letter(text[at]);
            if (letter == 0) continue;
            put(text.substr(run, at - run));
            const char pair[2] = {'\\', letter};
            put(std::string_view(pair, 2));
            run = at + 1;
        }
        put(text.substr(run));
    }

    // keyword "text" (or "text" alone for an empty keyword) on one line.
    // A line that would pass the line limit of PO readers becomes keyword
    // "" and the text in pieces on continuation lines, cut between
    // characters (an escape is never cut).
    void put_string_line(std::string_view keyword, std::string_view text) {
        const std::uint64_t lead = keyword.empty() ? 0 : keyword.size() + 1;
        const bool fits = lead + 2 + 2 * static_cast<std::uint64_t>(text.size()) <= kPoLineLimit ||
                          lead + 2 + escaped_length(text) <= kPoLineLimit;
        if (!keyword.empty()) {
            put(keyword);
            put(fits ? " \"" : " \"\"\n");
        } else if (fits) {
            put("\"");
        }
        if (fits) {
            put_escaped(text);
            put("\"\n");
            return;
        }
        constexpr std::uint64_t kRoom = kPoLineLimit - 2;  // between the quotes
        std::size_t start = 0;
        std::uint64_t width = 0;
        for (std::size_t at = 0; at < text.size(); ++at) {
            const std::uint64_t step = escape_letter(text[at]) != 0 ? 2 : 1;
            if (width + step > kRoom) {
                // Back to the start of the character; its bytes escape to
                // themselves, so they count one each.
                std::size_t cut = at;
                while (cut > start && is_utf8_continuation(text[cut])) --cut;
                put_continuation(text.substr(start, cut - start));
                start = cut;
                width = at - cut;
            }
            width += step;
        }
        put_continuation(text.substr(start));
    }

    void put_comment_lines(std::string_view prefix, const PoTextList& comments) {
        for (const std::string_view comment : comments) {
            for_each_comment_piece(comment, [&](std::string_view piece) {
                put(prefix);
                put(" ");
                put(piece);
                put("\n");
            });
        }
    }

    // "#, " and the flags joined with ", ", each flag cut at CR and LF into
    // trimmed pieces, empty ones left out; no line without a piece. A line
    // that would pass the line limit goes on in a further "#," line.
    void put_flag_line(const PoTextList& flags) {
        std::uint64_t width = 0;  // of the current line; 0 before its first piece
        for (const std::string_view flag : flags) {
            for_each_flag_piece(flag, [&](std::string_view piece) {
                if (width != 0 && width + 2 + piece.size() > kPoLineLimit) {
                    put("\n");
                    width = 0;
                }
                put(width == 0 ? "#, " : ", ");
                put(piece);
                width += (width == 0 ? 3 : 2) + piece.size();
            });
        }
        if (width != 0) put("\n");
    }

    // "#:" and each reference after a space, going on in a further "#:"
    // line where the line limit would be passed.
    void put_references_line(const PoReferenceList& references) {
        std::uint64_t width = 0;
        for (const PoReferenceView reference : references) {
            const std::uint64_t length = reference_length(reference);
            if (width != 0 && width + 1 + length > kPoLineLimit) {
                put("\n");
                width = 0;
            }
            if (width == 0) {
                put("#:");
                width = 2;
            }
            put(" ");
            put(reference.ref_path);
            if (!reference.ref_line.empty()) {
                put(":");
                put(reference.ref_line);
            }
            width += 1 + length;
        }
        if (width != 0) put("\n");
    }

    PoWriteResult result() {
        if (error_) return io::fail_io(std::move(*error_));
        return {};
    }

private:
    void put_continuation(std::string_view piece) {
        put("\"");
        put_escaped(piece);
        put("\"\n");
    }

    io::BufferedOutput& out_;
    std::optional<io::IoError> error_;  // the first failure of the output
};

}  // namespace

void PoLineCheck::comment(std::string_view prefix, std::string_view text) {
    for_each_comment_piece(text, [&](std::string_view piece) { line(prefix.size() + 1 + piece.size()); });
}

void PoLineCheck::flag(std::string_view flag) {
    for_each_flag_piece(flag, [&](std::string_view piece) { line(3 + piece.size()); });
}

void PoLineCheck::reference(PoReferenceView reference) { line(3 + reference_length(reference)); }

std::optional<std::uint64_t> first_oversized_po_line(const PoEntry& entry) {
    PoLineCheck check;
    check.comments("#", entry.translator_comments);
    check.comments("#.", entry.extracted_comments);
    for (const PoReferenceView reference : entry.reference_list) check.reference(reference);
    for (const auto& flag : entry.flag_list) check.flag(flag);
    check.comments("#|", entry.previous_lines);
    return check.oversized;
}

std::optional<std::uint64_t> first_oversized_po_line(const PoHeader& header) {
    PoLineCheck check;
    check.comments("#", header.translator_comments);
    check.comments("#.", header.extracted_comments);
    for (const auto& flag : header.flag_list) check.flag(flag);
    check.comments("#|", header.previous_lines);
    return check.oversized;
}

io::InterchangeError po_line_too_long(std::string_view unit_id, std::uint64_t length) {
    std::string message = "unit ";
    append_quoted_form(message, unit_id);
    message += line_too_long_tail(length);
    return io::InterchangeError::message(std::move(message));
}

io::InterchangeError po_header_line_too_long(std::uint64_t length) {
    return io::InterchangeError::message("the PO header" + line_too_long_tail(length));
}

std::string escape_po_string(std::string_view text) {
    std::string escaped;
    escaped.reserve(escaped_length(text));
    for (const char c : text) {
        if (const char letter = escape_letter(c)) {
            escaped += '\\';
            escaped += letter;
        } else {
            escaped += c;
        }
    }
    return escaped;
}

template <class References>
std::string join_references(const References& references) {
    std::string joined;
    for (auto at = references.begin(); at != references.end(); ++at) {
        if (at != references.begin()) joined += ' ';
        const auto& reference = *at;
        joined += reference.ref_path;
        if (!reference.ref_line.empty()) {
            joined += ':';
            joined += reference.ref_line;
        }
    }
    return joined;
}

std::string join_po_references(const std::vector<PoReference>& references) { return join_references(references); }
std::string join_po_references(const PoReferenceList& references) { return join_references(references); }

PoWriteResult write_po_comment_lines(io::BufferedOutput& out, std::string_view prefix, const PoTextList& comments) {
    PoLines lines(out);
    lines.put_comment_lines(prefix, comments);
    return lines.result();
}

PoWriteResult write_po_header_entry(io::BufferedOutput& out, const PoHeader& header) {
    PoLines lines(out);
    lines.put_comment_lines("#", header.translator_comments);
    lines.put_comment_lines("#.", header.extracted_comments);
    lines.put_flag_line(header.flag_list);
    lines.put_comment_lines("#|", header.previous_lines);
    lines.put("msgid \"\"\nmsgstr \"\"\n");
    std::string field;
    for (const auto& [key, value] : header.header_fields) {
        field.assign(key);
        field += ": ";
        field += value;
        field += '\n';
        lines.put_string_line({}, field);
    }
    lines.put("\n");
    return lines.result();
}

PoWriteResult write_po_entry(io::BufferedOutput& out, const PoEntry& entry) {
    PoLines lines(out);
    lines.put_comment_lines("#", entry.translator_comments);
    lines.put_comment_lines("#.", entry.extracted_comments);
    lines.put_references_line(entry.reference_list);
    lines.put_flag_line(entry.flag_list);
    lines.put_comment_lines("#|", entry.previous_lines);
    if (entry.msgctxt) lines.put_string_line("msgctxt", *entry.msgctxt);
    lines.put_string_line("msgid", entry.msgid);
    if (entry.msgid_plural.empty()) {
        lines.put_string_line("msgstr", entry.msgstr);
    } else {
        lines.put_string_line("msgid_plural", entry.msgid_plural);
        std::array<char, 20> keyword{'m', 's', 'g', 's', 't', 'r', '['};
        for (const auto& [index, form] : entry.msgstr_forms) {
            char* end = std::to_chars(keyword.data() + 7, keyword.data() + keyword.size() - 1, index).ptr;
            *end++ = ']';
            lines.put_string_line(std::string_view(keyword.data(), static_cast<std::size_t>(end - keyword.data())),
                                  form);
        }
    }
    lines.put("\n");
    return lines.result();
}

io::InterchangeResult<io::BufferedOutput> create_po_output(std::string_view path) {
    auto file = io::open_for_writing(path);
    if (!file) return io::fail_io(std::move(file.error()));
    return io::BufferedOutput(std::make_unique<io::FileSink>(std::move(*file)));
}

PoWriteResult finish_po_output(io::BufferedOutput& out) {
    auto flushed = out.flush();
    auto closed = out.sink().close();
    if (!flushed) return io::fail_io(std::move(flushed.error()));
    if (!closed) return io::fail_io(std::move(closed.error()));
    return {};
}

void abandon_po_output(io::BufferedOutput& out, bool output_failed) {
    if (!output_failed) (void)out.flush();
    (void)out.sink().close();
}

io::InterchangeResult<PoFileContent> build_po_file_content(PoFileExportRequest& request) {
    PoFileContent content;
    auto header = po_header_from_extensions(request.extensions, request.target_locale);
    if (!header) return std::unexpected(std::move(header.error()));
    content.header = std::move(*header);
    if (const auto length = first_oversized_po_line(content.header)) {
        return std::unexpected(po_header_line_too_long(*length));
    }
    PoEntryBuilder builder(request.mode, parse_nplurals(content.header.header_fields), request.units.size(),
                           PoEntryOutput::PoFile);
    for (PoEntryUnit& unit : request.units) {
        auto added = builder.add(std::move(unit));
        if (!added) return std::unexpected(std::move(added.error()));
    }
    request.units = {};
    content.entries = std::move(builder).take_entries();
    return content;
}

PoWriteResult write_po_file_content(io::BufferedOutput& out, PoFileContent content) {
    if (auto written = write_po_header_entry(out, content.header); !written) return written;
    for (PoEntry& entry : content.entries) {
        if (auto written = write_po_entry(out, entry); !written) return written;
        entry = PoEntry();
    }
    return finish_po_output(out);
}

io::InterchangeResult<std::uint64_t> write_po_file(PoFileExportRequest request) {
    auto content = build_po_file_content(request);
    if (!content) return std::unexpected(std::move(content.error()));
    auto out = create_po_output(request.target_path);
    if (!out) return std::unexpected(std::move(out.error()));
    const std::uint64_t count = content->entries.size();
    if (auto written = write_po_file_content(*out, std::move(*content)); !written) {
        return std::unexpected(std::move(written.error()));
    }
    return count;
}

}  // namespace zarno::po
