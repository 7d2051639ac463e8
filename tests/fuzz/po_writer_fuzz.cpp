// Arbitrary bytes as a PO file, read and written back. Each entry read is
// written alone and read again: it comes back as it was, except for what
// the writer changes on purpose (comment and previous-line pieces cut at
// line breaks, flags cut at commas and ASCII white space as they are read, the
// field a plural entry does not write, empty forms filling the gaps of a
// plural entry, and left out after the last translated one) and references
// that do not survive being joined and parsed again; the size the writer
// measures for it is the size written. An entry whose gaps need an empty
// form that no writer writes (at or past nplurals) is refused by name
// instead, without being written. Without a CR in the file, the units
// read, turned back into entries and written with the header, are refused
// by name or written without NUL and without U+0004 in any string gettext
// compiles, and then read again as the same units; where two entries share
// (msgctxt, msgid), as the same identifiers, with no two entries alike.

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "fuzz/fuzz_target.hpp"
#include "parser/document_fixture.hpp"
#include "po/po_export_header.hpp"
#include "po/po_input.hpp"
#include "po/po_line_reader.hpp"
#include "po/po_units.hpp"
#include "po/po_units_to_entries.hpp"
#include "po/po_writer.hpp"
#include "text/white_space.hpp"

namespace {

using namespace zarno;
using zarno::testing::StringSource;

// The pieces of each text between LF, CR LF and lone CR, each as the
// reader gives a comment back (leading white space dropped).
std::vector<std::string> comment_pieces(const po::PoTextList& texts) {
    std::vector<std::string> pieces;
    for (const std::string_view text : texts) {
        std::string_view rest = text;
        for (;;) {
            const std::size_t cut = rest.find_first_of("\r\n");
            pieces.emplace_back(text::trim_white_space_start(rest.substr(0, cut)));
            if (cut == std::string_view::npos) break;
            rest.remove_prefix(cut + (rest.substr(cut, 2) == "\r\n" ? 2 : 1));
        }
    }
    return pieces;
}

// Flags as a "#," line reads back: pieces between commas and the ASCII
// white space gettext cuts at (other white space stays in a flag).
std::vector<std::string> flag_pieces(const po::PoTextList& flags) {
    constexpr std::string_view kSeparators = ", \t\n\v\f\r";
    std::vector<std::string> pieces;
    for (const std::string_view flag : flags) {
        std::string piece;
        for (std::size_t at = 0; at <= flag.size(); ++at) {
            if (at < flag.size() && kSeparators.find(flag[at]) == std::string_view::npos) {
                piece += flag[at];
                continue;
            }
            if (!piece.empty()) pieces.push_back(std::move(piece));
            piece.clear();
        }
    }
    return pieces;
}

// What reading the written entry must give, but for the empty forms that
// fill the gaps between its forms (see same_forms).
po::PoEntry as_written(po::PoEntry entry) {
    entry.translator_comments = comment_pieces(entry.translator_comments);
    entry.extracted_comments = comment_pieces(entry.extracted_comments);
    entry.previous_lines = comment_pieces(entry.previous_lines);
    entry.flag_list = flag_pieces(entry.flag_list);
    // References read back as their joined text parses (a path that ends in
    // ":" without a line loses that colon, an empty one is gone).
    entry.reference_list = po::parse_po_references(po::join_po_references(entry.reference_list));
    if (entry.msgid_plural.empty()) {
        entry.msgstr_forms.clear();
    } else {
        entry.msgstr.clear();
        const bool translated = std::any_of(entry.msgstr_forms.begin(), entry.msgstr_forms.end(),
                                            [](const auto& form) { return !form.second.empty(); });
        while (translated && entry.msgstr_forms.rbegin()->first > 0 && entry.msgstr_forms.rbegin()->second.empty()) {
            entry.msgstr_forms.erase(std::prev(entry.msgstr_forms.end()));
        }
        if (entry.msgstr_forms.empty()) entry.msgstr_forms.try_emplace(0);
    }
    entry.is_obsolete = false;
    entry.msgid_line = 0;
    entry.first_line = 0;
    return entry;
}

// The forms read back are every index up to the last one written: the
// written form where there is one, else empty. Compared in one pass, without
// filling the gaps of the written ones, which may be far apart.
bool same_forms(const std::map<std::uint32_t, std::string>& back, const std::map<std::uint32_t, std::string>& forms) {
    if (forms.empty()) return back.empty();
    if (back.size() != forms.rbegin()->first + std::size_t{1}) return false;
    auto form = forms.begin();
    std::uint32_t index = 0;
    for (const auto& [read_index, text] : back) {
        if (read_index != index) return false;
        if (form != forms.end() && form->first == index) {
            if (text != form->second) return false;
            ++form;
        } else if (!text.empty()) {
            return false;
        }
        ++index;
    }
    return true;
}

std::string written(const po::PoEntry& entry) {
    std::string text;
    io::BufferedOutput out = zarno::testing::output_into(text);
    FUZZ_CHECK(po::write_po_entry(out, entry).has_value());
    FUZZ_CHECK(out.flush().has_value());
    return text;
}

void check_entries(const std::string& text) {
    po::PoInput input("f.po", std::make_unique<StringSource>(text), po::PoMode::Gettext);
    for (;;) {
        auto entry = po::read_po_entry(input);
        if (!entry || !*entry) return;
        if ((*entry)->is_obsolete) continue;
        // A far form index would fill the gap before it with as many empty
        // forms: the writers refuse that by name, so no round trip.
        if (auto checked = po::check_written_po_entry(**entry, std::nullopt, 0, po::PoEntryName::unit("u")); !checked) {
            if (checked.error().display_text().find(" needs an empty msgstr[") != std::string::npos) continue;
        }
        // Forms present up to a far index pass what a reader takes.
        if (po::oversized_po_entry(**entry, std::nullopt)) continue;
        const std::string once = written(**entry);
        FUZZ_CHECK(po::po_entry_size(**entry, std::nullopt) + 1 == once.size());
        po::PoInput again("g.po", std::make_unique<StringSource>(once), po::PoMode::Gettext);
        auto back = po::read_po_entry(again);
        FUZZ_CHECK(back && *back);
        FUZZ_CHECK(!(*back)->is_obsolete);
        po::PoEntry read_back = std::move(**back);
        read_back.msgid_line = 0;
        read_back.first_line = 0;
        po::PoEntry expected = as_written(std::move(**entry));
        FUZZ_CHECK(same_forms(read_back.msgstr_forms, expected.msgstr_forms));
        read_back.msgstr_forms.clear();
        expected.msgstr_forms.clear();
        FUZZ_CHECK(read_back == expected);
        auto end = po::read_po_entry(again);
        FUZZ_CHECK(end && !*end);
    }
}

struct Read {
    std::vector<KeyedUnit> units;
    ReaderHeader header;
};

std::optional<Read> read_units(std::string text) {
    auto opened = po::open_po_source("f.po", std::make_unique<StringSource>(std::move(text)), std::nullopt, "de",
                                     po::PoMode::Gettext);
    if (!opened) return std::nullopt;
    Read read;
    read.header = (*opened)->reader_header;
    for (;;) {
        po::PoUnitBatch batch = po::read_po_units(**opened, 256);
        for (KeyedUnit& unit : batch.units) read.units.push_back(std::move(unit));
        if (batch.error) return std::nullopt;
        if (batch.exhausted) return read;
    }
}

// "po_previous" without the empty last lines that a join of lines cannot
// keep, and "references" as far as they survive being written.
std::optional<std::string> normalised(std::string_view key, const std::string& value) {
    std::vector<std::string> pieces;
    if (key == "po_previous") {
        for (const std::string_view line : po::split_po_lines(value)) pieces.emplace_back(line);
        while (!pieces.empty() && pieces.back().empty()) pieces.pop_back();
    } else if (key == "references") {
        std::string spaced = value;
        std::replace(spaced.begin(), spaced.end(), ',', ' ');
        // Each pass may drop one more colon at the end of a path: go on to
        // what no pass changes.
        auto references = po::parse_po_references(spaced);
        for (;;) {
            auto again = po::parse_po_references(po::join_po_references(references));
            if (again == references) break;
            references = std::move(again);
        }
        if (!references.empty()) pieces.emplace_back(po::join_po_references(references));
    } else {
        return value;
    }
    if (pieces.empty()) return std::nullopt;
    return po::join_po_lines(pieces);
}

// Besides, a token is written exactly where reading the entry would not give
// the identifier by itself (its msgid, or "po-N" for its number): one that
// names what reading derives is not read back, and one that names the
// unit's own identifier may be read back where the file had none.
void normalise(std::vector<KeyedUnit>& units) {
    for (KeyedUnit& unit : units) {
        const ExtensionList& extensions = unit.unit.extensions;
        const std::string* token = extensions.find("zarno_unit_id");
        bool implied = token != nullptr && *token == unit.unit_id;
        if (token != nullptr && !implied) {
            po::PoEntry entry;
            if (const std::string* msgid = extensions.find("po_msgid")) entry.msgid = *msgid;
            if (const std::string* msgctxt = extensions.find("po_msgctxt")) entry.msgctxt = *msgctxt;
            const std::string* number = extensions.find("po_entry_index");
            implied = number != nullptr && po::derives_po_identifier(entry, std::stoull(*number), *token);
        }
        ExtensionList kept;
        for (auto& [key, value] : unit.unit.extensions.pairs) {
            if (implied && key == "zarno_unit_id") continue;
            if (auto text = normalised(key, value)) kept.append(key, std::move(*text));
        }
        unit.unit.extensions = std::move(kept);
    }
}

// Neither NUL nor, in a string gettext compiles, U+0004 reaches a written
// entry: gettext would cut the text short or refuse the file.
void check_compiled_strings(const std::string& output) {
    FUZZ_CHECK(output.find('\0') == std::string::npos);
    po::PoInput input("w.po", std::make_unique<StringSource>(output), po::PoMode::Gettext);
    for (;;) {
        auto entry = po::read_po_entry(input);
        FUZZ_CHECK(entry.has_value());
        if (!*entry) return;
        const po::PoEntry& read = **entry;
        auto clean = [](std::string_view text) { return text.find('\x04') == std::string_view::npos; };
        FUZZ_CHECK(clean(read.msgid) && clean(read.msgid_plural) && clean(read.msgstr));
        FUZZ_CHECK(!read.msgctxt || clean(*read.msgctxt));
        for (const auto& [index, form] : read.msgstr_forms) FUZZ_CHECK(clean(form));
    }
}

// Whether two entries of the units share (msgctxt, msgid): gettext refuses
// that, so the writer gives the later one a context of its own.
bool has_equal_pairs(const std::vector<KeyedUnit>& units) {
    std::set<std::string> entries;
    std::set<std::tuple<bool, std::string, std::string>> pairs;
    for (const KeyedUnit& unit : units) {
        const ExtensionList& extensions = unit.unit.extensions;
        const std::string* entry = extensions.find("po_entry_index");
        if (entry != nullptr && !entries.insert(*entry).second) continue;
        const std::string* msgctxt = extensions.find("po_msgctxt");
        const std::string* msgid = extensions.find("po_msgid");
        if (!pairs.emplace(msgctxt != nullptr, msgctxt ? *msgctxt : "", msgid ? *msgid : "").second) return true;
    }
    return false;
}

std::vector<std::string> unit_ids(const std::vector<KeyedUnit>& units) {
    std::vector<std::string> ids;
    for (const KeyedUnit& unit : units) ids.push_back(unit.unit_id);
    return ids;
}

void check_units(const std::string& text) {
    // CRs are cut apart on purpose and commas in references read as separators.
    if (text.find_first_of("\r,") != std::string::npos) return;
    std::optional<Read> first = read_units(text);
    if (!first) return;
    po::PoFileExportRequest request;
    request.target_locale = "de";
    for (const KeyedUnit& unit : first->units) request.units.push_back(po::to_po_entry_unit(unit, request.target_locale));
    request.mode = po::PoMode::Gettext;
    request.extensions = first->header.extensions;
    auto content = po::build_po_file_content(request);
    // What gettext or the reader would refuse or read otherwise (far form
    // indices, NUL, U+0004, line breaks at the edges of a translation,
    // previous lines gettext cannot read, ...) is refused by name.
    if (!content) {
        const std::string refused = content.error().display_text();
        FUZZ_CHECK(content.error().kind() == io::InterchangeError::Kind::Message);
        FUZZ_CHECK(refused.starts_with("unit ") || refused.starts_with("the PO header "));
        return;
    }
    // Forms the file lacks are written empty and read back as units of
    // their own, and a translated entry's empty forms past the last
    // translated one and past nplurals are left out; only files without
    // either come back unit for unit.
    const std::uint32_t nplurals = po::parse_nplurals(content->header.header_fields).value_or(0);
    const auto comes_back_whole = [&](const po::PoEntry& entry) {
        if (entry.msgid_plural.empty()) return true;
        const std::size_t forms = entry.msgstr_forms.size();
        if (forms < nplurals || forms == 0 || entry.msgstr_forms.rbegin()->first != forms - 1) return false;
        const bool translated = std::any_of(entry.msgstr_forms.begin(), entry.msgstr_forms.end(),
                                            [](const auto& form) { return !form.second.empty(); });
        const auto line_break_at_edge = [](std::string_view text) {
            return text.starts_with('\n') || text.ends_with('\n');
        };
        const bool line_breaks_checked = line_break_at_edge(entry.msgid) || line_break_at_edge(entry.msgid_plural);
        return !(translated && (forms > std::max<std::size_t>(nplurals, 1) || line_breaks_checked) &&
                 entry.msgstr_forms.rbegin()->second.empty());
    };
    bool unit_for_unit = true;
    FUZZ_CHECK(content->entries
                   .for_each([&](const po::PoEntry& entry, std::uint64_t) -> io::InterchangeResult<void> {
                       unit_for_unit = unit_for_unit && comes_back_whole(entry);
                       return {};
                   })
                   .has_value());
    std::string output;
    io::BufferedOutput out = zarno::testing::output_into(output);
    FUZZ_CHECK(po::write_po_file_content(out, std::move(*content)).has_value());
    check_compiled_strings(output);
    if (!unit_for_unit) return;
    std::optional<Read> again = read_units(output);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(!has_equal_pairs(again->units));
    if (has_equal_pairs(first->units)) {
        // Later ones of equal pairs come back in contexts of their own,
        // under the identifiers they had.
        FUZZ_CHECK(unit_ids(again->units) == unit_ids(first->units));
        return;
    }
    normalise(first->units);
    normalise(again->units);
    FUZZ_CHECK(again->units == first->units);
}

ZARNO_FUZZ_TARGET(po_writer) {
    const std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    check_entries(text);
    check_units(text);
}

}  // namespace
