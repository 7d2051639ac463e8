#include "po/po_line_reader.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <span>
#include <utility>

#include "po/po_string.hpp"
#include "text/ascii_case.hpp"
#include "text/quoted_form.hpp"
#include "text/utf8_error.hpp"
#include "text/white_space.hpp"

namespace zarno::po {
namespace {

using io::fail_io;
using io::fail_message;
using io::InterchangeResult;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Bytes the first line may carry around its content: a byte-order mark and
// CR LF; every other line: CR LF.
constexpr std::uint64_t kFirstLineExtra = 5;
constexpr std::uint64_t kLineExtra = 2;

void clear_entry(PoEntry& entry) {
    entry.msgctxt.reset();
    entry.msgid.clear();
    entry.msgid_plural.clear();
    entry.msgstr.clear();
    entry.msgstr_forms.clear();
    entry.translator_comments.clear();
    entry.extracted_comments.clear();
    entry.flag_list.clear();
    entry.previous_lines.clear();
    entry.reference_list.clear();
    entry.msgid_line = 0;
    entry.is_obsolete = false;
    entry.first_line = 0;
}

// The bytes a first line may take: its content, a byte-order mark and CR LF.
std::size_t first_line_bound(const PoInput& input) noexcept {
    return static_cast<std::size_t>(std::min<std::uint64_t>(saturating_add(input.line_limit, kFirstLineExtra),
                                                            std::numeric_limits<std::size_t>::max()));
}

// The refusal of a file whose first line, up to an LF, is past the limit.
std::string first_line_too_long(const PoInput& input) {
    return po_place(input.po_path, 1) + "PO physical line exceeds the " + std::to_string(input.line_limit) +
           "-byte content limit";
}

// The first fill of the buffer, which settles how the file ends its lines.
// It reads on until it holds an LF (LF or CR LF line ends), the end of the
// file (none anywhere: lone CR line ends), or the first line's bound: an LF
// past it could only end a first line too long to read, so the file is read
// with CR line ends and the line that holds such an LF fails as that first
// line would (see take_raw_line), and so does any other refusal of the
// reading where an LF follows (read_po_entry_into). The buffer grows to the
// bound, once and only when its usual size held no LF; no more than the
// bound is read, so that how the bytes arrive changes nothing.
InterchangeResult<bool> first_fill(PoInput& input) {
    const std::size_t bound = first_line_bound(input);
    std::size_t filled = 0;
    for (;;) {
        if (filled == input.buffer_size) {
            // Once, straight to the bound: the usual buffer held no LF.
            auto grown = std::make_unique_for_overwrite<char[]>(bound);
            std::memcpy(grown.get(), input.buffer.get(), filled);
            input.buffer = std::move(grown);
            input.buffer_size = bound;
        }
        const std::size_t room = std::min(input.buffer_size, bound) - filled;
        auto got = input.po_file->read_some(std::span<char>(input.buffer.get() + filled, room));
        if (!got) return fail_io(std::move(got.error()));
        if (*got == 0) {
            input.source_ended = true;
            input.line_ends = PoLineEnds::Cr;
            break;
        }
        const bool lf = std::memchr(input.buffer.get() + filled, '\n', *got) != nullptr;
        filled += *got;
        if (lf) {
            input.line_ends = PoLineEnds::Lf;
            break;
        }
        if (filled == bound) {
            input.line_ends = PoLineEnds::Cr;
            input.cr_by_bound = true;
            break;
        }
    }
    input.read_position = 0;
    input.filled = filled;
    return filled != 0;
}

// Fills the buffer again; false once the source has no more bytes.
InterchangeResult<bool> refill(PoInput& input) {
    if (input.source_ended) return false;
    if (input.line_ends == PoLineEnds::Unknown) return first_fill(input);
    if (input.buffer_size != kPoBufferSize) {
        // What the first fill read ahead is taken: back to the usual size.
        input.buffer = std::make_unique_for_overwrite<char[]>(kPoBufferSize);
        input.buffer_size = kPoBufferSize;
    }
    auto got = input.po_file->read_some(std::span<char>(input.buffer.get(), input.buffer_size));
    if (!got) return fail_io(std::move(got.error()));
    input.read_position = 0;
    input.filled = *got;
    if (*got == 0) {
        input.source_ended = true;
        return false;
    }
    return true;
}

// The next physical line's bytes up to and including its line end (an LF,
// or in a file without any LF a CR), at most `max_bytes` of them, so that no
// line is ever held whole when it is too long; false at the end of the
// input. A line that lies in the buffer is viewed there, one that spans
// refills is gathered in the line buffer; either view lasts until the next
// call.
InterchangeResult<bool> take_raw_line(PoInput& input, std::size_t max_bytes, std::string_view& raw) {
    std::string& line = input.line_buffer;
    bool gathered = false;  // the line's bytes so far are in `line`
    for (;;) {
        if (input.read_position == input.filled) {
            auto more = refill(input);
            if (!more) return std::unexpected(std::move(more.error()));
            if (!*more) {
                if (!gathered) return false;
                raw = line;
                return true;
            }
        }
        const char* data = input.buffer.get();
        const std::size_t start = input.read_position;
        const std::size_t taken = gathered ? line.size() : 0;
        const std::size_t stop = start + std::min(input.filled - start, max_bytes - taken);
        const bool cr_ends = input.line_ends == PoLineEnds::Cr;
        const void* end = std::memchr(data + start, cr_ends ? '\r' : '\n', stop - start);
        // The bytes of this buffer that belong to the line, and whether it ends with them.
        const std::size_t n = end ? static_cast<std::size_t>(static_cast<const char*>(end) - data) - start + 1
                                  : stop - start;
        // Only a file whose first line's bound held no LF can hold one later.
        if (cr_ends && input.cr_by_bound && std::memchr(data + start, '\n', n) != nullptr) {
            return fail_message(first_line_too_long(input));
        }
        const bool complete = end != nullptr || taken + n == max_bytes;
        input.read_position += n;
        if (complete && !gathered) {
            raw = std::string_view(data + start, n);
            return true;
        }
        if (gathered) {
            line.append(data + start, n);
        } else {
            line.assign(data + start, n);
            gathered = true;
        }
        if (complete) {
            raw = line;
            return true;
        }
    }
}

// Whether an LF stands in what is left of the input, which is read to find out.
InterchangeResult<bool> lf_follows(PoInput& input) {
    for (;;) {
        const std::size_t left = input.filled - input.read_position;
        if (std::memchr(input.buffer.get() + input.read_position, '\n', left) != nullptr) return true;
        input.read_position = input.filled;
        auto more = refill(input);
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) return false;
    }
}

std::string* field_target(PoEntry& entry, PoField field, std::uint32_t index) {
    switch (field) {
        case PoField::None: return nullptr;
        case PoField::Msgctxt:
            if (!entry.msgctxt) entry.msgctxt.emplace();
            return &*entry.msgctxt;
        case PoField::Msgid: return &entry.msgid;
        case PoField::MsgidPlural: return &entry.msgid_plural;
        case PoField::Msgstr: return &entry.msgstr;
        case PoField::MsgstrForm: return &entry.msgstr_forms[index];
    }
    return nullptr;
}

io::InterchangeError continuation_before_field() {
    return io::InterchangeError::message("PO continuation appears before a field");
}

// What the reader knows of the entry being read beyond its values: where a
// continuation goes, the entry's raw size, which keyword lines it has seen
// (gettext refuses an entry that gives one twice or in the wrong place, so
// none may replace another), and whether it may end at the next entry's
// first line.
struct EntryProgress {
    PoField field = PoField::None;    // where a continuation line goes
    std::uint32_t form_index = 0;     // the msgstr[N] of PoField::MsgstrForm
    std::uint64_t raw_size = 0;       // bytes of the entry's non-blank lines
    bool has_msgstr = false;          // a plain msgstr line was read
    std::uint64_t plural_line = 0;    // the line of its msgid_plural (its value may be empty); 0: none
    bool blank_after_msgid = false;   // a blank line followed the msgid
    bool live_lines = false;          // a keyword or string line without "#~" (with it: entry.is_obsolete)
    std::uint64_t field_line = 0;     // the keyword line of the current field
    bool field_escaped_bytes = false; // an escape gave the current field a byte of 0x80 or more

    bool msgstr_begun(const PoEntry& entry) const noexcept { return has_msgstr || !entry.msgstr_forms.empty(); }
};

// The current field is whole: escapes may have given it bytes that are no
// UTF-8, which only the whole value shows (one character's bytes may come
// from two strings or lines).
InterchangeResult<void> finish_field(PoEntry& entry, EntryProgress& progress, std::string_view path) {
    if (!progress.field_escaped_bytes) return {};
    progress.field_escaped_bytes = false;
    return check_po_string_utf8(*field_target(entry, progress.field, progress.form_index), path, progress.field_line);
}

// What a line does to the entry being read.
struct LineClassifier {
    PoEntry& entry;
    EntryProgress& progress;
    std::string_view path;
    std::uint64_t line;

    std::unexpected<io::InterchangeError> refuse(std::string_view what) const {
        return fail_message(po_place(path, line) + std::string(what));
    }

    // The keyword line of a field: the field before it is whole.
    InterchangeResult<void> begin_field(PoField field, std::uint32_t index = 0) {
        if (auto finished = finish_field(entry, progress, path); !finished) return finished;
        progress.field = field;
        progress.form_index = index;
        progress.field_line = line;
        return {};
    }

    // Appends the decoded strings of `text` to the current field.
    InterchangeResult<void> append_strings(std::string& target, std::string_view text) {
        auto decoded = unescape_po_strings_into(text, target, path, line);
        if (!decoded) return std::unexpected(std::move(decoded.error()));
        progress.field_escaped_bytes |= decoded->escaped_high_bytes;
        return {};
    }

    // Gives the field begun on this line its value; true: the line was taken.
    InterchangeResult<bool> decode_into(std::string& target, std::string_view text) {
        target.clear();
        if (auto appended = append_strings(target, text); !appended) return std::unexpected(std::move(appended.error()));
        return true;
    }

    // A keyword or string line: all of an entry's are obsolete or none is,
    // and they alone make the entry obsolete. A "#~" comment or a bare mark
    // beside live keyword lines leaves the entry live, as gettext reads it.
    InterchangeResult<void> note_value_line(bool obsolete) {
        if (obsolete ? progress.live_lines : entry.is_obsolete) {
            return refuse("PO entry mixes #~ keyword lines with live ones");
        }
        (obsolete ? entry.is_obsolete : progress.live_lines) = true;
        return {};
    }

    // A comment line. In a file with LF line ends a lone CR in it is text
    // of the line, as gettext reads it (in a flags line it separates flags).
    InterchangeResult<void> comment(std::string_view text) {
        if (text.size() >= 2) {
            switch (text[1]) {
                case '|':
                    // gettext reads "#|" lines as keywords and strings, where a CR
                    // is white space or string text: kept as text, it would come
                    // back as a line break.
                    if (text.find('\r') != std::string_view::npos) return refuse("PO #| line holds a lone CR");
                    entry.previous_lines.emplace_back(text::trim_white_space_start(text.substr(2)));
                    return {};
                case '.': entry.extracted_comments.emplace_back(text::trim_white_space_start(text.substr(2))); return {};
                case ':': append_po_references(text.substr(2), entry.reference_list); return {};
                case ',':
                case '!': flags(text.substr(2)); return {};
                default: break;
            }
        }
        entry.translator_comments.emplace_back(text::trim_white_space_start(text.substr(1)));
        return {};
    }

    // The flags of a "#," or "#!" line, which replace those of the flags
    // lines before it, as gettext reads them; split at commas and at the
    // white space gettext splits them at ("#, c-format fuzzy" is fuzzy; with
    // a no-break space between the two it is one flag, and not fuzzy).
    void flags(std::string_view rest) {
        entry.flag_list.clear();
        for (const std::string_view flag : split_po_flags(rest, true)) entry.flag_list.emplace_back(flag);
    }

    // A keyword line (the text starts with "msg"); false when it is none.
    // The fourth character tells the keywords apart, so each line is
    // compared with one keyword only.
    InterchangeResult<bool> keyword(std::string_view text, bool obsolete) {
        const char kind = text.size() > 3 ? text[3] : '\0';
        if (kind == 'c') {
            auto rest = strip_po_keyword(text, "msgctxt");
            if (!rest) return false;
            if (auto noted = note_value_line(obsolete); !noted) return std::unexpected(std::move(noted.error()));
            if (entry.msgctxt) return refuse("PO entry has a second msgctxt line");
            if (auto begun = begin_field(PoField::Msgctxt); !begun) return std::unexpected(std::move(begun.error()));
            entry.msgctxt.emplace();
            return decode_into(*entry.msgctxt, *rest);
        }
        if (kind == 'i') {
            if (text.size() > 5 && text[5] == '_') {
                auto rest = strip_po_keyword(text, "msgid_plural");
                if (!rest) return false;
                if (auto noted = note_value_line(obsolete); !noted) return std::unexpected(std::move(noted.error()));
                if (progress.msgstr_begun(entry)) return refuse("PO msgid_plural appears after msgstr");
                if (progress.plural_line != 0) return refuse("PO entry has a second msgid_plural line");
                if (auto begun = begin_field(PoField::MsgidPlural); !begun) {
                    return std::unexpected(std::move(begun.error()));
                }
                progress.plural_line = line;
                return decode_into(entry.msgid_plural, *rest);
            }
            auto rest = strip_po_keyword(text, "msgid");
            if (!rest) return false;
            if (auto noted = note_value_line(obsolete); !noted) return std::unexpected(std::move(noted.error()));
            if (entry.msgid_line != 0) return refuse("PO entry has a second msgid line");
            if (auto begun = begin_field(PoField::Msgid); !begun) return std::unexpected(std::move(begun.error()));
            entry.msgid_line = line;
            return decode_into(entry.msgid, *rest);
        }
        if (kind != 's') return false;
        constexpr std::string_view kForm = "msgstr[";
        if (text.starts_with(kForm)) {
            const std::size_t close = text.find(']', kForm.size());
            if (close == std::string_view::npos) return false;
            const auto index = parse_po_u32(text.substr(kForm.size(), close - kForm.size()));
            const std::string_view literal = text::trim_white_space_start(text.substr(close + 1));
            if (!index || !literal.starts_with('"')) return false;
            if (auto noted = note_value_line(obsolete); !noted) return std::unexpected(std::move(noted.error()));
            auto refuse_form = [&](std::string_view before, std::string_view after) {
                return refuse(std::string(before) + "msgstr[" + std::to_string(*index) + "]" + std::string(after));
            };
            if (entry.msgid_line == 0) return refuse_form("PO ", " appears before msgid");
            if (progress.plural_line == 0) return refuse_form("PO ", " appears in an entry without msgid_plural");
            if (entry.msgid_plural.empty()) {
                // Its forms would be read as no plural at all and be lost.
                return fail_message(po_place(path, progress.plural_line) +
                                    "PO msgid_plural is empty but the entry has msgstr[N] forms");
            }
            if (entry.msgstr_forms.contains(*index)) return refuse_form("PO entry has a second ", " line");
            if (auto begun = begin_field(PoField::MsgstrForm, *index); !begun) {
                return std::unexpected(std::move(begun.error()));
            }
            return decode_into(entry.msgstr_forms[*index], literal);
        }
        auto rest = strip_po_keyword(text, "msgstr");
        if (!rest) return false;
        if (auto noted = note_value_line(obsolete); !noted) return std::unexpected(std::move(noted.error()));
        if (entry.msgid_line == 0) return refuse("PO msgstr appears before msgid");
        if (progress.has_msgstr) return refuse("PO entry has a second msgstr line");
        // An empty msgid_plural reads as none, and a msgstr beside it loses nothing.
        if (!entry.msgid_plural.empty()) return refuse("PO msgstr appears in an entry with msgid_plural");
        if (auto begun = begin_field(PoField::Msgstr); !begun) return std::unexpected(std::move(begun.error()));
        progress.has_msgstr = true;
        return decode_into(entry.msgstr, *rest);
    }

    InterchangeResult<void> classify(std::string_view content) {
        std::string_view text = content;
        bool obsolete_remainder = false;
        if (text.starts_with("#~")) {
            text = text::trim_white_space_start(text.substr(2));
            if (text.empty()) return {};
            obsolete_remainder = true;
        }
        if (text.starts_with('#')) return comment(text);
        if (text.starts_with("msg")) {
            auto taken = keyword(text, obsolete_remainder);
            if (!taken) return std::unexpected(std::move(taken.error()));
            if (*taken) return {};
        }
        const std::string_view lead = text::trim_white_space_start(text);
        if (lead.starts_with('"')) {
            std::string* target = field_target(entry, progress.field, progress.form_index);
            if (target == nullptr) return refuse("PO continuation appears before a field");
            if (auto noted = note_value_line(obsolete_remainder); !noted) return noted;
            return append_strings(*target, lead);
        }
        if (obsolete_remainder) return {};
        return fail_message(po_place(path, line) + "unsupported PO syntax: " + quoted_form(content));
    }
};

// The content of a raw line: without one trailing LF, then one CR, and on
// line 1 without a byte-order mark.
std::string_view line_content(std::string_view raw, std::uint64_t line) noexcept {
    if (raw.ends_with('\n')) raw.remove_suffix(1);
    if (raw.ends_with('\r')) raw.remove_suffix(1);
    if (line == 1 && raw.starts_with(kByteOrderMark)) raw.remove_prefix(kByteOrderMark.size());
    return raw;
}

// A line that begins an entry: any comment line, or a msgctxt or msgid
// keyword line, also in its obsolete "#~" form. A "#~" line that only
// continues an obsolete entry (a string, a msgstr line) or holds nothing
// does not.
bool starts_next_entry(std::string_view content) noexcept {
    if (content.starts_with("#~")) {
        const std::string_view rest = text::trim_white_space_start(content.substr(2));
        return rest.starts_with('#') || strip_po_keyword(rest, "msgctxt") || strip_po_keyword(rest, "msgid");
    }
    return content.starts_with('#') || strip_po_keyword(content, "msgctxt") || strip_po_keyword(content, "msgid");
}

// Whether `content` ends the entry by beginning the next one, as gettext
// reads entries that no blank line separates. Only an entry that has its
// msgid and either its msgstr lines or a blank line after the msgid can
// end so. Any "#~" line ends an entry that is not obsolete by its keyword
// lines: it begins an obsolete entry (or is a stray mark) and never makes
// the live one obsolete.
bool ends_entry(const PoEntry& entry, const EntryProgress& progress, std::string_view content) noexcept {
    if (entry.msgid_line == 0 || !(progress.msgstr_begun(entry) || progress.blank_after_msgid)) return false;
    if (content.starts_with("#~") && !entry.is_obsolete) return true;
    return starts_next_entry(content);
}

// ---- the charset a header declares ------------------------------------------

bool is_ascii_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view trim_ascii_start(std::string_view text) noexcept {
    while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
    return text;
}

bool is_charset_byte(char c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == ':' || c == '+' || c == '(' || c == ')';
}

// The name after the first "charset=" of a text, as gettext finds it in a
// header; only the bytes a charset name is made of, so that the name is
// ASCII even when the text around it is not UTF-8.
std::optional<std::string> charset_in(std::string_view text) {
    constexpr std::string_view kKey = "charset=";
    const std::size_t at = text.find(kKey);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view rest = text.substr(at + kKey.size());
    std::size_t length = 0;
    while (length < rest.size() && is_charset_byte(rest[length])) ++length;
    if (length == 0) return std::nullopt;
    return std::string(rest.substr(0, length));
}

// Follows the raw lines of a file's first entry, which may be its header,
// to the first "charset=" in the strings of its msgstr. The lines need not
// be UTF-8: nothing is decoded.
struct HeaderCharsetScan {
    enum class Part : std::uint8_t { Comments, Msgid, Keywords, Msgstr };
    Part part = Part::Comments;
    bool msgstr_begun = false;
    std::optional<std::string> charset;

    // False once the entry is over, is no header, or told its charset.
    bool feed(std::string_view content) {
        const std::string_view text = trim_ascii_start(content);
        if (text.empty()) return !msgstr_begun;
        if (text.starts_with('"')) {
            if (part == Part::Msgid) return is_empty_literal(text);
            if (part == Part::Msgstr) charset = charset_in(text);
            return !charset;
        }
        if (text.size() != content.size()) return true;  // an indented line of no kind
        if (content.starts_with('#') || content.starts_with("msgctxt")) return !msgstr_begun;
        if (auto rest = strip_po_keyword(content, "msgid")) {
            if (part != Part::Comments || !is_empty_literal(*rest)) return false;
            part = Part::Msgid;
            return true;
        }
        if (auto rest = strip_po_keyword(content, "msgstr")) {
            part = Part::Msgstr;
            msgstr_begun = true;
            charset = charset_in(*rest);
            return !charset;
        }
        part = Part::Keywords;
        return true;
    }

    static bool is_empty_literal(std::string_view text) noexcept {
        while (!text.empty() && (is_ascii_space(text.back()))) text.remove_suffix(1);
        return text == "\"\"";
    }
};

// The charset that the header declares, for the message about a line that
// is not UTF-8. Past the first entry it is the read header's; inside it the
// rest of that entry is read ahead as raw bytes (the charset is often
// declared after the first line that is not UTF-8). `content` is the
// failing line; what comes after it is consumed.
std::optional<std::string> declared_charset(PoInput& input, const PoEntry& entry, const EntryProgress& progress,
                                            std::string_view content) {
    if (input.past_first_entry) {
        for (const auto& field : input.po_header.header_fields) {
            if (auto found = charset_in(field.second)) return found;
        }
        return std::nullopt;
    }
    if (entry.msgid_line != 0 && !entry.msgid.empty()) return std::nullopt;
    HeaderCharsetScan scan;
    if (entry.msgid_line != 0) scan.part = progress.field == PoField::Msgid ? HeaderCharsetScan::Part::Msgid
                                                                             : HeaderCharsetScan::Part::Keywords;
    if (progress.msgstr_begun(entry)) {
        scan.msgstr_begun = true;
        if (progress.has_msgstr) scan.part = HeaderCharsetScan::Part::Msgstr;
        if (auto found = charset_in(entry.msgstr)) return found;
    }
    if (!scan.feed(content)) return std::move(scan.charset);
    std::uint64_t scanned = progress.raw_size;
    for (;;) {
        const std::size_t max_bytes = static_cast<std::size_t>(saturating_add(input.line_limit, kLineExtra));
        std::string_view raw;
        auto took = take_raw_line(input, max_bytes, raw);
        if (!took || !*took || raw.size() == max_bytes) return std::nullopt;
        scanned = saturating_add(scanned, raw.size());
        if (scanned > input.entry_limit) return std::nullopt;
        if (!scan.feed(line_content(raw, 0))) return std::move(scan.charset);
    }
}

// Whether a charset name is UTF-8's, in the spellings gettext knows.
bool names_utf8(std::string_view charset) noexcept {
    return text::equals_ascii_lowered(charset, "utf-8") || text::equals_ascii_lowered(charset, "utf8");
}

std::string not_utf8_message(PoInput& input, const PoEntry& entry, const EntryProgress& progress,
                             std::uint64_t line, std::string_view content, const text::Utf8Fault& fault) {
    std::string message = po_place(input.po_path, line) + "PO input is not valid UTF-8: " + text::utf8_fault_text(fault);
    const std::optional<std::string> charset = declared_charset(input, entry, progress, content);
    if (charset && !names_utf8(*charset)) {
        message += "; the header declares charset " + *charset +
                   ", but only UTF-8 PO is read (convert the file with msgconv --to-code=UTF-8)";
    }
    return message;
}

// Blank lines only separate, as gettext reads them: what comes before an
// entry's msgid belongs to it, whichever blank lines stand between, and no
// blank line ends it, not even one between its msgstr lines or before a
// continuation. An entry ends at a line that begins the next entry (see
// ends_entry) or at the end of the input.
InterchangeResult<bool> read_entry_lines(PoInput& input, PoEntry& entry) {
    clear_entry(entry);
    EntryProgress progress;
    if (input.has_carried_line) {
        // The line that ended the previous entry opens this one.
        input.has_carried_line = false;
        const std::string_view raw = input.carried_line;
        entry.first_line = input.line_number;
        progress.raw_size = raw.size();
        LineClassifier classifier{entry, progress, input.po_path, input.line_number};
        auto classified = classifier.classify(line_content(raw, input.line_number));
        if (!classified) return std::unexpected(std::move(classified.error()));
    } else if (input.at_end) {
        return false;
    }
    for (;;) {
        const std::uint64_t extra = input.line_number == 0 ? kFirstLineExtra : kLineExtra;
        const std::size_t max_bytes = static_cast<std::size_t>(saturating_add(input.line_limit, extra));
        std::string_view raw;
        auto took = take_raw_line(input, max_bytes, raw);
        if (!took) return std::unexpected(std::move(took.error()));
        if (!*took) {
            input.at_end = true;
            if (entry.msgid_line != 0) {
                if (auto finished = finish_field(entry, progress, input.po_path); !finished) {
                    return std::unexpected(std::move(finished.error()));
                }
                return true;
            }
            // Comments after the last entry belong to none.
            clear_entry(entry);
            return false;
        }
        const std::uint64_t line = ++input.line_number;

        const std::string_view content = line_content(raw, line);
        if (content.size() > input.line_limit) {
            return fail_message(po_place(input.po_path, line) + "PO physical line exceeds the " +
                                std::to_string(input.line_limit) + "-byte content limit");
        }
        if (!text::is_valid_utf8(content)) {
            if (auto fault = text::find_utf8_fault(content)) {
                return fail_message(not_utf8_message(input, entry, progress, line, content, *fault));
            }
        }
        // gettext ends a line at a NUL byte, in a string as in a comment or a
        // "#," line: what follows would be read here and lost there.
        if (content.find('\0') != std::string_view::npos) {
            return fail_message(po_place(input.po_path, line) + "PO line holds a NUL byte");
        }

        if (text::trim_white_space_start(content).empty()) {
            if (entry.msgid_line != 0) progress.blank_after_msgid = true;
            continue;
        }

        if (ends_entry(entry, progress, content)) {
            if (auto finished = finish_field(entry, progress, input.po_path); !finished) {
                return std::unexpected(std::move(finished.error()));
            }
            // Read again as the first line of the next call.
            input.carried_line.assign(raw);
            input.has_carried_line = true;
            return true;
        }

        if (entry.first_line == 0) entry.first_line = line;
        progress.raw_size = saturating_add(progress.raw_size, raw.size());
        if (progress.raw_size > input.entry_limit) {
            return fail_message(po_place(input.po_path, line) + "PO entry starting on line " +
                                std::to_string(entry.first_line) + " exceeds the " +
                                std::to_string(input.entry_limit) + "-byte cumulative raw-input limit");
        }

        LineClassifier classifier{entry, progress, input.po_path, line};
        auto classified = classifier.classify(content);
        if (!classified) return std::unexpected(std::move(classified.error()));
    }
}

}  // namespace

std::optional<std::string_view> strip_po_keyword(std::string_view line, std::string_view keyword) noexcept {
    if (!line.starts_with(keyword)) return std::nullopt;
    const std::string_view rest = line.substr(keyword.size());
    if (text::leading_white_space_length(rest) == 0) return std::nullopt;
    return text::trim_white_space_start(rest);
}

InterchangeResult<void> append_po_continuation(PoEntry& entry, PoField field, std::uint32_t index,
                                               std::string_view text) {
    std::string* target = field_target(entry, field, index);
    if (target == nullptr) return std::unexpected(continuation_before_field());
    target->append(text);
    return {};
}

InterchangeResult<bool> read_po_entry_into(PoInput& input, PoEntry& entry) {
    auto read = read_entry_lines(input, entry);
    if (!read && input.cr_by_bound && read.error().kind() != io::InterchangeError::Kind::Io) {
        // Read with CR line ends for want of an LF within the first line's
        // bound: where one follows, the file has LF line ends and its first
        // line is the fault, whatever its lone CRs made of it here.
        auto lf = lf_follows(input);
        if (!lf) return std::unexpected(std::move(lf.error()));
        if (*lf) return fail_message(first_line_too_long(input));
    }
    // The header is the first live entry; obsolete ones may stand before it.
    if (read && *read && !entry.is_obsolete) input.past_first_entry = true;
    return read;
}

InterchangeResult<std::optional<PoEntry>> read_po_entry(PoInput& input) {
    PoEntry entry;
    auto read = read_po_entry_into(input, entry);
    if (!read) return std::unexpected(std::move(read.error()));
    if (!*read) return std::optional<PoEntry>();
    return std::optional<PoEntry>(std::move(entry));
}

}  // namespace zarno::po
