#include "po/po_writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <initializer_list>
#include <memory>
#include <utility>

#include "io/file.hpp"
#include "io/output_bound.hpp"
#include "po/po_entry_lines.hpp"
#include "po/po_export_header.hpp"
#include "po/po_input.hpp"
#include "po/po_string.hpp"
#include "po/po_units.hpp"
#include "po/po_units_to_entries.hpp"
#include "text/byte_blocks.hpp"
#include "text/quoted_form.hpp"
#include "text/utf8_error.hpp"
#include "text/white_space.hpp"
#include "xml/byte_scan.hpp"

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

// The bytes of the lines msgstr[i] "" for i from `first` to `last`: twelve
// each besides the digits of i.
std::uint64_t empty_forms_length(std::uint64_t first, std::uint64_t last) noexcept {
    std::uint64_t length = 12 * (last - first + 1);
    std::uint64_t low = 0;  // the numbers of `digits` digits: low to high
    std::uint64_t high = 9;
    for (std::uint64_t digits = 1; low <= last; ++digits) {
        const std::uint64_t from = std::max(low, first);
        const std::uint64_t to = std::min(high, last);
        if (from <= to) length += (to - from + 1) * digits;
        low = high + 1;
        high = high * 10 + 9;
    }
    return length;
}

bool is_utf8_continuation(char c) noexcept { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The output with its first failure kept: later writes do nothing, and the
// failure is reported once, when the entry is done.
class PoLines {
public:
    explicit PoLines(io::BufferedOutput& out) noexcept : out_(&out) {}
    // Counts the bytes instead of writing them: the same lines, measured.
    PoLines() noexcept = default;

    std::uint64_t counted() const noexcept { return counted_; }

    void put(std::string_view bytes) {
        if (bytes.empty()) return;  // a view of nothing may point nowhere
        if (out_ == nullptr) {
            counted_ += bytes.size();
            return;
        }
        if (error_) return;
        if (auto written = out_->write(bytes); !written) error_.emplace(std::move(written.error()));
    }

    void put_escaped(std::string_view text) {
        if (out_ == nullptr) {
            counted_ += escaped_length(text);
            return;
        }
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

    // "#, " and the flags joined with ", ", each flag cut where the reader
    // cuts a "#," line (commas, white space); no line without a piece. All
    // on one line: a further flags line would replace this one's flags on
    // reading, as gettext reads them (the line checks refuse a longer one).
    void put_flag_line(const PoTextList& flags) {
        bool first = true;
        for (const std::string_view flag : flags) {
            for (const std::string_view piece : split_po_flags(flag, true)) {
                put(first ? "#, " : ", ");
                put(piece);
                first = false;
            }
        }
        if (!first) put("\n");
    }

    // "#:" and each reference after a space, going on in a further "#:"
    // line where the line limit would be passed.
    void put_references_line(const PoReferenceList& references) {
        std::uint64_t width = 0;
        for (const PoReferenceView reference : references) {
            const std::uint64_t length = po_reference_length(reference);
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

    // msgstr[index] and the form.
    void put_form_line(std::uint64_t index, std::string_view form) {
        std::array<char, 32> keyword{'m', 's', 'g', 's', 't', 'r', '['};
        char* end = std::to_chars(keyword.data() + 7, keyword.data() + keyword.size() - 1, index).ptr;
        *end++ = ']';
        put_string_line(std::string_view(keyword.data(), static_cast<std::size_t>(end - keyword.data())), form);
    }

    // An empty msgstr[index] line for every index from `first` to `last`;
    // counted without a walk over them, since nothing bounds their number
    // before the entry is measured.
    void put_empty_forms(std::uint64_t first, std::uint64_t last) {
        if (first > last) return;
        if (out_ == nullptr) {
            counted_ += empty_forms_length(first, last);
            return;
        }
        for (std::uint64_t index = first; index <= last; ++index) put_form_line(index, {});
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

    io::BufferedOutput* out_ = nullptr;  // none: only counting
    std::uint64_t counted_ = 0;
    std::optional<io::IoError> error_;  // the first failure of the output
};

// The lines of the header entry, without the empty line after it.
void put_header_entry(PoLines& lines, const PoHeader& header) {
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
}

// The lines of an entry, without the empty line after it. A plural entry
// writes every form from msgstr[0] to last_form, an empty one where the
// entry has none: gettext refuses gaps, and no translation is dropped.
void put_entry(PoLines& lines, const PoEntry& entry, std::optional<std::uint32_t> nplurals) {
    lines.put_comment_lines("#", entry.translator_comments);
    lines.put_comment_lines("#.", entry.extracted_comments);
    lines.put_references_line(entry.reference_list);
    lines.put_flag_line(entry.flag_list);
    lines.put_comment_lines("#|", entry.previous_lines);
    if (entry.msgctxt) lines.put_string_line("msgctxt", *entry.msgctxt);
    lines.put_string_line("msgid", entry.msgid);
    if (entry.msgid_plural.empty()) {
        lines.put_string_line("msgstr", entry.msgstr);
        return;
    }
    lines.put_string_line("msgid_plural", entry.msgid_plural);
    const std::uint64_t last = po_last_written_form(entry, nplurals);
    std::uint64_t next = 0;  // the first index not yet written
    for (const auto& [index, form] : entry.msgstr_forms) {
        if (index > last) break;
        if (index > next) lines.put_empty_forms(next, std::uint64_t{index} - 1);
        lines.put_form_line(index, form);
        next = std::uint64_t{index} + 1;
    }
    lines.put_empty_forms(next, last);
}

// At least the bytes of the entry's lines, found without a walk over its
// texts: no byte of a text takes more than four in the file (an escape
// doubles it, a line break in a comment begins a line of its own), and
// keyword, quotes, prefix and LF add at most 32 bytes per text or form.
std::uint64_t entry_size_bound(const PoEntry& entry, std::optional<std::uint32_t> nplurals) {
    std::uint64_t text = entry.msgid.size() + entry.msgid_plural.size() + entry.msgstr.size();
    if (entry.msgctxt) text += entry.msgctxt->size();
    std::uint64_t items = 8 + entry.translator_comments.size() + entry.extracted_comments.size() +
                          entry.flag_list.size() + entry.previous_lines.size() + entry.reference_list.size();
    text += entry.translator_comments.byte_size() + entry.extracted_comments.byte_size() +
            entry.flag_list.byte_size() + entry.previous_lines.byte_size() + entry.reference_list.byte_size();
    std::uint64_t forms = nplurals.value_or(0);
    if (!entry.msgstr_forms.empty()) forms = std::max<std::uint64_t>(forms, std::uint64_t{entry.msgstr_forms.rbegin()->first} + 1);
    for (const auto& [index, form] : entry.msgstr_forms) text += form.size();
    return 4 * text + 32 * (items + forms);
}

std::uint64_t header_size_bound(const PoHeader& header) {
    std::uint64_t text = header.translator_comments.byte_size() + header.extracted_comments.byte_size() +
                         header.flag_list.byte_size() + header.previous_lines.byte_size();
    std::uint64_t items = 8 + header.translator_comments.size() + header.extracted_comments.size() +
                          header.flag_list.size() + header.previous_lines.size() + header.header_fields.size();
    for (const auto& [key, value] : header.header_fields) text += key.size() + value.size();
    return 4 * text + 32 * items;
}

std::string entry_too_large_tail(std::uint64_t size) {
    return " needs a PO entry of " + std::to_string(size) + " bytes, more than the " + std::to_string(kPoEntryLimit) +
           "-byte entry limit";
}

// ---- what gettext refuses or compiles otherwise -------------------------------------

io::InterchangeError header_refusal(std::string_view tail) {
    std::string message = "the PO header";
    message += tail;
    return io::InterchangeError::message(std::move(message));
}

// NUL, which gettext's compiled catalogues end a text at, and U+0004, which
// they put between a context and its msgid.
using NulOrContextSeparatorByte = xml::OneOfBytes<'\0', '\x04'>;

// Finds the first text of an entry or header that holds NUL anywhere, or
// U+0004 in a string that gettext compiles (`compiled`); comment lines may
// hold U+0004.
struct CharacterCheck {
    std::optional<std::string> fault;  // the message's tail

    void text(std::string_view text, std::string_view field, bool compiled) {
        if (fault) return;
        for (std::size_t at = 0;; ++at) {
            at += text::find_byte_of_kind<NulOrContextSeparatorByte>(text.data() + at, text.size() - at);
            if (at == text.size()) return;
            if (text[at] == '\0') {
                fault = " has U+0000 in its " + std::string(field) + ", where gettext would cut the text short";
                return;
            }
            if (compiled) {
                fault = " has U+0004 in its " + std::string(field) +
                        ", which gettext refuses as the separator of a context";
                return;
            }
        }
    }
    template <class Texts>
    void texts(const Texts& texts, std::string_view field) {
        for (const std::string_view item : texts) text(item, field, false);
    }
};

std::string form_name(std::uint64_t index) { return "msgstr[" + std::to_string(index) + "]"; }

// gettext's reading of the previous-text ("#|") lines: the keywords
// msgctxt, msgid and msgid_plural in that order, msgctxt and msgid_plural
// optional, each followed by one or more quoted strings; white space between
// tokens and blank lines anywhere. A string takes only the escapes gettext
// knows and never U+0004, raw or escaped (gettext keeps the low byte of a
// numeric escape). The bytes of a field, its strings joined, raw and
// escaped, are UTF-8 for gettext's other tools (msgcat, msguniq).
class PreviousTextCheck {
public:
    // One line as written; false once the lines cannot be read.
    bool line(std::string_view line) {
        if (failed_) return false;
        std::size_t at = 0;
        for (;;) {
            while (at < line.size() && is_space(line[at])) ++at;
            if (at == line.size()) return true;
            const bool token = line[at] == '"' ? string(line, at) : keyword(line, at);
            if (!token) {
                failed_ = true;
                return false;
            }
        }
    }
    // Whether the lines end where the grammar may.
    bool complete() const noexcept { return !failed_ && !needs_string_ && state_ != State::Context; }
    // The line where a field's bytes stop being UTF-8, once every line is in
    // (a field cut short: its last string's line).
    std::optional<std::string_view> not_utf8() {
        end_field();
        return not_utf8_;
    }

private:
    enum class State : std::uint8_t { Start, Context, Msgid, Plural };  // after that keyword

    static bool is_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }
    static bool is_keyword_char(char c) noexcept {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    }
    static int digit_value(char c, unsigned radix) noexcept {
        int value = -1;
        if (c >= '0' && c <= '9') value = c - '0';
        else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
        return value >= 0 && static_cast<unsigned>(value) < radix ? value : -1;
    }

    bool keyword(std::string_view line, std::size_t& at) {
        const std::size_t start = at;
        while (at < line.size() && is_keyword_char(line[at])) ++at;
        const std::string_view word = line.substr(start, at - start);
        if (needs_string_) return false;
        end_field();
        if (word == "msgctxt" && state_ == State::Start) {
            state_ = State::Context;
        } else if (word == "msgid" && (state_ == State::Start || state_ == State::Context)) {
            state_ = State::Msgid;
        } else if (word == "msgid_plural" && state_ == State::Msgid) {
            state_ = State::Plural;
        } else {
            return false;
        }
        needs_string_ = true;
        return true;
    }

    bool string(std::string_view line, std::size_t& at) {
        if (state_ == State::Start) return false;
        field_line_ = line;
        for (++at; at < line.size(); ++at) {
            const char c = line[at];
            if (c == '"') {
                ++at;
                needs_string_ = false;
                return true;
            }
            if (c == '\x04') return false;
            if (c != '\\') {
                field_byte(static_cast<unsigned char>(c));
                continue;
            }
            if (++at == line.size()) return false;
            const char escaped = line[at];
            if (std::string_view("ntbrfva\\\"").find(escaped) != std::string_view::npos) {
                field_byte('\n');  // every named escape gives one ASCII byte
                continue;
            }
            const unsigned radix = escaped == 'x' ? 16 : 8;
            std::size_t digits = at + (radix == 16 ? 1 : 0);
            const std::size_t most = radix == 16 ? line.size() : std::min(line.size(), at + 3);
            unsigned value = 0;
            std::size_t end = digits;
            for (; end < most && digit_value(line[end], radix) >= 0; ++end) {
                value = value * radix + static_cast<unsigned>(digit_value(line[end], radix));
            }
            if (end == digits || (value & 0xFF) == 0x04) return false;
            field_byte(static_cast<unsigned char>(value & 0xFF));
            at = end - 1;
        }
        return false;  // the line ends inside the string
    }

    // One byte of the field's value into its UTF-8 check.
    void field_byte(unsigned char byte) noexcept {
        if (not_utf8_) return;
        bool fits = true;
        if (pending_ == 0) {
            const std::size_t length = text::utf8_sequence_length(byte);
            fits = length != 0;
            pending_ = length > 1 ? length - 1 : 0;
            lead_ = byte;
            second_ = true;
        } else {
            fits = second_ ? text::utf8_second_byte_fits(lead_, byte) : is_utf8_continuation(static_cast<char>(byte));
            second_ = false;
            --pending_;
        }
        if (!fits) not_utf8_ = field_line_;
    }
    // A field ends at the next keyword and after the last line.
    void end_field() noexcept {
        if (pending_ != 0 && !not_utf8_) not_utf8_ = field_line_;
        pending_ = 0;
    }

    State state_ = State::Start;
    bool needs_string_ = false;  // a keyword still waits for its string
    bool failed_ = false;
    std::string_view field_line_;               // the line of the field's last string
    std::optional<std::string_view> not_utf8_;  // the first line whose field is not UTF-8
    std::size_t pending_ = 0;                   // continuation bytes the field still owes
    unsigned char lead_ = 0;                    // of the sequence they continue
    bool second_ = false;                       // the next one is its second byte
};

// The previous lines as written (pieces between line breaks); the message's
// tail for the first line gettext cannot read, or for the last one when the
// lines end early.
std::optional<std::string> previous_text_fault(const PoTextList& lines) {
    PreviousTextCheck check;
    std::optional<std::string_view> refused;
    std::string_view last;
    for (const std::string_view text : lines) {
        for_each_comment_piece(text, [&](std::string_view piece) {
            if (refused) return;
            last = piece;
            if (!check.line(piece)) refused = piece;
        });
        if (refused) break;
    }
    if (!refused && (lines.empty() || check.complete())) {
        const std::optional<std::string_view> not_utf8 = check.not_utf8();
        if (!not_utf8) return std::nullopt;
        std::string tail = " has a previous-text line (\"#|\") whose string is not UTF-8 after its escapes: ";
        append_short_quoted_form(tail, *not_utf8);
        return tail;
    }
    std::string tail = " has a previous-text line (\"#|\") that gettext cannot read: ";
    append_short_quoted_form(tail, refused.value_or(last));
    return tail;
}

// The first empty form the entry needs that may not be written: gettext
// refuses a gap in the forms, so every missing index up to `last` is written
// empty, but only below nplurals (2 without a Plural-Forms header) and only
// while nplurals is at most 255; msgstr[0] always may be. A far index or a
// huge nplurals would otherwise turn a few bytes into megabytes of forms.
std::optional<std::string> empty_form_fault(const PoEntry& entry, std::uint64_t last,
                                            std::optional<std::uint32_t> nplurals) {
    const std::uint64_t count = nplurals.value_or(2);
    const std::uint64_t allowed_end = po_empty_form_end(nplurals);
    auto refused_in = [&](std::uint64_t first, std::uint64_t end) -> std::optional<std::uint64_t> {
        if (first >= end || end <= allowed_end) return std::nullopt;  // [first, end) empty or allowed
        return std::max(first, allowed_end);
    };
    std::optional<std::uint64_t> refused;
    std::uint64_t next = 0;
    for (const auto& [index, form] : entry.msgstr_forms) {
        if (index > last) break;
        if ((refused = refused_in(next, index))) break;
        next = std::uint64_t{index} + 1;
    }
    if (!refused) refused = refused_in(next, last + 1);
    if (!refused) return std::nullopt;
    std::string tail = " needs an empty " + form_name(*refused);
    if (count > kPoMostPaddedPlurals) {
        tail += ", but empty forms are written only while nplurals is at most 255, and the header gives " +
                std::to_string(count);
    } else {
        tail += ", but gettext refuses a gap in the forms and empty forms are written only below nplurals (" +
                std::to_string(count) + (nplurals ? ")" : " without a Plural-Forms header)");
    }
    return tail;
}

// gettext compiles a translated entry (not fuzzy, its first translation not
// empty) only when msgid_plural and every form begin with a line break
// where its msgid does, and end with one where it does.
std::optional<std::string> line_end_fault(const PoEntry& entry, std::uint64_t last) {
    if (entry.msgid.empty()) return std::nullopt;  // gettext checks nothing beside an empty msgid
    const bool plural = !entry.msgid_plural.empty();
    const auto first_form = entry.msgstr_forms.find(0);
    const std::string_view first =
        !plural ? std::string_view(entry.msgstr)
                : (first_form == entry.msgstr_forms.end() ? std::string_view() : std::string_view(first_form->second));
    if (first.empty()) return std::nullopt;
    if (is_fuzzy(entry)) return std::nullopt;
    const std::string_view msgid = entry.msgid;
    auto disagree = [&](std::string_view other, std::string_view name) -> std::optional<std::string> {
        const char* edge = nullptr;
        if (msgid.starts_with('\n') != other.starts_with('\n')) edge = "begin";
        else if (msgid.ends_with('\n') != other.ends_with('\n')) edge = "end";
        if (edge == nullptr) return std::nullopt;
        return " has a msgid and " + std::string(name) + " that do not both " + edge +
               " with a line break, which gettext refuses in a translated entry";
    };
    if (!plural) return disagree(entry.msgstr, "msgstr");
    if (auto fault = disagree(entry.msgid_plural, "msgid_plural")) return fault;
    auto form = entry.msgstr_forms.begin();
    for (std::uint64_t index = 0; index <= last; ++index) {
        while (form != entry.msgstr_forms.end() && form->first < index) ++form;
        const bool present = form != entry.msgstr_forms.end() && form->first == index;
        if (auto fault = disagree(present ? std::string_view(form->second) : std::string_view(), form_name(index))) {
            return fault;
        }
        // Past the last present form only empty ones follow: one stands for all.
        if (form == entry.msgstr_forms.end() && index < last) index = last - 1;
    }
    return std::nullopt;
}

}  // namespace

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
    put_header_entry(lines, header);
    lines.put("\n");
    return lines.result();
}

PoWriteResult write_po_entry(io::BufferedOutput& out, const PoEntry& entry, std::optional<std::uint32_t> nplurals) {
    PoLines lines(out);
    put_entry(lines, entry, nplurals);
    lines.put("\n");
    return lines.result();
}

std::uint64_t po_entry_size(const PoEntry& entry, std::optional<std::uint32_t> nplurals) {
    PoLines lines;
    put_entry(lines, entry, nplurals);
    return lines.counted();
}

std::uint64_t po_header_entry_size(const PoHeader& header) {
    PoLines lines;
    put_header_entry(lines, header);
    return lines.counted();
}

std::optional<std::uint64_t> oversized_po_entry(const PoEntry& entry, std::optional<std::uint32_t> nplurals) {
    if (entry_size_bound(entry, nplurals) <= kPoEntryLimit) return std::nullopt;
    const std::uint64_t size = po_entry_size(entry, nplurals);
    if (size <= kPoEntryLimit) return std::nullopt;
    return size;
}

std::optional<std::uint64_t> oversized_po_header(const PoHeader& header) {
    if (header_size_bound(header) <= kPoEntryLimit) return std::nullopt;
    const std::uint64_t size = po_header_entry_size(header);
    if (size <= kPoEntryLimit) return std::nullopt;
    return size;
}

io::InterchangeError po_entry_too_large(const PoEntryName& name, std::uint64_t size) {
    return name.refusal(entry_too_large_tail(size));
}

io::InterchangeError po_header_too_large(std::uint64_t size) {
    return io::InterchangeError::message("the PO header" + entry_too_large_tail(size));
}

io::InterchangeResult<void> check_written_po_entry(const PoEntry& entry, std::optional<std::uint32_t> nplurals,
                                                   std::uint64_t number, const PoEntryName& name) {
    const bool plural = !entry.msgid_plural.empty();
    const std::uint64_t last = plural ? po_last_written_form(entry, nplurals) : 0;
    if (plural) {
        if (auto fault = empty_form_fault(entry, last, nplurals)) return std::unexpected(name.refusal(*fault));
    }

    CharacterCheck characters;
    if (entry.msgctxt) characters.text(*entry.msgctxt, "msgctxt", true);
    characters.text(entry.msgid, "msgid", true);
    if (plural) {
        characters.text(entry.msgid_plural, "msgid_plural", true);
        for (const auto& [index, form] : entry.msgstr_forms) {
            if (index > last) break;
            characters.text(form, form_name(index), true);
        }
    } else {
        characters.text(entry.msgstr, "msgstr", true);
    }
    characters.texts(entry.translator_comments, "translator comments");
    characters.texts(entry.extracted_comments, "extracted comments");
    characters.texts(entry.flag_list, "flags");
    for (const PoReferenceView reference : entry.reference_list) {
        characters.text(reference.ref_path, "references", false);
        characters.text(reference.ref_line, "references", false);
    }
    characters.texts(entry.previous_lines, "previous text");
    if (characters.fault) return std::unexpected(name.refusal(*characters.fault));

    if (auto fault = line_end_fault(entry, last)) return std::unexpected(name.refusal(*fault));
    if (auto fault = previous_text_fault(entry.previous_lines)) return std::unexpected(name.refusal(*fault));
    if (const auto size = oversized_po_entry(entry, nplurals)) {
        return std::unexpected(po_entry_too_large(name, *size));
    }
    const std::optional<std::uint64_t> units = plural ? std::optional<std::uint64_t>(last + 1) : std::nullopt;
    if (po_entry_units_too_large(entry, po_identifier_candidate_length(entry, number), units)) {
        return std::unexpected(name.ahead_of(po_entry_units_too_large_text()));
    }
    return {};
}

io::InterchangeResult<void> check_po_header_field(std::string_view key, std::string_view value) {
    if (key.find(':') != std::string_view::npos) {
        std::string message = "the PO header has a \":\" in the name of its field ";
        append_short_quoted_form(message, key);
        message += ", where gettext would end the name";
        return std::unexpected(io::InterchangeError::message(std::move(message)));
    }
    const bool in_key = key.find('\n') != std::string_view::npos;
    if (!in_key && value.find('\n') == std::string_view::npos) return {};
    std::string message = in_key ? "the PO header has a line feed in the name of its field "
                                 : "the PO header has a line feed in the value of its field ";
    append_short_quoted_form(message, key);
    message += ", where gettext would begin another field";
    return std::unexpected(io::InterchangeError::message(std::move(message)));
}

io::InterchangeResult<void> check_written_po_header(const PoHeader& header) {
    if (const auto length = first_oversized_po_line(header)) return std::unexpected(po_header_line_too_long(*length));
    for (const auto& [key, value] : header.header_fields) {
        if (auto checked = check_po_header_field(key, value); !checked) return checked;
    }
    CharacterCheck characters;
    for (const auto& [key, value] : header.header_fields) {
        characters.text(key, "field names", true);
        characters.text(value, "field values", true);
    }
    characters.texts(header.translator_comments, "translator comments");
    characters.texts(header.extracted_comments, "extracted comments");
    characters.texts(header.flag_list, "flags");
    characters.texts(header.previous_lines, "previous text");
    if (characters.fault) return std::unexpected(header_refusal(*characters.fault));
    if (auto fault = previous_text_fault(header.previous_lines)) return std::unexpected(header_refusal(*fault));
    if (const auto size = oversized_po_header(header)) return std::unexpected(po_header_too_large(*size));
    return {};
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

io::InterchangeResult<PoFileContent> build_po_file_content(PoFileExportRequest& request, PoEntryFeed& fed) {
    PoFileContent content;
    auto header = po_header_from_extensions(request.extensions, request.target_locale);
    if (!header) return std::unexpected(std::move(header.error()));
    content.header = std::move(*header);
    if (auto checked = check_written_po_header(content.header); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    fed.add(request.units);
    request.units = {};
    if (fed.refusal()) return std::unexpected(*fed.refusal());
    PoEntryBuilder& builder = fed.builder();
    const std::optional<std::uint32_t> nplurals = parse_nplurals(content.header.header_fields);
    builder.set_nplurals(nplurals);
    // Each entry is checked, and its size bounded, once it is settled. The
    // sizes found without a walk over the texts settle every real
    // catalogue, which stays far below the bound on the output; only a file
    // they do not settle is measured.
    io::OutputBound ceiling;
    bool settled = ceiling.charge(header_size_bound(content.header), request.input_text);
    std::optional<io::InterchangeError> refused;
    auto finished = builder.finish(
        [&](const PoEntry& entry, std::uint64_t number, std::string_view unit_id,
            std::string_view) -> io::InterchangeResult<void> {
            if (auto checked = check_written_po_entry(entry, nplurals, number, PoEntryName::unit(unit_id)); !checked) {
                return checked;
            }
            settled = settled && ceiling.charge(entry_size_bound(entry, nplurals), request.input_text);
            return {};
        },
        refused);
    if (!finished) return std::unexpected(std::move(finished.error()));
    if (refused) return std::unexpected(std::move(*refused));
    content.entries = std::move(builder).take_store();
    if (!settled) {
        if (auto checked = check_po_file_size(content, request.input_text); !checked) {
            return std::unexpected(std::move(checked.error()));
        }
    }
    return content;
}

io::InterchangeResult<PoFileContent> build_po_file_content(PoFileExportRequest& request) {
    PoEntryFeed fed(request.mode, PoEntryOutput::PoFile, request.units.size());
    return build_po_file_content(request, fed);
}

io::InterchangeResult<void> check_po_file_size(const PoFileContent& content, std::uint64_t input) {
    const std::optional<std::uint32_t> nplurals = parse_nplurals(content.header.header_fields);
    // The sizes found without a walk over the texts settle every real
    // catalogue, which stays far below the bound; only a file they do not
    // settle is measured.
    io::OutputBound ceiling;
    bool settled = ceiling.charge(header_size_bound(content.header), input);
    // A walk that stops at the first entry the ceiling does not settle.
    auto walked = content.entries.for_each([&](const PoEntry& entry, std::uint64_t) -> io::InterchangeResult<void> {
        settled = ceiling.charge(entry_size_bound(entry, nplurals), input);
        if (!settled) return io::fail_message({});
        return {};
    });
    if (settled) return walked;
    constexpr std::string_view kWhat = "PO file";
    io::OutputBound bound;  // each entry with the empty line after it
    if (auto charged = bound.check(po_header_entry_size(content.header) + 1, input, kWhat); !charged) return charged;
    return content.entries.for_each([&](const PoEntry& entry, std::uint64_t) {
        return bound.check(po_entry_size(entry, nplurals) + 1, input, kWhat);
    });
}

PoWriteResult write_po_file_content(io::BufferedOutput& out, PoFileContent content) {
    if (auto written = write_po_header_entry(out, content.header); !written) return written;
    const std::optional<std::uint32_t> nplurals = parse_nplurals(content.header.header_fields);
    // Each entry is let go once written, while it is still in the cache.
    auto written = content.entries.drain([&](const PoEntry& entry, std::uint64_t) {
        return write_po_entry(out, entry, nplurals);
    });
    if (!written) return written;
    return finish_po_output(out);
}

io::InterchangeResult<std::uint64_t> write_po_file(PoFileExportRequest request, PoEntryFeed& fed) {
    auto content = build_po_file_content(request, fed);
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
