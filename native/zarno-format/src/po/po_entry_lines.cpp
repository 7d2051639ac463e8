#include "po/po_entry_lines.hpp"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "po/po_string.hpp"
#include "text/quoted_form.hpp"

namespace zarno::po {
namespace {

// Whether no line written from lists of these byte sizes can pass the line
// limit: a line holds at most one text of its list (a reference: its path
// and line) behind a prefix of at most four bytes; the flags all stand on
// one line (see flag_line_bound). Most entries are settled so without a
// walk over their lists.
bool lines_fit(std::initializer_list<std::size_t> list_sizes) noexcept {
    return std::ranges::all_of(list_sizes, [](std::size_t size) { return size + 4 <= kPoLineLimit; });
}

// No less than the content of the one "#," line of the flags: each piece
// (a byte at least) has ", " or "#," before it.
std::size_t flag_line_bound(const PoTextList& flags) noexcept { return 3 * flags.byte_size(); }

// The content length of the one "#," line of `flags`, to `measured`;
// nothing when they give no piece.
template <class Texts, class Measured>
void flag_line_width(const Texts& flags, Measured measured) {
    std::uint64_t width = 0;  // ", " before each piece; the first one's "#, " is a byte more
    for (const auto& flag : flags) {
        for (const std::string_view piece : split_po_flags(flag, true)) width += 2 + piece.size();
    }
    if (width != 0) measured(width + 1);
}

std::string line_too_long_tail(std::uint64_t length) {
    return " needs a PO line of " + std::to_string(length) + " bytes, more than the " + std::to_string(kPoLineLimit) +
           "-byte line limit";
}

}  // namespace

io::InterchangeError PoEntryName::refusal(std::string_view tail) const {
    std::string message;
    if (line_) {
        message = po_place(text_, *line_);
        message += "PO entry";
    } else {
        message = "unit ";
        append_short_quoted_form(message, text_);
    }
    message += tail;
    return io::InterchangeError::message(std::move(message));
}

io::InterchangeError PoEntryName::ahead_of(std::string_view message) const {
    if (line_) return io::InterchangeError::message(po_place(text_, *line_) + std::string(message));
    return refusal(": " + std::string(message));
}

void PoLineCheck::comment(std::string_view prefix, std::string_view text) {
    for_each_comment_piece(text, [&](std::string_view piece) { line(prefix.size() + 1 + piece.size()); });
}

void PoLineCheck::flag_line(const PoTextList& flags) { flag_line_width(flags, [&](std::uint64_t n) { line(n); }); }
void PoLineCheck::flag_line(const std::vector<std::string>& flags) {
    flag_line_width(flags, [&](std::uint64_t n) { line(n); });
}

void PoLineCheck::reference(PoReferenceView reference) { line(3 + po_reference_length(reference)); }

std::uint64_t po_reference_length(PoReferenceView reference) noexcept {
    return reference.ref_path.size() + (reference.ref_line.empty() ? 0 : 1 + reference.ref_line.size());
}

std::optional<std::uint64_t> first_oversized_po_line(const PoEntry& entry) {
    if (lines_fit({entry.translator_comments.byte_size(), entry.extracted_comments.byte_size(),
                   entry.reference_list.byte_size(), flag_line_bound(entry.flag_list), entry.previous_lines.byte_size()})) {
        return std::nullopt;
    }
    PoLineCheck check;
    check.comments("#", entry.translator_comments);
    check.comments("#.", entry.extracted_comments);
    for (const PoReferenceView reference : entry.reference_list) check.reference(reference);
    check.flag_line(entry.flag_list);
    check.comments("#|", entry.previous_lines);
    return check.oversized;
}

std::optional<std::uint64_t> first_oversized_po_line(const PoHeader& header) {
    if (lines_fit({header.translator_comments.byte_size(), header.extracted_comments.byte_size(),
                   flag_line_bound(header.flag_list), header.previous_lines.byte_size()})) {
        return std::nullopt;
    }
    PoLineCheck check;
    check.comments("#", header.translator_comments);
    check.comments("#.", header.extracted_comments);
    check.flag_line(header.flag_list);
    check.comments("#|", header.previous_lines);
    return check.oversized;
}

io::InterchangeError po_line_too_long(const PoEntryName& name, std::uint64_t length) {
    return name.refusal(line_too_long_tail(length));
}

io::InterchangeError po_header_line_too_long(std::uint64_t length) {
    return io::InterchangeError::message("the PO header" + line_too_long_tail(length));
}

std::uint64_t po_last_written_form(const PoEntry& entry, std::optional<std::uint32_t> nplurals) {
    const std::uint64_t padded = nplurals && *nplurals > 0 ? *nplurals - 1 : 0;
    std::optional<std::uint64_t> last_translated;
    for (auto form = entry.msgstr_forms.rbegin(); form != entry.msgstr_forms.rend(); ++form) {
        if (!form->second.empty()) {
            last_translated = form->first;
            break;
        }
    }
    if (!last_translated) {
        // Untranslated: every form stays, and gettext checks none of them.
        return std::max<std::uint64_t>(entry.msgstr_forms.empty() ? 0 : entry.msgstr_forms.rbegin()->first, padded);
    }
    // gettext wants each form of a translated entry to begin and end with a
    // line break where its msgid or msgid_plural does, which an empty form
    // cannot: such an entry is not padded up to nplurals.
    const auto line_break_at_edge = [](std::string_view text) {
        return text.starts_with('\n') || text.ends_with('\n');
    };
    if (line_break_at_edge(entry.msgid) || line_break_at_edge(entry.msgid_plural)) return *last_translated;
    return std::max(*last_translated, padded);
}

std::uint64_t po_empty_form_end(std::optional<std::uint32_t> nplurals) noexcept {
    const std::uint64_t count = nplurals.value_or(2);
    return count > kPoMostPaddedPlurals ? 1 : std::max<std::uint64_t>(count, 1);
}

}  // namespace zarno::po
