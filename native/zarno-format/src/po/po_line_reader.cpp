#include "po/po_line_reader.hpp"

#include <algorithm>
#include <cstring>
#include <span>
#include <utility>

#include "po/po_string.hpp"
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

// Fills the buffer again; false once the source has no more bytes.
InterchangeResult<bool> refill(PoInput& input) {
    if (input.source_ended) return false;
    auto got = input.po_file->read_some(std::span<char>(input.buffer.get(), kPoBufferSize));
    if (!got) return fail_io(std::move(got.error()));
    input.read_position = 0;
    input.filled = *got;
    if (*got == 0) {
        input.source_ended = true;
        return false;
    }
    return true;
}

// The next physical line's bytes up to and including its LF, at most
// `max_bytes` of them, so that no line is ever held whole when it is too
// long; false at the end of the input. A line that lies in the buffer is
// viewed there, one that spans refills is gathered in the line buffer;
// either view lasts until the next call.
InterchangeResult<bool> take_raw_line(PoInput& input, std::size_t max_bytes, std::string_view& raw) {
    if (input.read_position == input.filled) {
        auto more = refill(input);
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) return false;
    }
    const char* begin = input.buffer.get() + input.read_position;
    std::size_t available = input.filled - input.read_position;
    std::size_t scan = std::min(available, max_bytes);
    const void* newline = std::memchr(begin, '\n', scan);
    if (newline != nullptr || scan == max_bytes) {
        const std::size_t n = newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - begin) + 1 : scan;
        raw = std::string_view(begin, n);
        input.read_position += n;
        return true;
    }
    std::string& line = input.line_buffer;
    line.assign(begin, available);
    input.read_position = input.filled;
    for (;;) {
        auto more = refill(input);
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) break;
        begin = input.buffer.get();
        available = input.filled;
        scan = std::min(available, max_bytes - line.size());
        newline = std::memchr(begin, '\n', scan);
        const std::size_t n = newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - begin) + 1 : scan;
        line.append(begin, n);
        input.read_position = n;
        if (newline != nullptr || line.size() == max_bytes) break;
    }
    raw = line;
    return true;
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

// What a line does to the entry being read.
struct LineClassifier {
    PoEntry& entry;
    PoField& field;
    std::uint32_t& form_index;
    std::string_view path;
    std::uint64_t line;

    // Replaces the field's value; true: the line was taken.
    InterchangeResult<bool> decode_into(std::string& target, std::string_view literal) {
        target.clear();
        auto decoded = unescape_po_string_into(literal, target, path, line);
        if (!decoded) return std::unexpected(std::move(decoded.error()));
        return true;
    }

    void comment(std::string_view text) {
        if (text.size() >= 2) {
            switch (text[1]) {
                case '|': entry.previous_lines.emplace_back(text::trim_white_space_start(text.substr(2))); return;
                case '.': entry.extracted_comments.emplace_back(text::trim_white_space_start(text.substr(2))); return;
                case ':': append_po_references(text.substr(2), entry.reference_list); return;
                case ',': {
                    std::string_view rest = text.substr(2);
                    for (;;) {
                        const std::size_t comma = rest.find(',');
                        const std::string_view piece = text::trim_white_space(rest.substr(0, comma));
                        if (!piece.empty()) entry.flag_list.emplace_back(piece);
                        if (comma == std::string_view::npos) break;
                        rest.remove_prefix(comma + 1);
                    }
                    return;
                }
                default: break;
            }
        }
        entry.translator_comments.emplace_back(text::trim_white_space_start(text.substr(1)));
    }

    // A keyword line (the text starts with "msg"); false when it is none.
    // The fourth character tells the keywords apart, so each line is
    // compared with one keyword only.
    InterchangeResult<bool> keyword(std::string_view text) {
        const char kind = text.size() > 3 ? text[3] : '\0';
        if (kind == 'c') {
            auto rest = strip_po_keyword(text, "msgctxt");
            if (!rest) return false;
            if (!entry.msgctxt) entry.msgctxt.emplace();
            field = PoField::Msgctxt;
            return decode_into(*entry.msgctxt, *rest);
        }
        if (kind == 'i') {
            if (text.size() > 5 && text[5] == '_') {
                auto rest = strip_po_keyword(text, "msgid_plural");
                if (!rest) return false;
                field = PoField::MsgidPlural;
                return decode_into(entry.msgid_plural, *rest);
            }
            auto rest = strip_po_keyword(text, "msgid");
            if (!rest) return false;
            field = PoField::Msgid;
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
            field = PoField::MsgstrForm;
            form_index = *index;
            return decode_into(entry.msgstr_forms[*index], literal);
        }
        auto rest = strip_po_keyword(text, "msgstr");
        if (!rest) return false;
        field = PoField::Msgstr;
        return decode_into(entry.msgstr, *rest);
    }

    InterchangeResult<void> classify(std::string_view content) {
        std::string_view text = content;
        bool obsolete_remainder = false;
        if (text.starts_with("#~")) {
            entry.is_obsolete = true;
            text = text::trim_white_space_start(text.substr(2));
            if (text.empty()) return {};
            obsolete_remainder = true;
        }
        if (text.starts_with('#')) {
            comment(text);
            return {};
        }
        if (text.starts_with("msg")) {
            auto taken = keyword(text);
            if (!taken) return std::unexpected(std::move(taken.error()));
            if (*taken) return {};
        }
        const std::string_view lead = text::trim_white_space_start(text);
        if (lead.starts_with('"')) {
            std::string* target = field_target(entry, field, form_index);
            if (target == nullptr) return std::unexpected(continuation_before_field());
            return unescape_po_string_into(text::trim_white_space_end(lead), *target, path, line);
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
    clear_entry(entry);
    PoField field = PoField::None;
    std::uint32_t form_index = 0;
    std::uint64_t raw_size = 0;
    if (input.has_carried_line) {
        // The line that ended the previous entry opens this one.
        input.has_carried_line = false;
        const std::string_view raw = input.carried_line;
        entry.first_line = input.line_number;
        raw_size = raw.size();
        LineClassifier classifier{entry, field, form_index, input.po_path, input.line_number};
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
            if (entry.msgid_line != 0) return true;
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
                return fail_message(po_place(input.po_path, line) + "PO input is not valid UTF-8: " +
                                    text::utf8_fault_text(*fault));
            }
        }

        if (text::trim_white_space_start(content).empty()) {
            if (entry.msgid_line != 0) return true;
            // Whatever came before a blank line without a msgid is dropped,
            // and the entry's size is counted afresh.
            clear_entry(entry);
            field = PoField::None;
            raw_size = 0;
            continue;
        }

        // A complete entry also ends where a comment, msgctxt or msgid line
        // follows its msgstr lines, as gettext reads entries written without
        // a blank line between them; that line is read again by the next call.
        if (entry.msgid_line != 0 && (field == PoField::Msgstr || field == PoField::MsgstrForm) &&
            starts_next_entry(content)) {
            input.carried_line.assign(raw);
            input.has_carried_line = true;
            return true;
        }

        if (entry.first_line == 0) entry.first_line = line;
        raw_size = saturating_add(raw_size, raw.size());
        if (raw_size > input.entry_limit) {
            return fail_message(po_place(input.po_path, line) + "PO entry starting on line " +
                                std::to_string(entry.first_line) + " exceeds the " +
                                std::to_string(input.entry_limit) + "-byte cumulative raw-input limit");
        }

        LineClassifier classifier{entry, field, form_index, input.po_path, line};
        auto classified = classifier.classify(content);
        if (!classified) return std::unexpected(std::move(classified.error()));
    }
}

InterchangeResult<std::optional<PoEntry>> read_po_entry(PoInput& input) {
    PoEntry entry;
    auto read = read_po_entry_into(input, entry);
    if (!read) return std::unexpected(std::move(read.error()));
    if (!*read) return std::optional<PoEntry>();
    return std::optional<PoEntry>(std::move(entry));
}

}  // namespace zarno::po
