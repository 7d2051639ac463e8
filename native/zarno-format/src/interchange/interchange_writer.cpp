/*
 * Streams one TMX or XLIFF document through a single XmlSerializer, which owns the output. Opening
 * it turns the header's locales into language tags held in the InterchangeWriter, and every unit
 * reuses these, so the order is header, units, footer. Most writes are made without looking at a
 * result: a failed output is kept by the serializer and asked for at the end of the header and of
 * each unit. The unit functions read the ReaderHeader again beside the stored tags, so both must
 * come from the same header. The footer consumes the writer and closes what the header opened.
 */
#include "interchange/interchange_writer.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "io/file.hpp"
#include "model/locale_tag.hpp"
#include "model/translation_choice.hpp"
#include "text/quoted_form.hpp"
#include "xml/xml_space.hpp"

namespace zarno::interchange {
namespace {

constexpr std::string_view kProvenanceNamespace = "urn:zarno:provenance:1";
constexpr std::string_view kPropertyPrefix = "property.";
constexpr std::string_view kNoTmxSourceLocale = "TMX export requires a source locale";

// An error met while composing markup: an earlier failure of the output
// comes first, since it happened first.
std::unexpected<io::InterchangeError> fail_after_output(const xml::XmlSerializer& xml, io::InterchangeError error) {
    // Example: the disk fills during the source tuv and the target then turns out to have no
    // locale; the caller gets the I/O error, not the locale message.
    if (const auto& failure = xml.failure()) return io::fail_io(*failure);
    return std::unexpected(std::move(error));
}

// Ends a run of writes whose results nobody looked at, so a function that writes markup and
// returns without it would report success on a failed output.
io::InterchangeResult<void> output_status(const xml::XmlSerializer& xml) {
    if (const auto& failure = xml.failure()) return io::fail_io(*failure);
    return {};
}

// Null means the key is absent, which callers can tell from a present but empty value. The pointer
// is borrowed from the map and lasts only as long as its entry.
template <class Map>
const std::string* find_entry(const Map& map, std::string_view key) {
    const auto found = map.find(key);
    if (found == map.end()) return nullptr;
    const std::string& value = found->second;
    return &value;
}

template <class Map>
std::string_view entry_or(const Map& map, std::string_view key, std::string_view fallback) {
    // The fallback stands in for an absent key only: a "segmentation" entry holding an empty text
    // is written as an empty segtype, not as "sentence".
    const std::string* value = find_entry(map, key);
    return value ? std::string_view(*value) : fallback;
}

// A gettext spelling or "_" to turn before the locale is a tag.
bool has_locale_spelling(std::string_view locale) noexcept {
    return locale.find_first_of("_.@") != std::string_view::npos;
}

// A locale written as it stands: already a tag.
bool written_as_is(std::string_view locale) noexcept {
    return !has_locale_spelling(locale) && is_language_tag(locale);
}

// A tuv's locale: refused, naming its unit, before anything of the unit is
// written.
io::InterchangeResult<void> check_tuv_locale(std::string_view locale, std::string_view unit_id) {
    // A locale that is a tag already passes without a tag string being built only to be dropped.
    if (written_as_is(locale)) return {};
    auto tag = written_language_tag(locale);
    if (tag) return {};
    return io::fail_message("translation unit " + std::string(unit_id) + ": " + tag.error().display_text());
}

// A tuv of a locale that check_tuv_locale accepted: a tag already, unless
// it has a gettext spelling or "_" to turn.
void write_tuv(xml::XmlSerializer& xml, std::string_view locale, std::string_view text) {
    if (!has_locale_spelling(locale)) return write_tuv_element(xml, locale, text);
    write_tuv_element(xml, language_tag_form(locale), text);
}

// ---- TMX --------------------------------------------------------------------

// The header's "property.{type}" extensions as props, sorted by type bytes
// so that the map's order never shows.
void write_header_props(xml::XmlSerializer& xml, const ExtensionMap& extensions) {
    std::vector<std::pair<std::string_view, std::string_view>> props;
    for (const auto& [key, value] : extensions) {
        // The prefix is cut off: "property.client" becomes a prop of type "client". Keys without
        // it are not written as props; some of them serve as header attributes instead.
        if (key.starts_with(kPropertyPrefix)) {
            props.emplace_back(std::string_view(key).substr(kPropertyPrefix.size()), value);
        }
    }
    std::ranges::sort(props, {}, &std::pair<std::string_view, std::string_view>::first);
    for (const auto& [type, value] : props) {
        xml.open_tag("prop");
        xml.attribute("type", type);
        xml.close_start_tag();
        xml.text(value);
        xml.end_tag("prop");
    }
}

io::InterchangeResult<void> write_tmx_header(InterchangeWriter& writer, const ReaderHeader& header) {
    xml::XmlSerializer& xml = writer.xml;
    xml.open_tag("tmx");
    xml.attribute("version", "1.4");
    xml.close_start_tag();
    // Tested after the root start tag, so a refused TMX header has the declaration and that tag in
    // the output already. The XLIFF header tests before its root and has only the declaration
    // there.
    if (!header.source_locale) {
        return fail_after_output(xml, io::InterchangeError::message(std::string(kNoTmxSourceLocale)));
    }
    const ExtensionMap& extensions = header.extensions;
    xml.open_tag("header");
    xml.attribute("creationtool", entry_or(extensions, "tool_name", "zarno"));
    xml.attribute("creationtoolversion", entry_or(extensions, "tool_version", "0.1"));
    xml.attribute("segtype", entry_or(extensions, "segmentation", "sentence"));
    xml.attribute("o-tmf", entry_or(extensions, "translation_memory_format", "zarno"));
    // An empty admin_tag means that the header named no admin locale or an empty one; the source
    // tag then serves for both attributes.
    xml.attribute("adminlang", writer.admin_tag.empty() ? std::string_view(writer.source_tag) : writer.admin_tag);
    xml.attribute("srclang", writer.source_tag);
    xml.attribute("datatype", entry_or(extensions, "data_type", "text"));
    if (!header.export_timestamp.empty()) xml.attribute("creationdate", header.export_timestamp);
    xml.close_start_tag();
    write_header_props(xml, extensions);
    // Leaves the body open for the units; the closing tags that match it are in
    // write_interchange_footer and must change together with this text.
    xml.raw("</header><body>");
    return output_status(xml);
}

io::InterchangeResult<void> write_tmx_unit(InterchangeWriter& writer, const InterchangeUnit& unit,
                                           bool include_empty_targets, const ReaderHeader& header) {
    xml::XmlSerializer& xml = writer.xml;
    // The target under the locale it was read with, when that is known
    // apart from the document's.
    const bool own_locale = unit.target && unit.target_locale;
    if (own_locale) {
        if (auto checked = check_tuv_locale(*unit.target_locale, unit.unit_id); !checked) {
            return fail_after_output(xml, std::move(checked.error()));
        }
    }
    for (const InterchangeTarget& pair : unit.targets) {
        // The same condition as in the writing loop at the end of this function, and it has to
        // stay so: write_tuv cannot refuse a locale, so a pair written without this check would go
        // out with an unchecked one. An empty pair that is not going to be written cannot fail the
        // unit by its locale.
        if (include_empty_targets || !pair.text.empty()) {
            if (auto checked = check_tuv_locale(pair.locale, unit.unit_id); !checked) {
                return fail_after_output(xml, std::move(checked.error()));
            }
        }
    }
    xml.open_tag("tu");
    // The tuid is the recorded id, not unit.unit_id: a unit whose metadata holds no id, or an
    // empty one, gets no tuid, and its unit_id appears only in error messages.
    if (const std::string* tuid = unit.metadata.value("unit_id"); tuid && !tuid->empty()) {
        xml.attribute("tuid", *tuid);
    }
    xml.close_start_tag();
    // "unknown" is the default of a unit without a status, so nothing is recorded for it. The prop
    // has to come before the first tuv, as TMX orders the content of a tu.
    if (unit.status != "unknown") {
        xml.raw(R"(<prop type="x-status">)");
        xml.text(unit.status);
        xml.end_tag("prop");
    }
    // The header writer refuses a header without a source locale, so this is met only if the
    // header given here differs from the one the writer was opened with.
    if (!header.source_locale) {
        return fail_after_output(xml, io::InterchangeError::message(std::string(kNoTmxSourceLocale)));
    }
    write_tuv_element(xml, writer.source_tag, unit.source);
    // The unit's own target is written even when its text is empty; include_empty_targets governs
    // only the pairs below.
    if (own_locale) {
        write_tuv(xml, *unit.target_locale, *unit.target);
    } else if (unit.target) {
        // By now the tu and its source tuv are written, unlike with the locale checks above, so
        // the caller cannot skip this unit and go on.
        if (!writer.target_tag) return fail_after_output(xml, missing_target_locale_error());
        write_tuv_element(xml, *writer.target_tag, *unit.target);
    }
    for (const InterchangeTarget& pair : unit.targets) {
        if (include_empty_targets || !pair.text.empty()) write_tuv(xml, pair.locale, pair.text);
    }
    xml.end_tag("tu");
    return output_status(xml);
}

// ---- XLIFF ------------------------------------------------------------------

io::InterchangeResult<void> write_xliff_header(InterchangeWriter& writer, const ReaderHeader& header,
                                               std::string_view datatype) {
    xml::XmlSerializer& xml = writer.xml;
    if (!header.source_locale) {
        return fail_after_output(xml, io::InterchangeError::message("XLIFF export requires a source locale"));
    }
    xml.raw(R"(<xliff xmlns="urn:oasis:names:tc:xliff:document:1.2" version="1.2">)");
    xml.open_tag("file");
    xml.attribute("original", "zarno");
    xml.attribute("datatype", datatype);
    xml.attribute("source-language", writer.source_tag);
    if (writer.target_tag) xml.attribute("target-language", *writer.target_tag);
    xml.close_start_tag();
    xml.raw("<header/><body>");
    return output_status(xml);
}

// The target text of a trans-unit: the unit's own target, else the pair
// that stands for the header's target locale as it stands
// (TranslationChoice: of two pairs of that one locale, the last).
const std::string* choose_xliff_target(const InterchangeUnit& unit, const ReaderHeader& header) {
    // An own target wins even when it is empty, and the trans-unit then gets an empty target
    // element. The pointer returned here or below points into the unit.
    if (unit.target) return &*unit.target;
    // Without a target locale in the header no pair can be picked, so a unit that has only pairs
    // is written with its source alone.
    if (!header.target_locale || unit.targets.empty()) return nullptr;
    const auto chosen = choose_translation(
        unit.targets, [](const InterchangeTarget& pair) -> std::string_view { return pair.locale; },
        std::string_view(*header.target_locale));
    return chosen ? &unit.targets[*chosen].text : nullptr;
}

// The trans-unit's xml:space: "preserve" when other tools would otherwise
// trim or collapse white space in its source or target, else the recorded
// value, if any.
std::string_view xliff_space(const InterchangeUnit& unit, const std::string* target) {
    // Comes before the recorded value so that a recorded "default" cannot expose text with
    // significant white space to trimming. An empty result means that no xml:space attribute is
    // written.
    if (xml::changed_by_default_space(unit.source) || (target && xml::changed_by_default_space(*target))) {
        return "preserve";
    }
    const std::string* recorded = unit.metadata.value("space");
    return recorded ? std::string_view(*recorded) : std::string_view();
}

io::InterchangeResult<void> write_xliff_unit(xml::XmlSerializer& xml, const InterchangeUnit& unit,
                                             const ReaderHeader& header) {
    // Chosen before the start tag is written, because the xml:space attribute there depends on the
    // target's text as well.
    const std::string* const target = choose_xliff_target(unit, header);
    const std::string* recorded_unit_id = unit.metadata.value("unit_id");
    // Kept only where it tells something new: id "7-2" with recorded id "7" gives an
    // original-unit-id of "7", while "7" with "7" gives none. Clearing the pointer also keeps it
    // from causing the namespace declaration below.
    if (recorded_unit_id && *recorded_unit_id == unit.unit_id) recorded_unit_id = nullptr;
    const std::string* recorded_segment_id = unit.metadata.value("segment_id");
    // Both words map to the state needs-translation, so the state alone could not tell them apart;
    // the exact word goes into an attribute of its own, even when the unit has no target.
    const bool provenance_status = unit.status == "draft" || unit.status == "rejected";
    xml.open_tag("trans-unit");
    xml.attribute("id", unit.unit_id);
    // The root does not declare this prefix, so the condition must cover each zarno: attribute
    // written below; one left out of it would make the document ill-formed for namespace-aware
    // parsers.
    if (recorded_unit_id || recorded_segment_id || provenance_status) {
        xml.attribute("xmlns:zarno", kProvenanceNamespace);
    }
    if (provenance_status) xml.attribute("zarno:status", unit.status);
    if (recorded_unit_id) xml.attribute("zarno:original-unit-id", *recorded_unit_id);
    if (recorded_segment_id) xml.attribute("zarno:original-segment-id", *recorded_segment_id);
    if (const std::string_view space = xliff_space(unit, target); !space.empty()) xml.attribute("xml:space", space);
    xml.close_start_tag();
    write_text_element(xml, "source", unit.source, {});
    if (target) write_text_element(xml, "target", *target, xliff_target_state(unit.status));
    xml.end_tag("trans-unit");
    return output_status(xml);
}

struct StateRow {
    std::string_view status;
    std::string_view state;
};
// Draft and rejected share a state, so the table cannot be read backwards; a new row that repeats
// a state needs the provenance status in write_xliff_unit too.
constexpr std::array<StateRow, 6> kTargetStates = {{
    {"new", "new"},
    {"draft", "needs-translation"},
    {"translated", "translated"},
    {"reviewed", "needs-review-l10n"},
    {"approved", "final"},
    {"rejected", "needs-translation"},
}};

}  // namespace

std::string_view xliff_target_state(std::string_view status) noexcept {
    // Words are compared exactly, case included: "Approved" finds no row and gives no state
    // attribute. The views returned refer to string literals and stay valid after the call.
    for (const StateRow& row : kTargetStates) {
        if (row.status == status) return row.state;
    }
    return {};
}

io::InterchangeResult<std::string> written_language_tag(std::string_view locale) {
    if (auto tag = language_tag(locale)) return std::move(*tag);
    std::string message = "locale ";
    append_short_quoted_form(message, locale);
    message += " does not form a BCP 47 language tag";
    return io::fail_message(std::move(message));
}

io::InterchangeError missing_target_locale_error() {
    return io::InterchangeError::message("TMX export requires a locale for the selected target");
}

io::InterchangeResult<io::BufferedOutput> create_interchange_output(std::string_view path) {
    auto file = io::open_for_writing(path);
    if (!file) return io::fail_io(std::move(file.error()));
    // The sink owns the file and the buffered output owns the sink; the serializer and the writer
    // take it over from there, so dropping the last holder closes the file.
    return io::BufferedOutput(std::make_unique<io::FileSink>(std::move(*file)));
}

void write_text_element(xml::XmlSerializer& xml, std::string_view name, std::string_view text,
                        std::string_view state) {
    xml.open_tag(name);
    if (!state.empty()) xml.attribute("state", state);
    xml.close_start_tag();
    xml.text(text);
    xml.end_tag(name);
}

void write_tuv_element(xml::XmlSerializer& xml, std::string_view tag, std::string_view text) {
    xml.open_tag("tuv");
    xml.attribute("xml:lang", tag);
    // The raw text begins with the ">" that ends the tuv start tag, in place of a close_start_tag
    // call.
    xml.raw("><seg>");
    xml.text(text);
    xml.raw("</seg></tuv>");
}

io::InterchangeResult<void> check_header_language_tags(const ReaderHeader& header, InterchangeFormat format) {
    for (const std::optional<std::string>* locale : {&header.source_locale, &header.target_locale}) {
        // A missing locale passes here, even the source locale; its absence is refused only once
        // the header is written.
        if (!*locale) continue;
        if (auto tag = written_language_tag(**locale); !tag) return std::unexpected(std::move(tag.error()));
    }
    // Goes through the same locales in the same order as write_interchange_header, so both refuse
    // the same header with the same message; a change to one belongs in the other. An unusable
    // admin locale does not stop an XLIFF export, which never writes it.
    if (const std::string* admin = find_entry(header.extensions, "admin_locale");
        format == InterchangeFormat::Tmx && admin && !admin->empty()) {
        if (auto tag = written_language_tag(*admin); !tag) return std::unexpected(std::move(tag.error()));
    }
    return {};
}

io::InterchangeResult<InterchangeWriter> write_interchange_header(io::BufferedOutput output,
                                                                  InterchangeFormat format, const ReaderHeader& header,
                                                                  std::string_view datatype) {
    // The writer owns the output from here on, so each early return below also lets go of the
    // file.
    InterchangeWriter writer{format, xml::XmlSerializer(std::move(output))};
    // The header's locales are written as tags again and again: each is
    // settled once, before anything is written.
    if (header.source_locale) {
        auto tag = written_language_tag(*header.source_locale);
        if (!tag) return std::unexpected(std::move(tag.error()));
        writer.source_tag = std::move(*tag);
    }
    if (header.target_locale) {
        auto tag = written_language_tag(*header.target_locale);
        if (!tag) return std::unexpected(std::move(tag.error()));
        writer.target_tag = std::move(*tag);
    }
    if (const std::string* admin = find_entry(header.extensions, "admin_locale");
        format == InterchangeFormat::Tmx && admin && !admin->empty()) {
        auto tag = written_language_tag(*admin);
        if (!tag) return std::unexpected(std::move(tag.error()));
        writer.admin_tag = std::move(*tag);
    }
    writer.xml.declaration();
    auto written = format == InterchangeFormat::Tmx ? write_tmx_header(writer, header)
                                                    : write_xliff_header(writer, header, datatype);
    if (!written) return std::unexpected(std::move(written.error()));
    return writer;
}

io::InterchangeResult<void> write_interchange_unit(InterchangeWriter& writer, const InterchangeUnit& unit,
                                                   bool include_empty_targets, const ReaderHeader& header) {
    const bool tmx = writer.format == InterchangeFormat::Tmx;
    auto written = tmx ? write_tmx_unit(writer, unit, include_empty_targets, header)
                       : write_xliff_unit(writer.xml, unit, header);
    if (!written) return written;
    // Measured after the unit is written, so the unit that passes the bound is already in the
    // output. The count is that of the whole document, so input_read must be a running total, not
    // the size of this unit's input.
    return writer.bound.check_total(writer.xml.written(), writer.input_read, tmx ? "TMX file" : "XLIFF file");
}

// Taken by value: the caller moves the writer in, and it ends with this call whether or not
// finishing succeeds, so no unit can follow.
io::InterchangeResult<void> write_interchange_footer(InterchangeWriter writer) {
    writer.xml.raw(writer.format == InterchangeFormat::Tmx ? std::string_view("</body></tmx>\n")
                                                           : std::string_view("</body></file></xliff>\n"));
    if (auto finished = writer.xml.finish(); !finished) return io::fail_io(std::move(finished.error()));
    return {};
}

}  // namespace zarno::interchange
