// The root element with the document version, the TMX header with its
// properties and notes, and the XLIFF file and header elements, read into
// the reader header and the file context of the units inside.

#include <string>
#include <utility>

#include "interchange/attribute_lookup.hpp"
#include "interchange/gettext_keys.hpp"
#include "interchange/reader_steps.hpp"
#include "interchange/xml_tag_rules.hpp"
#include "model/locale_tag.hpp"
#include "model/translation_choice.hpp"
#include "text/white_space.hpp"

namespace zarno::interchange::steps {
namespace {

// The value of the just-read tag's attribute with this local name.
std::optional<std::string_view> tag_attribute(const InterchangeReader& reader, std::string_view local_name) {
    return attribute_by_local_name(reader.retained.innermost(), local_name);
}

std::optional<std::string> optional_attribute(const InterchangeReader& reader, std::string_view local_name) {
    if (const auto value = tag_attribute(reader, local_name)) return std::string(*value);
    return std::nullopt;
}

// A language attribute: an empty one states no language.
std::optional<std::string> language_attribute(const InterchangeReader& reader, std::string_view local_name) {
    if (const auto value = tag_attribute(reader, local_name); value && !value->empty()) return std::string(*value);
    return std::nullopt;
}

// A target locale the file declares. One that answers the requested
// locale without being it ("de-DE" for "de", "de" for "de-DE") stands under
// the request in the header, while the file's spelling names its targets,
// as long as it is the file's one locale that answers: once a second one
// is declared (the request itself, or another variant of its language),
// every one goes under its own name, so that no writer puts a unit's
// translation in one of them under another's. The request then leaves the
// header unless a file declared it or took it for want of a language of
// its own: it stood for the first variant only.
void record_declared_target(InterchangeReader& reader, std::string locale) {
    // Another spelling of the requested locale ("sr@latin" for "sr-Latn")
    // is the request itself, and stands under it as the request spells it.
    if (reader.requested_target && !locale.empty() && locale_tags_equal(locale, *reader.requested_target)) {
        locale = *reader.requested_target;
    }
    if (reader.requested_target && !locale.empty() && !reader.declared_variants_apart) {
        const LocaleMatch match = match_locale(locale, *reader.requested_target);
        if (match != LocaleMatch::None) {
            std::optional<std::string>& earlier = reader.answering_declared;
            if (match == LocaleMatch::Exact) {
                if (!earlier) {
                    reader.requested_declared = true;
                    reader.target_locales.record(reader.header, std::move(locale));
                    return;
                }
            } else if (!reader.requested_declared && (!earlier || locale_tags_equal(*earlier, locale))) {
                if (!earlier) earlier = std::move(locale);
                return;
            }
            reader.declared_variants_apart = true;
            if (earlier) {
                if (match == LocaleMatch::Language && !reader.requested_undeclared) {
                    reader.target_locales.forget(reader.header, *reader.requested_target);
                }
                reader.target_locales.record(reader.header, *earlier);
            }
        }
    }
    reader.target_locales.record(reader.header, std::move(locale));
}

void read_tmx_header(InterchangeReader& reader) {
    ReaderHeader& header = reader.header;
    reader.in_tmx_header = true;
    if (!reader.requested_source) {
        if (auto source = optional_attribute(reader, "srclang")) record_source_locale(header, std::move(*source));
    }
    if (!reader.requested_target) {
        if (auto target = optional_attribute(reader, "tgtlang")) {
            reader.target_locales.record(header, std::move(*target));
        }
    }
    const std::string tool = optional_attribute(reader, "creationtool").value_or("unknown_origin");
    const std::string version = optional_attribute(reader, "creationtoolversion").value_or("");
    header.export_origin = std::string(text::trim_white_space(tool + " " + version));
    header.export_timestamp = optional_attribute(reader, "creationdate").value_or("");
    struct Carried {
        std::string_view attribute;
        std::string_view key;
    };
    static constexpr Carried kCarried[] = {
        {"adminlang", "admin_locale"},
        {"datatype", "data_type"},
        {"segtype", "segmentation"},
        {"o-tmf", "translation_memory_format"},
    };
    for (const Carried& carried : kCarried) {
        if (const auto value = tag_attribute(reader, carried.attribute)) {
            header.extensions.insert_or_assign(std::string(carried.key), std::string(*value));
        }
    }
    header.extensions.insert_or_assign("tool_name", tool);
    if (!version.empty()) header.extensions.insert_or_assign("tool_version", version);
}

// A child of the TMX header: its text is collected under a "property." key
// until its own end tag.
void begin_tmx_header_item(InterchangeReader& reader, std::string_view local_name) {
    const bool prop = local_name == "prop";
    std::string key = prop ? normalize_property_key(optional_attribute(reader, "type").value_or("unknown"))
                           : normalize_property_key(local_name);
    reader.header_item_is_prop = prop;
    reader.header_item_name.assign(local_name);
    reader.header_item_key = "property." + key;
    reader.header_item_text.clear();
    reader.header_item_depth = reader.depth;
}

void end_tmx_header_item(InterchangeReader& reader) {
    if (reader.header_item_is_prop || !reader.header_item_text.empty()) {
        reader.header.extensions.insert_or_assign(std::move(*reader.header_item_key),
                                                  std::move(reader.header_item_text));
    }
    reader.header_item_text.clear();
    reader.header_item_name.clear();
    reader.header_item_key.reset();
    reader.header_item_is_prop = false;
}

void read_xliff_file(InterchangeReader& reader) {
    ReaderHeader& header = reader.header;
    FileContext context;
    context.index = reader.file_count++;
    std::optional<std::string> declared_source = language_attribute(reader, "source-language");
    if (declared_source) {
        // The header names one source locale; a file whose units are of
        // another is noted, so that no writer puts them under the first.
        if (!reader.declared_source) {
            reader.declared_source = *declared_source;
        } else if (!locale_tags_equal(*reader.declared_source, *declared_source)) {
            reader.declared_sources_apart = true;
        }
    }
    std::string source = std::move(declared_source).value_or(header.source_locale.value_or(""));
    context.target_locale = language_attribute(reader, "target-language");
    if (!context.target_locale) context.target_locale = reader.declared_target;
    const bool declared = context.target_locale.has_value();
    const bool takes_request = !declared && reader.requested_target;
    if (!context.target_locale) context.target_locale = reader.requested_target;
    if (!context.target_locale) context.target_locale = header.target_locale;
    if (context.target_locale) context.target_tag = normalize_locale_tag(*context.target_locale);
    record_source_locale(header, std::move(source));
    // A file without a language of its own takes one the header holds.
    if (declared) record_declared_target(reader, *context.target_locale);
    if (takes_request) {
        // Its targets stand under the request, which stays in the header.
        reader.requested_undeclared = true;
        reader.target_locales.record(header, *reader.requested_target);
    }
    const RetainedElement& file = reader.retained.innermost();
    context.depth = reader.depth;
    context.resource_attribute = attribute_position_by_local_name(file, "original");
    if (!context.resource_attribute) context.resource_attribute = attribute_position_by_local_name(file, "id");
    context.data_type_attribute = attribute_position_by_local_name(file, "datatype");
    if (context.resource_attribute) context.resource = recurring_value(file.attribute_at(*context.resource_attribute).value);
    if (context.data_type_attribute) {
        context.data_type = recurring_value(file.attribute_at(*context.data_type_attribute).value);
    }
    reader.file_context = std::move(context);
}

}  // namespace

io::InterchangeResult<void> detect_root_element(InterchangeReader& reader, std::string_view local_name) {
    const bool xliff = reader.format == InterchangeFormat::Xliff;
    const std::string_view expected = xliff ? "xliff" : "tmx";
    if (local_name != expected) {
        return io::fail_message(std::string("expected ") + (xliff ? "XLIFF" : "TMX") + " XML root, found " +
                                std::string(local_name));
    }
    reader.root_seen = true;
    std::string version = optional_attribute(reader, "version").value_or(xliff ? "1.2" : "1.4");
    reader.xliff2 = xliff && (version.empty() || version.front() != '1');
    ReaderHeader& header = reader.header;
    header.version = version;
    reader.xliff_version = recurring_value(version);
    if (!xliff) return {};
    header.extensions.insert_or_assign("xliff_version", std::move(version));
    if (reader.xliff2) {
        if (auto source = optional_attribute(reader, "srcLang")) record_source_locale(header, std::move(*source));
        if (auto target = optional_attribute(reader, "trgLang")) {
            if (!target->empty()) reader.declared_target = *target;
            record_declared_target(reader, std::move(*target));
        }
    }
    return {};
}

io::InterchangeResult<void> read_header_attributes(InterchangeReader& reader, std::string_view local_name) {
    if (reader.format == InterchangeFormat::Tmx) {
        if (local_name == "header") {
            read_tmx_header(reader);
        } else if (reader.in_tmx_header && !reader.header_item_key) {
            begin_tmx_header_item(reader, local_name);
        }
        return {};
    }
    if (local_name == "file") {
        read_xliff_file(reader);
    } else if (local_name == "group") {
        open_plural_family(reader);
    } else if (local_name == "note" && reader.in_xliff2_unit) {
        reader.note_text.emplace();
    }
    return {};
}

io::InterchangeResult<void> close_header_element(InterchangeReader& reader, std::string_view local_name) {
    if (reader.format == InterchangeFormat::Tmx) {
        // A collected child ends at its own end tag, not at a nested one of the same name.
        if (reader.header_item_key && local_name == reader.header_item_name &&
            reader.depth == reader.header_item_depth) {
            end_tmx_header_item(reader);
        } else if (local_name == "header") {
            reader.in_tmx_header = false;
        }
        return {};
    }
    if (local_name == "group") {
        if (reader.plural_family && reader.plural_family->depth == reader.depth) return finalize_plural_family(reader);
    } else if (local_name == "file") {
        reader.file_context.reset();
    } else if (local_name == "header") {
        reader.header_properties.read(reader.retained.innermost(), reader.header.extensions,
                                      reader.retained.take_cut_floor());
    } else if (local_name == "note" && reader.in_xliff2_unit) {
        if (reader.note_text) {
            std::string note = std::move(*reader.note_text);
            reader.note_text.reset();
            if (!note.empty()) reader.xliff2_unit_notes.push_back(recurring_value(text::trim_white_space(note)));
        }
    } else if (local_name == "unit" && reader.xliff2) {
        end_xliff2_unit(reader);
    }
    return {};
}

}  // namespace zarno::interchange::steps
