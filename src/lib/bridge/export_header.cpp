/*
 * Copies the header attributes of a host document into native values, one lookup and one
 * conversion at a time. The small helpers differ in what they accept: a string, a string or None,
 * or a sequence of strings. The first failure returns at once and the partly filled header is
 * dropped.
 */
#include "lib/bridge/export_header.hpp"

#include <optional>
#include <string>
#include <utility>

#include "lib/bridge/host_reading.hpp"
#include "lib/call_frame.hpp"

namespace tarvex {

namespace {

AttrName attr_source_locale("source_locale");
AttrName attr_format_version("format_version");
AttrName attr_target_locale("target_locale");
AttrName attr_source_language("source_language");
AttrName attr_target_language("target_language");
AttrName attr_target_locales("target_locales");
AttrName attr_target_languages("target_languages");
AttrName attr_export_origin("export_origin");
AttrName attr_export_timestamp("export_timestamp");
AttrName attr_extensions("extensions");

PyResult<std::string> string_attr(PyObject* object, AttrName& name) {
    TRY_ASSIGN(Ref value, get_attr(object, name));
    // The text is copied out before value gives up its reference. None gets no special treatment
    // here, unlike in optional_string_attr.
    return extract_string(value.get());
}

PyResult<std::optional<std::string>> optional_string_attr(PyObject* object, AttrName& name) {
    TRY_ASSIGN(Ref value, get_attr(object, name));
    if (value.get() == Py_None) return std::optional<std::string>{};
    TRY_ASSIGN(std::string text, extract_string(value.get()));
    return std::optional<std::string>(std::move(text));
}

PyResult<std::vector<std::string>> sequence_attr(PyObject* object, AttrName& name) {
    TRY_ASSIGN(Ref value, get_attr(object, name));
    return extract_str_sequence(value.get());
}

}  // namespace

PyResult<ExtensionMap> extract_extension_map(PyObject* value) {
    // PyDict_Check accepts subclasses of dict too.
    if (!PyDict_Check(value)) return fail(PyExc_ValueError, "extensions must be a dict");
    ExtensionMap map;
    // A pair that fails to convert ends the walk, and the caller gets the error without a partial
    // map.
    TRY(walk_string_pairs(value, [&](std::string key, std::string text) {
        map.insert_or_assign(std::move(key), std::move(text));
    }));
    return map;
}

PyResult<ExtensionMap> extract_header_extension_map(PyObject* value) { return extract_extension_map(value); }

PyResult<ReaderHeader> extract_export_header(PyObject* document) {
    ReaderHeader header;
    TRY_ASSIGN(std::string source_locale, string_attr(document, attr_source_locale));
    if (!source_locale.empty()) header.source_locale = std::move(source_locale);
    TRY_ASSIGN(header.version, string_attr(document, attr_format_version));
    TRY_ASSIGN(header.target_locale, optional_string_attr(document, attr_target_locale));
    // After this a target_locale that is present is not empty. The two language fields get no such
    // treatment: an empty string there stays present and empty.
    if (header.target_locale && header.target_locale->empty()) header.target_locale.reset();
    TRY_ASSIGN(header.source_language, optional_string_attr(document, attr_source_language));
    TRY_ASSIGN(header.target_language, optional_string_attr(document, attr_target_language));
    TRY_ASSIGN(header.target_locales, sequence_attr(document, attr_target_locales));
    // For example, "de", "", "fr" becomes "de", "fr". target_languages keeps its empty entries, so
    // positions in the two lists need not correspond.
    std::erase(header.target_locales, std::string());
    TRY_ASSIGN(header.target_languages, sequence_attr(document, attr_target_languages));
    TRY_ASSIGN(header.export_origin, string_attr(document, attr_export_origin));
    TRY_ASSIGN(header.export_timestamp, string_attr(document, attr_export_timestamp));
    {
        TRY_ASSIGN(Ref extensions, get_attr(document, attr_extensions));
        TRY_ASSIGN(header.extensions, extract_header_extension_map(extensions.get()));
    }
    return header;
}

LazyException data_not_dict_error() {
    return LazyException::message(PyExc_ValueError, "BaseStructure.data must be a dict");
}

}  // namespace tarvex
