// The readers of the PO carriage over arbitrary bytes, chosen by the first
// byte: a unit's raw fragment, or the start of an XLIFF file for its header
// props; and a round trip, where an entry made of the input is written as
// XLIFF and TMX units and its fields must come back from the fragment.

#include <string>
#include <string_view>

#include "fuzz/fuzz_input.hpp"
#include "fuzz/fuzz_target.hpp"
#include "po/po_interchange_fields.hpp"
#include "po/po_interchange_writer.hpp"
#include "text/utf8_error.hpp"
#include "text/xml_char_rule.hpp"
#include "xml/xml_source.hpp"

namespace {

using namespace zarno;

// Compares each pair once, which is quadratic but needs no copy or sorting and leaves the list in
// its order; a list of none or one is distinct.
bool distinct(const std::vector<std::string>& list) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        for (std::size_t j = i + 1; j < list.size(); ++j) {
            if (list[i] == list[j]) return false;
        }
    }
    return true;
}

// Holds for whatever the fragment reader accepts, so both the arbitrary-bytes branch and the round
// trip call it. Previous lines may repeat, so they are checked as text but not for duplicates.
void check_fields(const po::PoFragmentFields& fields) {
    FUZZ_CHECK(distinct(fields.translator_comments));
    FUZZ_CHECK(distinct(fields.extracted_comments));
    for (const std::string& flag : fields.flag_list) FUZZ_CHECK(!flag.empty() && flag.find(',') == std::string::npos);
    for (const auto* list : {&fields.translator_comments, &fields.extracted_comments, &fields.previous_lines}) {
        for (const std::string& text : *list) FUZZ_CHECK(text::is_valid_utf8(text) && text::is_xml_text(text));
    }
}

// Keeps a reference and appends to the caller's string, which must therefore outlive the sink and
// the output that owns it.
class StringSink final : public io::ByteSink {
public:
    explicit StringSink(std::string& into) : into_(into) {}
    io::Result<void> write_all(std::span<const char> bytes) override {
        into_.append(bytes.data(), bytes.size());
        return {};
    }

private:
    std::string& into_;
};

// The units of one entry, written by the carrier writers, read as one fragment.
std::string entry_fragment(const po::PoEntry& entry, interchange::InterchangeFormat format) {
    // The carrier writers give only the units, so a root element is put around them here to make
    // one fragment.
    std::string text = "<zarno-fragment>";
    io::BufferedOutput out(std::make_unique<StringSink>(text));
    ReaderHeader locales;
    locales.target_locale = "de";
    auto written = format == interchange::InterchangeFormat::Xliff
                       ? po::write_po_xliff_units(out, entry, 7, po::PoMode::Gettext)
                       : po::write_po_tmx_units(out, entry, 7, locales, po::PoMode::Gettext);
    FUZZ_CHECK(written.has_value());
    // The output may still hold bytes back, so it is flushed before the closing tag is appended
    // directly to the string; otherwise that tag could land ahead of the units.
    FUZZ_CHECK(out.flush().has_value());
    text += "</zarno-fragment>";
    return text;
}

void round_trip(fuzz::FuzzInput& input) {
    po::PoEntry entry;
    entry.msgid = std::string(input.text(40));
    if (input.flag()) entry.msgctxt = std::string(input.text(20));
    if (input.flag()) {
        // The plural may come out empty while a form is still added, so that combination is tried
        // too.
        entry.msgid_plural = std::string(input.text(20));
        entry.msgstr_forms.emplace(static_cast<std::uint32_t>(input.number(5)), input.text(20));
    }
    entry.msgstr = std::string(input.text(20));
    for (std::size_t i = input.number(3); i > 0; --i) entry.translator_comments.emplace_back(input.text(10));
    // Input that is not valid UTF-8 ends the run without a failure, because the round trip is
    // asked only of text the carriers can hold.
    for (const std::string* text : {&entry.msgid, &entry.msgid_plural, &entry.msgstr}) {
        if (!text::is_valid_utf8(*text)) return;
    }
    if (entry.msgctxt && !text::is_valid_utf8(*entry.msgctxt)) return;
    for (const auto& [index, form] : entry.msgstr_forms) {
        if (!text::is_valid_utf8(form)) return;
    }
    for (const std::string_view comment : entry.translator_comments) {
        if (!text::is_valid_utf8(comment)) return;
    }
    if (!po::check_po_entry_xml(entry)) return;
    for (const auto format : {interchange::InterchangeFormat::Xliff, interchange::InterchangeFormat::Tmx}) {
        const std::string fragment = entry_fragment(entry, format);
        auto fields = po::read_po_fragment_fields(fragment);
        FUZZ_CHECK(fields.has_value());
        check_fields(*fields);
        FUZZ_CHECK(fields->msgid == entry.msgid);
        FUZZ_CHECK(fields->msgctxt == entry.msgctxt);
        // An absent plural and an empty one count as the same here, while msgctxt above is
        // compared as an optional, so absent and empty must stay apart.
        FUZZ_CHECK(fields->msgid_plural.value_or(std::string()) == entry.msgid_plural);
        // The reader gives each comment once, so the expected list is built without repeats: an
        // entry holding the same comment twice must come back with it once.
        std::vector<std::string> comments;
        for (const std::string_view comment : entry.translator_comments) po::push_distinct(comments, comment);
        FUZZ_CHECK(fields->translator_comments == comments);
    }
}

ZARNO_FUZZ_TARGET(po_interchange_fields) {
    fuzz::FuzzInput input(bytes);
    const std::uint8_t choice = input.byte();
    // The remainder picks the check: 3 gives 0 and reads a fragment, 4 gives 1 and reads a header,
    // 5 gives 2 and runs the round trip.
    if (choice % 3 == 2) return round_trip(input);
    const fuzz::ExactCopy rest(input.rest());
    if (choice % 3 == 0) {
        auto fields = po::read_po_fragment_fields(rest.view());
        // Arbitrary bytes may be refused; only accepted fields have rules to keep.
        if (fields) check_fields(*fields);
        return;
    }
    auto props = po::read_po_xliff_header(std::make_unique<xml::MemorySource>(
        std::span<const char>(rest.view().data(), rest.view().size())));
    if (!props) return;
    for (const auto& [key, value] : *props) {
        FUZZ_CHECK(key.find("header") != std::string::npos || key.find("metadata_json") != std::string::npos);
        FUZZ_CHECK(text::is_xml_text(value));
    }
}

}  // namespace
