// materialize_interchange and materialize_interchange_bytes: a whole XLIFF
// 1.2, XLIFF 2.x or TMX 1.4 document, from a file or from bytes, as one host
// BaseStructure whose `data` maps each unit identifier to a Data. Opening,
// reading, unit conversion and placeholder projection run with the
// interpreter lock released, a batch at a time; host objects are built,
// merged and folded with it held. An error anywhere ends the call: nothing
// half-read is returned.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hash/text_key_map.hpp"
#include "interchange/interchange_reader.hpp"
#include "interchange/interchange_selectors.hpp"
#include "interchange/keyed_unit.hpp"
#include "lib/bridge/host_classes.hpp"
#include "lib/bridge/unit_to_host.hpp"
#include "lib/interchange_errors.hpp"
#include "lib/module_entries.hpp"
#include "lib/module_setup.hpp"
#include "materialize/target_merge.hpp"
#include "model/locale_tag.hpp"
#include "placeholder/placeholder_arguments.hpp"
#include "placeholder/placeholder_error.hpp"
#include "xml/xml_source.hpp"

namespace tarvex {
namespace {

using zarno::interchange::InterchangeFormat;
using zarno::interchange::InterchangeMode;
using zarno::interchange::InterchangeReader;
using zarno::interchange::SharedKeyedUnit;
using zarno::interchange::UnitBatch;
namespace ph = zarno::placeholder;

// Units per batch read; the engine also ends a batch at 16 MiB of units.
constexpr std::size_t kMaterializeBatch = 256;

constexpr CallSignature kMaterialize = make_signature(
    nullptr, "materialize_interchange",
    {"path", "format_name", "source_language", "target_language", "domain", "mode", "runtime_placeholders",
     "inline_placeholders", "syntaxes"},
    2);
constexpr CallSignature kMaterializeBytes = make_signature(
    nullptr, "materialize_interchange_bytes",
    {"data", "format_name", "source_language", "target_language", "domain", "mode", "runtime_placeholders",
     "inline_placeholders", "syntaxes"},
    2);

// The arguments after the first, converted in signature order.
struct MaterializeArguments {
    std::string_view format_name;
    std::optional<std::string> source_language;
    std::optional<std::string> target_language;
    std::optional<std::string> domain;
    std::string_view mode_name;
    bool runtime_placeholders = false;
    bool inline_placeholders = false;
    std::optional<std::vector<std::string>> syntaxes;
    InterchangeFormat format = InterchangeFormat::Xliff;
    InterchangeMode mode = InterchangeMode::Full;
};

// Converts arguments 1 to 8, then parses the format and the mode: no file
// is touched before both are good.
PyResult<MaterializeArguments> materialize_arguments(const BoundArguments& bound, bool projection_default) {
    MaterializeArguments arguments;
    TRY_ASSIGN(arguments.format_name, convert_argument(bound, 1, extract_str));
    TRY_ASSIGN(arguments.source_language, convert_optional_argument(bound, 2, extract_string));
    TRY_ASSIGN(arguments.target_language, convert_optional_argument(bound, 3, extract_string));
    TRY_ASSIGN(arguments.domain, convert_optional_argument(bound, 4, extract_string));
    TRY_ASSIGN(arguments.mode_name, convert_argument_or(bound, 5, extract_str, std::string_view("full")));
    TRY_ASSIGN(arguments.runtime_placeholders, convert_argument_or(bound, 6, extract_bool, projection_default));
    TRY_ASSIGN(arguments.inline_placeholders, convert_argument_or(bound, 7, extract_bool, projection_default));
    TRY_ASSIGN(arguments.syntaxes, convert_optional_argument(bound, 8, extract_str_sequence));
    auto format = zarno::interchange::parse_interchange_format(arguments.format_name);
    if (!format) return std::unexpected(interchange_error_to_python(format.error()));
    arguments.format = *format;
    auto mode = zarno::interchange::parse_interchange_mode(arguments.mode_name);
    if (!mode) return std::unexpected(interchange_error_to_python(mode.error()));
    arguments.mode = *mode;
    return arguments;
}

PyResult<std::unique_ptr<InterchangeReader>> opened_or_raised(
    zarno::io::InterchangeResult<std::unique_ptr<InterchangeReader>> opened) {
    if (!opened) return std::unexpected(interchange_error_to_python(opened.error()));
    return std::move(*opened);
}

// The locales in which the document's units hold targets, normalised (as
// the reader gives them), each spelling in order of first appearance, and
// how many locales they are (spellings of one counting once).
class UnitTargetLocales {
public:
    void note(const zarno::interchange::InterchangeUnit& unit) {
        if (unit.data) {
            for (const zarno::TargetEntry& entry : unit.data->targets) add(entry.locale);
        } else {
            for (const zarno::interchange::InterchangeTarget& pair : unit.targets) add(pair.locale);
        }
        if (unit.target && unit.target_locale) add(*unit.target_locale);
    }
    std::size_t locale_count() const noexcept { return keys_.size(); }
    std::vector<std::string> take() { return std::move(order_); }

private:
    void add(const std::string& locale) {
        if (locale.empty() || !known_.insert(locale).second) return;
        keys_.insert(zarno::locale_key(locale));
        order_.push_back(locale);
    }
    zarno::hash::TextKeySet<std::string> known_;
    zarno::hash::TextKeySet<std::string> keys_;  // by locale_key
    std::vector<std::string> order_;
};

// With a requested target locale the document is of that language: the
// header names the request, and lists the locales its units' targets are
// in (the request alone when none is).
void name_requested_locale(zarno::DocumentHeader& header, const std::string& requested,
                           std::vector<std::string> locales) {
    if (locales.empty()) locales.push_back(requested);
    header.target_locale = requested;
    header.target_language = zarno::primary_language(requested);
    header.target_languages.clear();
    for (const std::string& locale : locales) header.target_languages.push_back(zarno::primary_language(locale));
    header.target_locales = std::move(locales);
}

// Stores the converted units of one batch in `data`, in order, merging
// copies while the index is active.
PyResult<void> store_units(std::vector<SharedKeyedUnit>& units, PyObject* data, HostClasses& table,
                           SharedStrs& strs, TargetMergeIndex& index) {
    for (SharedKeyedUnit& slot : units) {
        SharedKeyedUnit unit = std::move(slot);  // released once its Data exists
        Ref unit_id = new_str(unit.keyed.unit_id);
        if (index.active) {
            TRY_ASSIGN(bool merged, merge_unit_targets(index, data, table, strs, unit_id, unit));
            if (merged) continue;
        }
        TRY_ASSIGN(Ref object,
                   unit_data_to_python(table, std::move(unit.keyed.unit), unit.shared, strs, unit_id, unit.keyed.unit_id));
        if (PyDict_SetItem(data, unit_id.get(), object.get()) < 0) return fail_fetched();
    }
    return {};
}

// The shared core: owns the reader from entry on and drops it, closing its
// input, on every path. Lock held on entry.
PyResult<Ref> materialize_document(std::unique_ptr<InterchangeReader> reader, const MaterializeArguments& arguments) {
    TRY_ASSIGN(HostClasses table, import_host_classes());
    reader->capture_raw = false;
    TRY_ASSIGN(ph::ProjectionOptions projection,
               reader_projection_options(arguments.syntaxes, arguments.runtime_placeholders,
                                         arguments.inline_placeholders));
    const bool xliff = arguments.format == InterchangeFormat::Xliff;
    Ref data = Ref::checked(PyDict_New());
    UnitTargetLocales unit_locales;
    {
        TargetMergeIndex index;
        SharedStrs strs;
        for (bool exhausted = false; !exhausted;) {
            UnitBatch batch = run_unlocked([&] { return zarno::interchange::read_unit_batch(*reader, kMaterializeBatch); });
            if (batch.error) return std::unexpected(interchange_error_to_python(*batch.error));
            if (batch.units.empty()) break;
            exhausted = batch.exhausted;
            for (const zarno::interchange::InterchangeUnit& unit : batch.units) unit_locales.note(unit);
            // Copies of a unit join once the file has two target locales,
            // whatever locale was requested.
            if (xliff && !index.active &&
                (zarno::names_several_target_locales(reader->header) || unit_locales.locale_count() >= 2)) {
                TRY(build_target_merge_index(index, data.get()));
            }
            // Conversion and projection need no host object; a failure is
            // raised after the units before it, whose own failures come first.
            zarno::interchange::ProjectedUnits projected = run_unlocked([&] {
                return zarno::interchange::project_keyed_units(std::move(batch.units), arguments.format,
                                                               arguments.domain, projection, reader->requested_target);
            });
            TRY(store_units(projected.units, data.get(), table, strs, index));
            if (projected.failure) {
                return fail(PyExc_ValueError, ph::format_placeholder_error(*projected.failure));
            }
            strs.sweep();
        }
    }
    const std::optional<std::string> requested = std::move(reader->requested_target);
    const bool fold = xliff && !requested && reader->header.target_locale.has_value();
    zarno::DocumentHeader header = zarno::interchange::interchange_document_header(std::move(reader->header));
    reader.reset();
    if (requested) name_requested_locale(header, *requested, unit_locales.take());
    if (fold) TRY(fold_single_targets(data.get()));
    if (xliff && requested) TRY(take_requested_targets(data.get(), *requested));
    return document_to_python(table, std::move(header), std::move(data));
}

PyObject* materialize_interchange(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        TRY_ASSIGN(BoundArguments bound, parse_call_arguments(kMaterialize, args, nargs, kwnames));
        TRY_ASSIGN(std::string_view path, convert_argument(bound, 0, extract_str));
        TRY_ASSIGN(MaterializeArguments arguments, materialize_arguments(bound, false));
        TRY_ASSIGN(std::unique_ptr<InterchangeReader> reader, opened_or_raised(run_unlocked([&] {
                       return zarno::interchange::open_interchange_path(path, arguments.format,
                                                                        arguments.source_language,
                                                                        arguments.target_language, arguments.mode,
                                                                        false);
                   })));
        return materialize_document(std::move(reader), arguments);
    });
}

PyObject* materialize_interchange_bytes(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                        PyObject* kwnames) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        TRY_ASSIGN(BoundArguments bound, parse_call_arguments(kMaterializeBytes, args, nargs, kwnames));
        // Outlives the reader: the tokenizer reads these bytes in place.
        TRY_ASSIGN(const BytesInput bytes, convert_argument(bound, 0, extract_bytes_like));
        TRY_ASSIGN(MaterializeArguments arguments, materialize_arguments(bound, true));
        TRY_ASSIGN(std::unique_ptr<InterchangeReader> reader, opened_or_raised(run_unlocked([&] {
                       const std::string_view view = bytes.view();
                       return zarno::interchange::open_interchange_reader(
                           std::make_unique<zarno::xml::MemorySource>(std::span<const char>(view.data(), view.size())),
                           arguments.format, arguments.source_language, arguments.target_language, arguments.mode,
                           false);
                   })));
        return materialize_document(std::move(reader), arguments);
    });
}

}  // namespace

PyMethodDef materialize_interchange_def = {
    "materialize_interchange", as_cfunction(materialize_interchange), METH_FASTCALL | METH_KEYWORDS,
    "materialize_interchange(path, format_name, source_language=None, target_language=None, domain=None, "
    "mode=\"full\", runtime_placeholders=False, inline_placeholders=False, syntaxes=None)\n--\n\n"};
PyMethodDef materialize_interchange_bytes_def = {
    "materialize_interchange_bytes", as_cfunction(materialize_interchange_bytes), METH_FASTCALL | METH_KEYWORDS,
    "materialize_interchange_bytes(data, format_name, source_language=None, target_language=None, domain=None, "
    "mode=\"full\", runtime_placeholders=True, inline_placeholders=True, syntaxes=None)\n--\n\n"};

PyResult<void> register_materialize_functions(PyObject* module) {
    TRY(add_function(module, &materialize_interchange_def));
    return add_function(module, &materialize_interchange_bytes_def);
}

}  // namespace tarvex
