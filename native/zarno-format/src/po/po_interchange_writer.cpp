#include "po/po_interchange_writer.hpp"

#include <algorithm>
#include <charconv>
#include <unordered_map>
#include <utility>

#include "hash/text_key_map.hpp"
#include "interchange/interchange_writer.hpp"
#include "po/po_export_header.hpp"
#include "po/po_units.hpp"
#include "po/po_writer.hpp"
#include "text/quoted_form.hpp"
#include "text/utf8_error.hpp"
#include "text/xml_char_rule.hpp"
#include "xml/xml_escape.hpp"
#include "xml/xml_space.hpp"

namespace zarno::po {
namespace {

using interchange::InterchangeFormat;
using io::InterchangeResult;

constexpr std::string_view kXliffNamespace = "urn:oasis:names:tc:xliff:document:1.2";

// Where the carriage goes. Into the buffered output, with its first failure
// kept as the PO line writer keeps it: later writes do nothing, and the
// failure is reported once, at the end. Or nowhere, counting the bytes that
// would be written until the count passes a budget, so that an entry's size
// is known before any of it is written.
class XmlLines {
public:
    explicit XmlLines(io::BufferedOutput& out) noexcept : out_(&out) {}
    explicit XmlLines(std::uint64_t budget) noexcept : budget_(budget) {}

    void put(std::string_view bytes) {
        if (stopped() || bytes.empty()) return;
        if (out_ == nullptr) return count(bytes.size());
        if (auto written = out_->write(bytes); !written) error_.emplace(std::move(written.error()));
    }
    void text(std::string_view value) {
        if (stopped()) return;
        if (out_ == nullptr) return count(counted_length(value));
        if (auto written = xml::write_escaped_text(*out_, value); !written) error_.emplace(std::move(written.error()));
    }
    void attribute(std::string_view name, std::string_view value) {
        put(" ");
        put(name);
        put("=\"");
        if (stopped()) return;
        if (out_ == nullptr) {
            count(xml::escaped_attribute_length(value));
        } else if (auto written = xml::write_escaped_attribute(*out_, value); !written) {
            error_.emplace(std::move(written.error()));
        }
        put("\"");
    }
    void open(std::string_view name) {
        put("<");
        put(name);
    }
    void open_end() { put(">"); }
    void close(std::string_view name) {
        put("</");
        put(name);
        put(">");
    }
    // <name attribute="value">text</name>
    void element(std::string_view name, std::string_view attribute_name, std::string_view attribute_value,
                 std::string_view content) {
        open(name);
        attribute(attribute_name, attribute_value);
        open_end();
        text(content);
        close(name);
    }
    // <name>text</name>
    void element(std::string_view name, std::string_view content) {
        open(name);
        open_end();
        text(content);
        close(name);
    }

    // Nothing more is written or counted: the output failed, or the count
    // passed its budget.
    bool stopped() const noexcept { return error_.has_value() || counted_ > budget_; }
    std::uint64_t counted() const noexcept { return counted_; }

    InterchangeResult<void> result() {
        if (error_) return io::fail_io(std::move(*error_));
        return {};
    }

private:
    // Texts this long are the entry's own or its carriage's, alive while an
    // entry is counted; the units of a plural entry repeat most of them, so
    // each is scanned once.
    static constexpr std::size_t kRememberedLength = 256;

    struct Remembered {
        std::size_t size;
        std::uint64_t escaped;
    };

    void count(std::uint64_t bytes) noexcept { counted_ = saturating_add(counted_, bytes); }

    std::uint64_t counted_length(std::string_view value) {
        if (value.size() < kRememberedLength) return xml::escaped_text_length(value);
        auto [found, added] = remembered_.try_emplace(value.data(), Remembered{value.size(), 0});
        if (added || found->second.size != value.size()) {
            found->second = {value.size(), xml::escaped_text_length(value)};
        }
        return found->second.escaped;
    }

    io::BufferedOutput* out_ = nullptr;  // none: counting only
    std::uint64_t counted_ = 0;
    std::uint64_t budget_ = UINT64_MAX;
    std::optional<io::IoError> error_;
    std::unordered_map<const char*, Remembered> remembered_;  // counting: escaped lengths by text
};

// The element writers of the carriage.
void write_tmx_prop(XmlLines& xml, std::string_view type, std::string_view text) {
    xml.element("prop", "type", type, text);
}
void write_xliff_prop(XmlLines& xml, std::string_view prop_type, std::string_view text) {
    xml.element("prop", "prop-type", prop_type, text);
}
void write_xliff_context(XmlLines& xml, std::string_view context_type, std::string_view text) {
    xml.element("context", "context-type", context_type, text);
}
void write_xliff_note(XmlLines& xml, std::string_view from, std::string_view text) {
    xml.element("note", "from", from, text);
}
void write_tmx_tuv(XmlLines& xml, std::string_view lang, std::string_view text) {
    xml.open("tuv");
    xml.attribute("xml:lang", lang);
    xml.open_end();
    xml.element("seg", text);
    xml.close("tuv");
}
void write_text_element(XmlLines& xml, std::string_view name, std::string_view text) { xml.element(name, text); }

// The four header comment lists, in carriage order, with their property names.
struct HeaderList {
    std::string_view name;
    const PoTextList PoHeader::*items;
};
constexpr HeaderList kHeaderLists[] = {
    {"x-po-header-translator-comments", &PoHeader::translator_comments},
    {"x-po-header-extracted-comments", &PoHeader::extracted_comments},
    {"x-po-header-flags", &PoHeader::flag_list},
    {"x-po-header-previous", &PoHeader::previous_lines},
};

using WriteProp = void (*)(XmlLines&, std::string_view, std::string_view);

// The four header comment properties, each only when its list is not empty.
void write_po_header_props(XmlLines& xml, const PoHeader& header, WriteProp write_prop) {
    for (const HeaderList& list : kHeaderLists) {
        const PoTextList& items = header.*list.items;
        if (!items.empty()) write_prop(xml, list.name, join_po_lines(items));
    }
}

// The pairs as one JSON object when there is a pair, then the comment
// properties. An output failure before an encoding failure is reported first.
InterchangeResult<void> write_header_props(XmlLines& xml, const PoHeader& header, WriteProp write_prop) {
    if (!header.header_fields.empty()) {
        auto json = encode_po_metadata_json(header.header_fields);
        if (!json) {
            if (auto failed = xml.result(); !failed) return failed;
            return std::unexpected(std::move(json.error()));
        }
        write_prop(xml, "x-po-metadata-json", *json);
    }
    write_po_header_props(xml, header, write_prop);
    return {};
}

bool has_header_content(const PoHeader& header) {
    if (!header.header_fields.empty()) return true;
    for (const HeaderList& list : kHeaderLists) {
        if (!(header.*list.items).empty()) return true;
    }
    return false;
}

std::string_view source_value(const ReaderHeader& locales) {
    return locales.source_locale ? std::string_view(*locales.source_locale) : std::string_view("und");
}

// Text for bytes that may not be UTF-8: each invalid sequence (each maximal
// invalid part, a cut-off end as one) becomes U+FFFD.
std::string utf8_or_replacement(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    while (const auto fault = text::find_utf8_fault(bytes)) {
        text.append(bytes.substr(0, fault->index));
        text.append("\xEF\xBF\xBD");
        if (fault->incomplete()) return text;
        bytes.remove_prefix(fault->index + fault->length);
    }
    text.append(bytes);
    return text;
}

std::string decimal(std::uint64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return std::string(digits, end);
}

// What every unit of an entry shares.
struct EntryCarriage {
    std::vector<std::uint32_t> indices;
    std::string number;                             // the entry number in decimal
    std::optional<std::string> carried_id;          // the first accepted unit-id token's identifier
    std::vector<std::string_view> extracted;        // extracted comments that are no token
    std::string flags;                              // joined with ", "
    std::string references;                         // as join_po_references joins them
    bool plural = false;
    bool fuzzy = false;
    // XLIFF: a context of every unit, or a note of the first, that other
    // tools would trim or collapse unless its trans-unit preserves space.
    bool context_space = false;
    bool note_space = false;
};

bool any_changed_by_default_space(const PoTextList& texts) {
    return std::ranges::any_of(texts, [](std::string_view text) { return xml::changed_by_default_space(text); });
}

EntryCarriage carriage_of(const PoEntry& entry, std::uint64_t entry_number, InterchangeFormat format) {
    EntryCarriage carriage;
    carriage.indices = po_plural_indices(entry);
    carriage.number = decimal(entry_number);
    carriage.plural = !entry.msgid_plural.empty();
    for (const std::string_view comment : entry.extracted_comments) {
        // An identifier XML cannot hold travels as its token, an ordinary
        // comment here, and comes back to PO as one.
        auto decoded = decode_unit_id_token(comment);
        if (decoded && text::is_xml_text(*decoded)) {
            if (!carriage.carried_id) carriage.carried_id = std::move(*decoded);
            continue;
        }
        carriage.extracted.push_back(comment);
    }
    carriage.flags = join_po_flags(entry.flag_list);
    for (const std::string_view flag : entry.flag_list) {
        if (flag == "fuzzy") carriage.fuzzy = true;
    }
    carriage.references = join_po_references(entry.reference_list);
    if (format == InterchangeFormat::Xliff) {
        using xml::changed_by_default_space;
        carriage.context_space = changed_by_default_space(entry.msgid) ||
                                 (carriage.carried_id && changed_by_default_space(*carriage.carried_id)) ||
                                 (entry.msgctxt && changed_by_default_space(*entry.msgctxt)) ||
                                 changed_by_default_space(entry.msgid_plural) ||
                                 changed_by_default_space(carriage.flags) ||
                                 changed_by_default_space(carriage.references) ||
                                 any_changed_by_default_space(entry.previous_lines);
        carriage.note_space = any_changed_by_default_space(entry.translator_comments) ||
                              std::ranges::any_of(carriage.extracted, [](std::string_view comment) {
                                  return changed_by_default_space(comment);
                              });
    }
    return carriage;
}

std::string unit_identifier(const EntryCarriage& carriage, std::uint32_t index) {
    std::string id = "po-" + carriage.number;
    if (carriage.plural) {
        id += '[';
        id += decimal(index);
        id += ']';
    }
    return id;
}

// ---- the units of one entry ---------------------------------------------------------
// Written or only counted, through the same code, so that the size known
// before writing is the size written. Both stop after the unit during which
// `xml` stopped.

// The properties both carriers write in the same order: from x-po-msgctxt
// to x-po-references.
void write_entry_properties(XmlLines& xml, const PoEntry& entry, const EntryCarriage& carriage, std::uint32_t index,
                            WriteProp write_property) {
    if (entry.msgctxt) write_property(xml, "x-po-msgctxt", *entry.msgctxt);
    if (carriage.plural) {
        write_property(xml, "x-po-msgid-plural", entry.msgid_plural);
        write_property(xml, "x-po-plural-index", decimal(index));
        write_property(xml, "x-po-entry-index", carriage.number);
    }
    if (!entry.flag_list.empty()) write_property(xml, "x-po-flags", carriage.flags);
    if (!entry.reference_list.empty()) write_property(xml, "x-po-references", carriage.references);
}

// Whether the trans-unit of plural index `index` declares xml:space.
// Every unit carries msgid and msgid_plural as contexts, so beyond those and
// the notes only the translation needs a look, where the mode writes one.
bool unit_preserves_space(const PoEntry& entry, const EntryCarriage& carriage, std::uint32_t index, PoMode mode) {
    if (carriage.context_space || (index == 0 && carriage.note_space)) return true;
    return (mode == PoMode::Gettext || mode == PoMode::TargetAsSource) &&
           xml::changed_by_default_space(po_entry_translation(entry, index));
}

void emit_xliff_units(XmlLines& xml, const PoEntry& entry, const EntryCarriage& carriage, PoMode mode) {
    if (carriage.plural) {
        xml.open("group");
        xml.attribute("id", "po-" + carriage.number);
        xml.attribute("restype", "x-gettext-plurals");
        // Readers that take the group for one unit read its texts under the
        // group's white-space handling.
        if (std::ranges::any_of(carriage.indices, [&](std::uint32_t index) {
                return unit_preserves_space(entry, carriage, index, mode);
            })) {
            xml.attribute("xml:space", "preserve");
        }
        xml.open_end();
    }
    for (const std::uint32_t index : carriage.indices) {
        if (xml.stopped()) return;
        const auto [source, target] = po_entry_text_views_for_mode(entry, index, mode);
        xml.open("trans-unit");
        xml.attribute("id", unit_identifier(carriage, index));
        if (unit_preserves_space(entry, carriage, index, mode)) xml.attribute("xml:space", "preserve");
        xml.open_end();
        write_text_element(xml, "source", source);
        if (target) {
            xml.open("target");
            xml.attribute("state", carriage.fuzzy ? "needs-translation" : "translated");
            xml.open_end();
            xml.text(*target);
            xml.close("target");
        }
        xml.put("<context-group name=\"zarno-gettext\" purpose=\"information\">");
        write_xliff_context(xml, "x-po-msgid", entry.msgid);
        if (carriage.carried_id) write_xliff_context(xml, "x-zarno-unit-id", *carriage.carried_id);
        write_entry_properties(xml, entry, carriage, index, write_xliff_context);
        for (const std::string_view line : entry.previous_lines) write_xliff_context(xml, "x-po-previous", line);
        xml.put("</context-group>");
        if (index == 0) {
            for (const std::string_view comment : entry.translator_comments) write_xliff_note(xml, "po-translator", comment);
            for (const std::string_view comment : carriage.extracted) write_xliff_note(xml, "developer", comment);
        }
        xml.close("trans-unit");
    }
    if (carriage.plural) xml.close("group");
}

// A translation has no place in TMX without the target's locale: refused
// rather than dropped.
InterchangeResult<void> emit_tmx_units(XmlLines& xml, const PoEntry& entry, const EntryCarriage& carriage,
                                       const ReaderHeader& locales, PoMode mode) {
    const std::string_view source_locale = source_value(locales);
    for (const std::uint32_t index : carriage.indices) {
        if (xml.stopped()) return {};
        const auto [source, target] = po_entry_text_views_for_mode(entry, index, mode);
        if (target && !locales.target_locale) return std::unexpected(interchange::missing_target_locale_error());
        xml.open("tu");
        xml.attribute("tuid", unit_identifier(carriage, index));
        xml.open_end();
        if (carriage.carried_id) write_tmx_prop(xml, "x-zarno-unit-id", *carriage.carried_id);
        write_tmx_prop(xml, "x-po-msgid", entry.msgid);
        write_entry_properties(xml, entry, carriage, index, write_tmx_prop);
        for (const std::string_view comment : entry.translator_comments) write_tmx_prop(xml, "x-po-translator-comment", comment);
        for (const std::string_view comment : carriage.extracted) write_tmx_prop(xml, "x-po-extracted-comment", comment);
        for (const std::string_view line : entry.previous_lines) write_tmx_prop(xml, "x-po-previous", line);
        if (index == 0) {
            for (const std::string_view comment : entry.translator_comments) write_text_element(xml, "note", comment);
            for (const std::string_view comment : carriage.extracted) write_text_element(xml, "note", comment);
        }
        write_tmx_tuv(xml, source_locale, source);
        if (target) write_tmx_tuv(xml, *locales.target_locale, *target);
        xml.close("tu");
    }
    return {};
}

InterchangeResult<void> emit_units(XmlLines& xml, const PoEntry& entry, const EntryCarriage& carriage,
                                   InterchangeFormat format, const ReaderHeader& locales, PoMode mode) {
    if (format == InterchangeFormat::Tmx) return emit_tmx_units(xml, entry, carriage, locales, mode);
    emit_xliff_units(xml, entry, carriage, mode);
    return {};
}

// The bytes of the entry's units, counted up to just past the bound.
InterchangeResult<std::uint64_t> measure_units(const PoEntry& entry, const EntryCarriage& carriage,
                                               InterchangeFormat format, const ReaderHeader& locales, PoMode mode) {
    XmlLines xml(kPoInterchangeEntryLimit);
    if (auto counted = emit_units(xml, entry, carriage, format, locales, mode); !counted) {
        return std::unexpected(std::move(counted.error()));
    }
    return xml.counted();
}

// What an XLIFF reader retains of a plural family, estimated high: per
// unit a fixed part (its records and facts) and four times its XML (the
// raw fragment, the texts and facts taken from it); this module's reader
// holds about 3,600 bytes and three times the XML.
constexpr std::uint64_t kFamilyUnitBytes = 4096;
constexpr std::uint64_t kFamilyXmlFactor = 4;

bool family_too_large(const EntryCarriage& carriage, std::uint64_t xml_size) noexcept {
    if (!carriage.plural) return false;
    const std::uint64_t retained = saturating_add(saturating_mul(carriage.indices.size(), kFamilyUnitBytes),
                                                  saturating_mul(xml_size, kFamilyXmlFactor));
    return retained > kXliffPluralFamilyLimit;
}

// A caller that names the entry (`named`, the message's start) reports what
// reading the carrier back would refuse ahead of the writer's own limit, as
// check_carried_po_entry reports the rest.
InterchangeResult<std::uint64_t> check_measured(const PoEntry& entry, const EntryCarriage& carriage,
                                                InterchangeFormat format, const ReaderHeader& locales, PoMode mode,
                                                std::optional<std::string_view> named) {
    auto size = measure_units(entry, carriage, format, locales, mode);
    if (!size) return std::unexpected(std::move(size.error()));
    const bool family = format == InterchangeFormat::Xliff && family_too_large(carriage, *size);
    if (family && named) return io::fail_message(std::string(*named) + std::string(kXliffPluralFamilyText));
    if (*size > kPoInterchangeEntryLimit) {
        return io::fail_message("PO entry expands to more than " + decimal(kPoInterchangeEntryLimit) +
                                " bytes of interchange XML");
    }
    if (family) return io::fail_message(std::string(kXliffPluralFamilyText));
    return size;
}

// Writes the entry's units once they are known to fit; returns their number.
InterchangeResult<std::uint64_t> write_checked_units(io::BufferedOutput& out, const PoEntry& entry,
                                                     const EntryCarriage& carriage, InterchangeFormat format,
                                                     const ReaderHeader& locales, PoMode mode) {
    XmlLines xml(out);
    if (auto written = emit_units(xml, entry, carriage, format, locales, mode); !written) {
        return std::unexpected(std::move(written.error()));
    }
    if (auto written = xml.result(); !written) return std::unexpected(std::move(written.error()));
    return carriage.indices.size();
}

InterchangeResult<std::uint64_t> write_units(io::BufferedOutput& out, const PoEntry& entry,
                                             std::uint64_t entry_number, InterchangeFormat format,
                                             const ReaderHeader& locales, PoMode mode,
                                             const io::OutputCharge* charge, std::optional<std::string_view> named) {
    const EntryCarriage carriage = carriage_of(entry, entry_number, format);
    auto size = check_measured(entry, carriage, format, locales, mode, named);
    if (!size) return std::unexpected(std::move(size.error()));
    if (charge != nullptr) {
        if (auto charged = (*charge)(*size); !charged) return std::unexpected(std::move(charged.error()));
    }
    return write_checked_units(out, entry, carriage, format, locales, mode);
}

// The entry as the way back to PO rebuilds it from the carrier: where the
// mode writes no target, every translation comes back empty.
class CarriedEntry {
public:
    CarriedEntry(const PoEntry& entry, PoMode mode) : entry_(&entry) {
        if (mode == PoMode::Gettext || !has_translation(entry)) return;
        untranslated_ = entry;
        untranslated_->msgstr.clear();
        for (auto& [index, form] : untranslated_->msgstr_forms) form.clear();
        entry_ = &*untranslated_;
    }
    operator const PoEntry&() const noexcept { return *entry_; }

private:
    static bool has_translation(const PoEntry& entry) {
        return !entry.msgstr.empty() ||
               std::ranges::any_of(entry.msgstr_forms, [](const auto& form) { return !form.second.empty(); });
    }
    const PoEntry* entry_;
    std::optional<PoEntry> untranslated_;  // a copy, only where the mode drops a translation
};

// A refusal of the XML character rule with what holds the text named
// first: 'PO entry "{msgid}": PO msgid contains U+0007, which is ...'.
io::InterchangeError named_refusal(std::string_view what, std::string_view name, io::InterchangeError refused) {
    std::string message(what);
    message += ' ';
    append_short_quoted_form(message, name);
    message += ": ";
    message += refused.display_text();
    return io::InterchangeError::message(std::move(message));
}

// The first text of the entry that XML 1.0 cannot carry, by its label;
// where that is a form's, `form` tells which.
InterchangeResult<void> check_entry_texts(const PoEntry& entry, std::uint32_t* form = nullptr) {
    constexpr std::string_view tail = interchange::kNotPermittedXmlTextTail;
    using interchange::check_xml_text;
    if (auto checked = check_xml_text(entry.msgid, "PO msgid", tail); !checked) return checked;
    if (auto checked = check_xml_text(entry.msgid_plural, "PO msgid_plural", tail); !checked) return checked;
    if (auto checked = check_xml_text(entry.msgstr, "PO msgstr", tail); !checked) return checked;
    if (entry.msgctxt) {
        if (auto checked = check_xml_text(*entry.msgctxt, "PO msgctxt", tail); !checked) return checked;
    }
    constexpr std::string_view kField = "PO entry field";
    for (const auto& [index, text] : entry.msgstr_forms) {
        if (auto checked = check_xml_text(text, kField, tail); !checked) {
            if (form != nullptr) *form = index;
            return checked;
        }
    }
    for (const auto* list : {&entry.flag_list, &entry.extracted_comments, &entry.translator_comments,
                             &entry.previous_lines}) {
        for (const std::string_view text : *list) {
            if (auto checked = check_xml_text(text, kField, tail); !checked) return checked;
        }
    }
    for (const PoReferenceView reference : entry.reference_list) {
        if (auto checked = check_xml_text(reference.ref_path, "PO reference path", tail); !checked) return checked;
        if (auto checked = check_xml_text(reference.ref_line, "PO reference line", tail); !checked) return checked;
    }
    return {};
}

}  // namespace

// ---- checks -----------------------------------------------------------------------

InterchangeResult<void> check_po_entry_xml(const PoEntry& entry) {
    if (auto checked = check_entry_texts(entry); !checked) {
        return std::unexpected(named_refusal("PO entry", entry.msgid, std::move(checked.error())));
    }
    return {};
}

InterchangeResult<void> check_po_entry_xml(const PoEntry& entry, const PoEntryName& name, std::string_view family) {
    std::uint32_t form = 0;
    if (auto checked = check_entry_texts(entry, &form); !checked) {
        if (form == 0) return std::unexpected(name.ahead_of(checked.error().display_text()));
        const std::string holder = std::string(family) + "[" + std::to_string(form) + "]";
        return std::unexpected(PoEntryName::unit(holder).ahead_of(checked.error().display_text()));
    }
    return {};
}

InterchangeResult<void> check_po_header_xml(const PoHeader& header, const ReaderHeader& locales,
                                            std::optional<std::string_view> source_name, std::string_view tail) {
    using interchange::check_xml_text;
    constexpr std::string_view kPairTail = interchange::kNotPermittedXmlTextTail;
    for (const auto& [key, value] : header.header_fields) {
        auto checked = check_xml_text(key, "PO metadata key", kPairTail);
        if (checked) checked = check_xml_text(value, "PO metadata value", kPairTail);
        if (!checked) return std::unexpected(named_refusal("PO header field", key, std::move(checked.error())));
    }
    for (const HeaderList& list : kHeaderLists) {
        for (const std::string_view item : header.*list.items) {
            if (auto checked = check_xml_text(item, "PO header comment", tail); !checked) return checked;
        }
    }
    if (locales.source_locale) {
        if (auto checked = check_xml_text(*locales.source_locale, "PO source locale", tail); !checked) return checked;
    }
    if (locales.target_locale) {
        if (auto checked = check_xml_text(*locales.target_locale, "PO target locale", tail); !checked) return checked;
    }
    if (source_name) {
        if (auto checked = check_xml_text(utf8_or_replacement(*source_name), "PO source name", tail); !checked) {
            return checked;
        }
    }
    return {};
}

InterchangeResult<std::uint64_t> measure_po_entry_units(const PoEntry& entry, std::uint64_t entry_number,
                                                      InterchangeFormat format, PoMode mode,
                                                      const ReaderHeader& locales) {
    return measure_units(entry, carriage_of(entry, entry_number, format), format, locales, mode);
}

InterchangeResult<std::uint64_t> check_po_entry_units(const PoEntry& entry, std::uint64_t entry_number,
                                                      InterchangeFormat format, PoMode mode,
                                                      const ReaderHeader& locales,
                                                      std::optional<std::string_view> named) {
    return check_measured(entry, carriage_of(entry, entry_number, format), format, locales, mode, named);
}

// ---- what the way back to PO can write ------------------------------------------

io::InterchangeResult<void> check_carried_po_entry(const PoEntry& entry, PoMode mode,
                                                   std::optional<std::uint32_t> nplurals, std::uint64_t entry_number,
                                                   const PoEntryName& name) {
    if (auto checked = check_written_po_entry(CarriedEntry(entry, mode), nplurals, entry_number, name); !checked) {
        return checked;
    }
    if (const auto length = first_oversized_po_line(entry)) return std::unexpected(po_line_too_long(name, *length));
    // Reading the carrier counts every unit it holds, padded forms or not.
    if (po_entry_units_too_large(entry, po_identifier_candidate_length(entry, entry_number))) {
        return std::unexpected(name.ahead_of(po_entry_units_too_large_text()));
    }
    return {};
}

InterchangeResult<ReaderHeader> carrier_locales(const ReaderHeader& locales) {
    ReaderHeader tags;
    if (locales.source_locale) {
        auto tag = interchange::written_language_tag(*locales.source_locale);
        if (!tag) return std::unexpected(std::move(tag.error()));
        tags.source_locale = std::move(*tag);
    }
    if (locales.target_locale) {
        auto tag = interchange::written_language_tag(*locales.target_locale);
        if (!tag) return std::unexpected(std::move(tag.error()));
        tags.target_locale = std::move(*tag);
    }
    return tags;
}

PoHeader carried_po_header(const PoHeader& header, const std::optional<std::string>& target_locale) {
    PoHeader carried;
    carried.translator_comments = header.translator_comments;
    carried.extracted_comments = header.extracted_comments;
    carried.flag_list = header.flag_list;
    carried.previous_lines = header.previous_lines;
    // The metadata holds each key once, with its first value.
    hash::TextKeySet<std::string_view> keys;
    keys.reserve(header.header_fields.size());
    for (const auto& [key, value] : header.header_fields) {
        if (keys.insert(key).second) carried.header_fields.emplace_back(key, value);
    }
    set_standard_po_headers(carried.header_fields, target_locale);
    return carried;
}

// ---- XLIFF --------------------------------------------------------------------------

InterchangeResult<void> write_po_xliff_header(io::BufferedOutput& out, std::string_view source_name,
                                              const PoHeader& header, const ReaderHeader& locales) {
    XmlLines xml(out);
    xml.open("xliff");
    xml.attribute("xmlns", kXliffNamespace);
    xml.attribute("version", "1.2");
    xml.open_end();
    xml.open("file");
    xml.attribute("original", utf8_or_replacement(source_name));
    xml.attribute("datatype", "gettext");
    xml.attribute("source-language", source_value(locales));
    if (locales.target_locale) xml.attribute("target-language", *locales.target_locale);
    xml.open_end();
    xml.put("<header>");
    if (has_header_content(header)) {
        xml.open("prop-group");
        xml.attribute("name", "zarno-gettext-header");
        xml.open_end();
        if (auto written = write_header_props(xml, header, write_xliff_prop); !written) return written;
        xml.close("prop-group");
    }
    xml.put("</header><body>");
    return xml.result();
}

InterchangeResult<std::uint64_t> write_po_xliff_units(io::BufferedOutput& out, const PoEntry& entry,
                                                      std::uint64_t entry_number, PoMode mode,
                                                      const io::OutputCharge* charge,
                                                      std::optional<std::string_view> named) {
    static const ReaderHeader no_locales;  // XLIFF units name no locale
    return write_units(out, entry, entry_number, InterchangeFormat::Xliff, no_locales, mode, charge, named);
}

// ---- TMX ----------------------------------------------------------------------------

InterchangeResult<void> write_po_tmx_header(io::BufferedOutput& out, const PoHeader& header,
                                            const ReaderHeader& locales) {
    XmlLines xml(out);
    const std::string_view source = source_value(locales);
    xml.put("<tmx version=\"1.4\"><header creationtool=\"zarno\" creationtoolversion=\"0.5.4\" "
            "segtype=\"sentence\" o-tmf=\"zarno-gettext\"");
    xml.attribute("adminlang", source);
    xml.attribute("srclang", source);
    xml.attribute("datatype", "text");
    xml.open_end();
    if (auto written = write_header_props(xml, header, write_tmx_prop); !written) return written;
    xml.put("</header><body>");
    return xml.result();
}

InterchangeResult<std::uint64_t> write_po_tmx_units(io::BufferedOutput& out, const PoEntry& entry,
                                                    std::uint64_t entry_number, const ReaderHeader& locales,
                                                    PoMode mode, const io::OutputCharge* charge) {
    return write_units(out, entry, entry_number, InterchangeFormat::Tmx, locales, mode, charge, std::nullopt);
}

InterchangeResult<void> write_po_xml_declaration(io::BufferedOutput& out) {
    XmlLines xml(out);
    xml.put(kPoXmlDeclaration);
    return xml.result();
}

InterchangeResult<void> write_po_carrier_end(io::BufferedOutput& out, InterchangeFormat format) {
    XmlLines xml(out);
    xml.put(format == InterchangeFormat::Xliff ? "</body></file></xliff>\n" : "</body></tmx>\n");
    return xml.result();
}

// ---- the export -----------------------------------------------------------------------


InterchangeResult<std::uint64_t> write_po_interchange_file(PoExportRequest request) {
    PoEntryFeed fed(request.mode, PoEntryOutput::PoFile, request.units.size());
    return write_po_interchange_file(std::move(request), fed);
}

InterchangeResult<std::uint64_t> write_po_interchange_file(PoExportRequest request, PoEntryFeed& fed) {
    auto header = po_header_from_extensions(request.extensions, request.target_locale);
    if (!header) return std::unexpected(std::move(header.error()));
    // The carrier holds only what its way back can write as PO: the units
    // are refused as a PO file refuses them, naming the document's key. The
    // header's plural count: the way back writes the forms it implies.
    const std::optional<std::uint32_t> nplurals = parse_nplurals(header->header_fields);

    ReaderHeader given;
    if (!request.source_locale.empty()) given.source_locale = request.source_locale;
    given.target_locale = request.target_locale;

    const bool xliff = request.format == InterchangeFormat::Xliff;
    std::string source_name = "zarno";
    if (const std::string* named = find_extension_with_alias(request.extensions, "source_path", "resource_key")) {
        source_name = *named;
    }

    // Every check before the file exists: a refused text leaves the target
    // as it was. The header's come first, as in a PO file; each entry is
    // checked as soon as it is settled.
    if (auto checked = check_po_header_xml(*header, given, xliff ? std::optional<std::string_view>(source_name)
                                                                 : std::nullopt);
        !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    if (auto checked = check_written_po_header(*header); !checked) return std::unexpected(std::move(checked.error()));
    // The carrier names its languages by tag; the header keeps the
    // document's own spelling as its Language.
    auto tagged = carrier_locales(given);
    if (!tagged) return std::unexpected(std::move(tagged.error()));
    const ReaderHeader& locales = *tagged;
    fed.add(request.units);
    request.units = {};
    if (fed.refusal()) return std::unexpected(*fed.refusal());
    PoEntryBuilder& builder = fed.builder();
    builder.set_nplurals(nplurals);

    const std::string_view what = xliff ? "XLIFF file" : "TMX file";
    io::OutputBound predicted;  // the units' share of the file
    std::optional<io::InterchangeError> refused;
    auto finished = builder.finish([&](const PoEntry& entry, std::uint64_t number, std::string_view unit_id,
                                       std::string_view family) -> InterchangeResult<void> {
        // Named by the document's key: two entries may share a msgid.
        const PoEntryName named = PoEntryName::unit(unit_id);
        if (auto checked = check_po_entry_xml(entry, named, family); !checked) return checked;
        if (auto checked = check_carried_po_entry(entry, request.mode, nplurals, number, named); !checked) {
            return checked;
        }
        // Only an XLIFF plural entry can make a family that needs the name.
        std::optional<std::string> name;
        if (xliff && !entry.msgid_plural.empty()) {
            name = "unit ";
            append_short_quoted_form(*name, unit_id);
            *name += ": ";
        }
        auto size = check_po_entry_units(entry, number, request.format, request.mode, locales, name);
        if (!size) return std::unexpected(std::move(size.error()));
        return predicted.check(*size, request.input_text, what);
    }, refused);
    if (!finished) return std::unexpected(std::move(finished.error()));
    if (refused) return std::unexpected(std::move(*refused));
    PoEntryStore entries = std::move(builder).take_store();

    auto out = create_po_output(request.target_path);
    if (!out) return std::unexpected(std::move(out.error()));
    // An I/O error here is the output's, or the entry store's: the partial
    // file stays as far as the output got either way.
    auto fail = [&](InterchangeResult<void> failed) -> InterchangeResult<std::uint64_t> {
        abandon_po_output(*out, failed.error().kind() == io::InterchangeError::Kind::Io);
        return std::unexpected(std::move(failed.error()));
    };

    InterchangeResult<void> started = write_po_xml_declaration(*out);
    if (started) {
        started = xliff ? write_po_xliff_header(*out, source_name, *header, locales)
                        : write_po_tmx_header(*out, *header, locales);
    }
    if (!started) return fail(std::move(started));
    io::OutputBound bound;  // the whole file, header included
    if (auto charged = bound.check_total(out->total_written(), request.input_text, what); !charged) {
        return fail(std::move(charged));
    }
    std::uint64_t units = 0;
    auto walked = entries.drain([&](const PoEntry& entry, std::uint64_t number) -> InterchangeResult<void> {
        const EntryCarriage carriage = carriage_of(entry, number, request.format);
        auto written = write_checked_units(*out, entry, carriage, request.format, locales, request.mode);
        if (!written) return std::unexpected(std::move(written.error()));
        units += *written;
        return bound.check_total(out->total_written(), request.input_text, what);
    });
    if (!walked) return fail(std::move(walked));
    if (auto ended = write_po_carrier_end(*out, request.format); !ended) return fail(std::move(ended));
    if (auto finished = finish_po_output(*out); !finished) return std::unexpected(std::move(finished.error()));
    return units;
}

}  // namespace zarno::po
