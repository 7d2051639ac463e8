// Reader: XLIFF 1.2, XLIFF 2.x and TMX 1.4 streamed unit by unit, as plain
// 8-tuples, as host Data objects or as row dicts of chosen fields, with the
// document header behind eleven properties; and xliff_plural. Opening,
// batch reading, unit conversion and placeholder projection run with the
// interpreter lock released; host objects are built with it held. An error
// met after some units of a batch closes the engine and is raised by the
// next read call.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "interchange/interchange_reader.hpp"
#include "interchange/interchange_selectors.hpp"
#include "interchange/keyed_unit.hpp"
#include "interchange/row_matching.hpp"
#include "interchange/xliff_plural.hpp"
#include "lib/bridge/host_classes.hpp"
#include "lib/bridge/host_reading.hpp"
#include "lib/bridge/unit_to_host.hpp"
#include "lib/interchange_errors.hpp"
#include "lib/module_entries.hpp"
#include "lib/module_setup.hpp"
#include "lib/reader_header_getters.hpp"
#include "placeholder/placeholder_arguments.hpp"
#include "placeholder/placeholder_error.hpp"
#include "placeholder/unit_projection.hpp"

namespace tarvex {
namespace {

using zarno::ReaderHeader;
using zarno::io::InterchangeError;
using zarno::interchange::InterchangeFormat;
using zarno::interchange::InterchangeMode;
using zarno::interchange::InterchangeReader;
using zarno::interchange::InterchangeUnit;
using zarno::interchange::RowField;
using zarno::interchange::SharedKeyedUnit;
using zarno::interchange::UnitBatch;
namespace ph = zarno::placeholder;

struct ReaderState {
    std::unique_ptr<InterchangeReader> reader;     // the open engine; null once closed
    ReaderHeader header_snapshot;                  // the engine's header when it was opened, then when closed
    std::optional<InterchangeError> pending_error; // met after some units; raised by the next read call
    bool exhausted = false;                        // the end was delivered: reads return []
    InterchangeFormat format = InterchangeFormat::Xliff;
    InterchangeMode mode = InterchangeMode::Full;
    SharedStrs shared_strs;  // strs of texts many units carry, kept from call to call

    // The live header while the engine is open, which it may still add to.
    const ReaderHeader& header() const noexcept { return reader ? reader->header : header_snapshot; }
    void close_engine() { zarno::interchange::close_interchange_reader(reader, header_snapshot); }
};

using Self = Instance<ReaderState>;

constexpr CallSignature kReaderNew =
    make_signature("Reader", "__new__", {"path", "format_name", "source_language", "target_language", "mode"}, 2);
constexpr CallSignature kReadBatch = make_signature("Reader", "read_batch", {"batch_size"}, 0);
constexpr CallSignature kReadDataBatch = make_signature(
    "Reader", "read_data_batch",
    {"batch_size", "runtime_placeholders", "inline_placeholders", "syntaxes", "domain"}, 0);
constexpr CallSignature kReadRowBatch = make_signature(
    "Reader", "read_row_batch",
    {"fields", "source_language", "target_language", "domain", "runtime_placeholders", "inline_placeholders",
     "syntaxes", "batch_size"},
    1);

PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        TRY_ASSIGN(BoundArguments bound, parse_call_arguments(kReaderNew, args, kwargs));
        TRY_ASSIGN(std::string path, convert_argument(bound, 0, extract_string));
        TRY_ASSIGN(std::string_view format_text, convert_argument(bound, 1, extract_str));
        TRY_ASSIGN(std::optional<std::string> source_language, convert_optional_argument(bound, 2, extract_string));
        TRY_ASSIGN(std::optional<std::string> target_language, convert_optional_argument(bound, 3, extract_string));
        TRY_ASSIGN(std::string_view mode_text, convert_argument_or(bound, 4, extract_str, std::string_view("full")));
        auto format = zarno::interchange::parse_interchange_format(format_text);
        if (!format) return std::unexpected(interchange_error_to_python(format.error()));
        auto mode = zarno::interchange::parse_interchange_mode(mode_text);
        if (!mode) return std::unexpected(interchange_error_to_python(mode.error()));
        auto opened = run_unlocked([&] {
            return zarno::interchange::open_interchange_path(path, *format, std::move(source_language),
                                                             std::move(target_language), *mode, false);
        });
        if (!opened) return std::unexpected(interchange_error_to_python(opened.error()));
        ReaderState state;
        state.format = *format;
        state.mode = *mode;
        state.header_snapshot = (*opened)->header;
        state.reader = std::move(*opened);
        // A document without a unit is done at once.
        if (zarno::interchange::interchange_reader_exhausted(*state.reader)) {
            state.close_engine();
            state.exhausted = true;
        }
        return new_instance(type, std::move(state));
    });
}

// (locale, text) tuples. They hold strs alone, so the collector is spared
// tracing them.
Ref targets_to_list(const std::vector<zarno::interchange::InterchangeTarget>& targets, StringCache& strings) {
    Ref list = Ref::checked(PyList_New(static_cast<Py_ssize_t>(targets.size())));
    for (std::size_t i = 0; i < targets.size(); ++i) {
        PyObject* pair = Ref::checked(PyTuple_New(2)).release();
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), pair);
        PyTuple_SET_ITEM(pair, 0, strings.intern(targets[i].locale).release());
        PyTuple_SET_ITEM(pair, 1, new_str(targets[i].text).release());
        PyObject_GC_UnTrack(pair);
    }
    return list;
}

// Metadata whose values repeat from unit to unit (those of the file around
// it and of the document, and an XLIFF 2 unit's notes, which all its
// segments carry); identifiers do not.
bool recurring_value(std::string_view key) noexcept {
    return key == "resource" || key == "resource_index" || key == "data_type" || key == "xliff_version" ||
           key == "space" || key.starts_with(zarno::interchange::kUnitNotePrefix);
}

// The unit's identifier str stands for a value of the same text (the
// "unit_id" the unit records, mostly); a value that units share (the file's
// original, an XLIFF 2 unit's notes) is one str for all of them.
PyResult<Ref> metadata_to_dict(const zarno::interchange::UnitMetadata& metadata, StringCache& strings,
                               SharedStrs& shared, PyObject* unit_id, std::string_view unit_id_text) {
    Ref dict = Ref::checked(PyDict_New());
    for (const auto& [key, value] : metadata) {
        const std::string& text = value;
        Ref value_object = value.shared()         ? shared.get(value.shared())
                           : text == unit_id_text  ? Ref::borrow(unit_id)
                           : recurring_value(key) ? strings.intern(text)
                                                  : new_str(text);
        if (PyDict_SetItem(dict.get(), strings.intern(key).get(), value_object.get()) < 0) return fail_fetched();
    }
    return dict;
}

// (has_semantic_data, unit_id, source, target, targets, status, metadata,
// raw), each item put in place as soon as it exists: on a failure the tuple
// releases what it holds.
PyResult<Ref> unit_tuple(const InterchangeUnit& unit, StringCache& strings, SharedStrs& shared) {
    Ref tuple = Ref::checked(PyTuple_New(8));
    PyObject* items = tuple.get();
    PyTuple_SET_ITEM(items, 0, new_bool(unit.has_semantic_data).release());
    PyTuple_SET_ITEM(items, 1, new_str(unit.unit_id).release());
    PyTuple_SET_ITEM(items, 2, new_str(unit.source).release());
    PyTuple_SET_ITEM(items, 3, new_optional_str(unit.target).release());
    PyTuple_SET_ITEM(items, 4, targets_to_list(unit.targets, strings).release());
    PyTuple_SET_ITEM(items, 5, strings.intern(unit.status).release());
    TRY_ASSIGN(Ref metadata,
               metadata_to_dict(unit.metadata, strings, shared, PyTuple_GET_ITEM(items, 1), unit.unit_id));
    PyTuple_SET_ITEM(items, 6, metadata.release());
    PyTuple_SET_ITEM(items, 7,
                     unit.raw ? Ref::checked(PyBytes_FromStringAndSize(unit.raw->data(),
                                                                       static_cast<Py_ssize_t>(unit.raw->size())))
                                    .release()
                              : none().release());
    return tuple;
}

// Raises a kept error once, the field emptied.
PyResult<void> raise_pending(ReaderState& state) {
    if (!state.pending_error) return {};
    const InterchangeError error = std::move(*state.pending_error);
    state.pending_error.reset();
    return std::unexpected(interchange_error_to_python(error));
}

// What a reading of the engine met: an error closes the engine; it is
// raised now when no unit came before it, else kept for the next call. The
// end of the input closes the engine too.
PyResult<void> settle_reading(ReaderState& state, std::optional<InterchangeError>& error, bool exhausted,
                              bool units) {
    if (error) {
        state.close_engine();
        if (!units) return std::unexpected(interchange_error_to_python(*error));
        state.pending_error = std::move(error);
    } else if (exhausted) {
        state.close_engine();
        state.exhausted = true;
    }
    return {};
}

// One read of the engine with the lock released, for the tuples, which
// take no assembled data.
PyResult<UnitBatch> read_engine(ReaderState& state, std::size_t n) {
    state.reader->assemble_data = false;
    UnitBatch batch = run_unlocked([&] { return zarno::interchange::read_unit_batch(*state.reader, n); });
    TRY(settle_reading(state, batch.error, batch.exhausted, !batch.units.empty()));
    return batch;
}

PyObject* read_batch(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return method_entry_with_arguments<ReaderState, kReadBatch>(
        self, args, nargs, kwnames, [](const BoundArguments& bound, ReaderState& state) -> PyResult<Ref> {
            TRY_ASSIGN(std::uint64_t batch_size, batch_size_argument(bound, 0));
            TRY(raise_pending(state));
            if (state.exhausted) return Ref::checked(PyList_New(0));
            if (!state.reader) return fail(PyExc_RuntimeError, "native interchange reader is closed");
            TRY_ASSIGN(UnitBatch batch, read_engine(state, static_cast<std::size_t>(batch_size)));
            Ref list = Ref::checked(PyList_New(static_cast<Py_ssize_t>(batch.units.size())));
            StringCache strings;
            for (std::size_t i = 0; i < batch.units.size(); ++i) {
                const InterchangeUnit unit = std::move(batch.units[i]);  // freed as soon as its tuple exists
                TRY_ASSIGN(Ref tuple, unit_tuple(unit, strings, state.shared_strs));
                PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), tuple.release());
            }
            state.shared_strs.sweep();
            if (state.reader) zarno::interchange::recycle_unit_batch(*state.reader, std::move(batch.units));
            return list;
        });
}

// ---- the data and row views -------------------------------------------------------

// A view call yields at most this many units, so the lock comes back often.
constexpr std::size_t kViewUnits = 64;

// The shared core of the views: the range and the syntaxes are checked
// before a kept error is raised (which they leave in place); the first view
// call turns fragment capture off for good. The call's units end at the
// batch mark of what they are once projected (read_projected_units). A
// reading error is handled as read_batch handles it. A projection failure
// finishes the reader: raised at once when no unit came before it, else
// kept as "ValueError: {text}" while the units before it are returned.
PyResult<std::vector<SharedKeyedUnit>> read_data_units(ReaderState& state, std::uint64_t batch_size,
                                                       bool runtime_placeholders, bool inline_placeholders,
                                                       std::optional<std::vector<std::string>> syntaxes,
                                                       const std::optional<std::string>& domain) {
    TRY(check_batch_size(batch_size));
    TRY_ASSIGN(ph::ProjectionOptions projection,
               reader_projection_options(std::move(syntaxes), runtime_placeholders, inline_placeholders));
    TRY(raise_pending(state));
    if (state.exhausted) return std::vector<SharedKeyedUnit>();
    if (!state.reader) return fail(PyExc_RuntimeError, "native interchange reader is closed");
    state.reader->capture_raw = false;
    state.reader->assemble_data = true;
    zarno::interchange::ProjectedBatch converted = run_unlocked([&] {
        return zarno::interchange::read_projected_units(*state.reader, std::min<std::size_t>(batch_size, kViewUnits),
                                                        state.format, domain, projection);
    });
    if (converted.failure) {
        state.close_engine();
        state.exhausted = true;
        LazyException error = LazyException::message(PyExc_ValueError, ph::format_placeholder_error(*converted.failure));
        if (converted.units.empty()) return std::unexpected(std::move(error));
        state.pending_error = InterchangeError::message(exception_display_text(error));
    } else {
        TRY(settle_reading(state, converted.error, converted.exhausted, !converted.units.empty()));
    }
    return std::move(converted.units);
}

PyObject* read_data_batch(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return method_entry_with_arguments<ReaderState, kReadDataBatch>(
        self, args, nargs, kwnames, [](const BoundArguments& bound, ReaderState& state) -> PyResult<Ref> {
            TRY_ASSIGN(std::uint64_t batch_size, convert_argument_or(bound, 0, extract_index, kDefaultBatchSize));
            TRY_ASSIGN(bool runtime_placeholders, convert_argument_or(bound, 1, extract_bool, false));
            TRY_ASSIGN(bool inline_placeholders, convert_argument_or(bound, 2, extract_bool, false));
            TRY_ASSIGN(auto syntaxes, convert_optional_argument(bound, 3, extract_str_sequence));
            TRY_ASSIGN(std::optional<std::string> domain, convert_optional_argument(bound, 4, extract_string));
            TRY_ASSIGN(std::vector<SharedKeyedUnit> units,
                       read_data_units(state, batch_size, runtime_placeholders, inline_placeholders,
                                       std::move(syntaxes), domain));
            TRY_ASSIGN(HostClasses table, import_host_classes());
            Ref list = Ref::checked(PyList_New(static_cast<Py_ssize_t>(units.size())));
            for (std::size_t i = 0; i < units.size(); ++i) {
                SharedKeyedUnit unit = std::move(units[i]);  // released once its Data exists
                Ref id = new_str(unit.keyed.unit_id);
                TRY_ASSIGN(Ref data, unit_data_to_python(table, std::move(unit.keyed.unit), unit.shared,
                                                         state.shared_strs, id, unit.keyed.unit_id));
                Ref pair = Ref::checked(PyTuple_Pack(2, id.get(), data.get()));
                PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), pair.release());
            }
            state.shared_strs.sweep();
            return list;
        });
}

// The requested fields, each once, in the order first named; the first
// unknown name is refused.
PyResult<std::vector<RowField>> row_fields(const std::vector<std::string>& names) {
    std::vector<RowField> fields;
    for (const std::string& name : names) {
        const auto field = zarno::interchange::parse_row_field(name);
        if (!field) return fail(PyExc_ValueError, "unknown dictionary field: " + name);
        if (std::find(fields.begin(), fields.end(), *field) == fields.end()) fields.push_back(*field);
    }
    return fields;
}

// The rows of each unit, chosen without the lock, with what they read of
// the unit.
struct UnitRows {
    zarno::interchange::UnitRowFacts facts;
    std::vector<zarno::interchange::RowChoice> rows;
};

std::vector<UnitRows> choose_unit_rows(const zarno::interchange::RowContext& context,
                                       const std::vector<SharedKeyedUnit>& units) {
    std::vector<UnitRows> chosen;
    chosen.reserve(units.size());
    for (const SharedKeyedUnit& unit : units) {
        chosen.push_back(UnitRows{zarno::interchange::unit_row_facts(unit.keyed.unit, unit.shared),
                                  zarno::interchange::choose_rows(context, unit.keyed.unit)});
    }
    return chosen;
}

// Fields whose values mostly come from the file or groups around a unit.
bool recurring_field(RowField field) noexcept {
    return field == RowField::Domain || field == RowField::Project || field == RowField::Resource;
}

// One str for a value of a field whose values recur from unit to unit,
// however many other texts the string cache holds by then.
PyResult<Ref> recurring_value_str(RecurringValues& recurring, PyObject* key, std::string_view text,
                                  StringCache& strings) {
    Py_ssize_t size = 0;
    const char* name = PyUnicode_AsUTF8AndSize(key, &size);
    if (name == nullptr) return fail_fetched();
    return recurring.get(std::string_view(name, static_cast<std::size_t>(size)), key, text, strings);
}

// The row dicts: a value that serves every row of the call or of its unit
// is one str for them all, and a text that units share is one str for the
// reader, so that a long value many rows carry (a file's original, a unit's
// source over its many targets) is never made again for each.
PyResult<Ref> rows_to_list(const zarno::interchange::RowContext& context, const std::vector<SharedKeyedUnit>& units,
                           const std::vector<UnitRows>& chosen, const std::vector<RowField>& fields,
                           const std::vector<Ref>& keys, SharedStrs& shared) {
    using zarno::interchange::RowValueScope;
    std::size_t count = 0;
    for (const UnitRows& unit : chosen) count += unit.rows.size();
    Ref list = Ref::checked(PyList_New(static_cast<Py_ssize_t>(count)));
    StringCache strings;
    RecurringValues recurring;
    std::vector<Ref> call_values(fields.size());
    std::vector<Ref> unit_values(fields.size());
    std::string scratch;
    std::size_t r = 0;
    for (std::size_t u = 0; u < units.size(); ++u) {
        std::fill(unit_values.begin(), unit_values.end(), Ref());
        for (const zarno::interchange::RowChoice& row : chosen[u].rows) {
            Ref dict = Ref::checked(PyDict_New());
            for (std::size_t f = 0; f < fields.size(); ++f) {
                const zarno::interchange::RowValue value =
                    zarno::interchange::row_value_view(context, units[u].keyed, row, fields[f], chosen[u].facts, scratch);
                Ref object;
                if (value.shared != nullptr) {
                    object = shared.get(*value.shared);
                } else if (value.scope == RowValueScope::Row) {
                    object = fields[f] == RowField::Status ? strings.intern(value.text) : new_str(value.text);
                } else {
                    Ref& kept = value.scope == RowValueScope::Call ? call_values[f] : unit_values[f];
                    // Values of the elements around units that are too short
                    // to be shared texts recur from unit to unit all the same.
                    if (!kept && recurring_field(fields[f])) {
                        TRY_ASSIGN(kept, recurring_value_str(recurring, keys[f].get(), value.text, strings));
                    } else if (!kept) {
                        kept = new_str(value.text);
                    }
                    object = kept;
                }
                if (PyDict_SetItem(dict.get(), keys[f].get(), object.get()) < 0) return fail_fetched();
            }
            PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(r++), dict.release());
        }
    }
    return list;
}

PyObject* read_row_batch(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return method_entry_with_arguments<ReaderState, kReadRowBatch>(
        self, args, nargs, kwnames, [](const BoundArguments& bound, ReaderState& state) -> PyResult<Ref> {
            TRY_ASSIGN(std::vector<std::string> names, convert_argument(bound, 0, extract_str_sequence));
            TRY_ASSIGN(std::string source_language, convert_argument_or(bound, 1, extract_string, std::string()));
            TRY_ASSIGN(std::string target_language, convert_argument_or(bound, 2, extract_string, std::string()));
            TRY_ASSIGN(std::string domain, convert_argument_or(bound, 3, extract_string, std::string()));
            TRY_ASSIGN(bool runtime_placeholders, convert_argument_or(bound, 4, extract_bool, true));
            TRY_ASSIGN(bool inline_placeholders, convert_argument_or(bound, 5, extract_bool, true));
            TRY_ASSIGN(auto syntaxes, convert_optional_argument(bound, 6, extract_str_sequence));
            TRY_ASSIGN(std::uint64_t batch_size, convert_argument_or(bound, 7, extract_index, kDefaultBatchSize));
            TRY_ASSIGN(std::vector<RowField> fields, row_fields(names));
            std::vector<Ref> keys;
            for (const std::string& name : names) {
                const RowField field = *zarno::interchange::parse_row_field(name);
                if (static_cast<std::size_t>(std::find(fields.begin(), fields.end(), field) - fields.begin()) ==
                    keys.size()) {
                    keys.push_back(Ref::checked(PyUnicode_InternFromString(name.c_str())));
                }
            }
            for (;;) {
                TRY_ASSIGN(std::vector<SharedKeyedUnit> units,
                           read_data_units(state, batch_size, runtime_placeholders, inline_placeholders, syntaxes,
                                           std::nullopt));
                if (units.empty()) return Ref::checked(PyList_New(0));
                const zarno::interchange::RowContext context =
                    zarno::interchange::make_row_context(state.header(), source_language, target_language, domain);
                const std::vector<UnitRows> chosen = run_unlocked([&] { return choose_unit_rows(context, units); });
                if (std::all_of(chosen.begin(), chosen.end(), [](const UnitRows& unit) { return unit.rows.empty(); })) {
                    continue;
                }
                TRY_ASSIGN(Ref list, rows_to_list(context, units, chosen, fields, keys, state.shared_strs));
                state.shared_strs.sweep();
                return list;
            }
        });
}

PyObject* close(PyObject* self, PyObject*) noexcept {
    return method_entry<ReaderState>(self, [](ReaderState& state) -> PyResult<Ref> {
        state.close_engine();
        state.pending_error.reset();
        state.exhausted = false;
        state.shared_strs = SharedStrs();
        return none();
    });
}

const ReaderHeader& reader_header_of(const ReaderState& state) noexcept { return state.header(); }

PyGetSetDef reader_getters[] = {
    {"closed",
     [](PyObject* self, void*) noexcept {
         return getter_entry<ReaderState>(self, [](const ReaderState& state) -> PyResult<Ref> {
             return new_bool(state.reader == nullptr);
         });
     },
     nullptr, nullptr, nullptr},
    READER_HEADER_GETTER(ReaderState, "version", new_str(h.version)),
    READER_HEADER_GETTER(ReaderState, "source_locale", new_optional_str(h.source_locale)),
    READER_SHARED_HEADER_GETTERS(ReaderState),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef reader_methods[] = {
    {"read_batch", as_cfunction(read_batch), METH_FASTCALL | METH_KEYWORDS, "read_batch($self, batch_size=...)\n--\n\n"},
    {"read_data_batch", as_cfunction(read_data_batch), METH_FASTCALL | METH_KEYWORDS,
     "read_data_batch($self, batch_size=..., runtime_placeholders=False, inline_placeholders=False, syntaxes=None, "
     "domain=None)\n--\n\n"},
    {"read_row_batch", as_cfunction(read_row_batch), METH_FASTCALL | METH_KEYWORDS,
     "read_row_batch($self, fields, source_language=\"\", target_language=\"\", domain=\"\", "
     "runtime_placeholders=True, inline_placeholders=True, syntaxes=None, batch_size=...)\n--\n\n"},
    {"close", close, METH_NOARGS, "close($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

const ClassSpec reader_spec = {
    "Reader",
    "zarno._tarvex.Reader",
    "Reader(path, format_name, source_language=None, target_language=None, mode=\"full\")\n--\n\n",
    sizeof(Self),
    construct,
    dealloc_instance<ReaderState>,
    reader_methods,
    reader_getters,
};

TypeCell reader_cell;

// ---- xliff_plural ------------------------------------------------------------------

constexpr CallSignature kXliffPlural = make_signature(nullptr, "xliff_plural", {"extensions"}, 1);

// A dict (or subclass) of str to str, every entry converted before any is used.
PyResult<zarno::ExtensionMap> extract_str_dict(PyObject* object) {
    if (!PyDict_Check(object)) return std::unexpected(type_mismatch_error(object, "dict"));
    zarno::ExtensionMap map;
    map.reserve(static_cast<std::size_t>(PyDict_GET_SIZE(object)));
    TRY(walk_string_pairs(object, [&](std::string key, std::string value) {
        map.insert_or_assign(std::move(key), std::move(value));
    }));
    return map;
}

PyObject* xliff_plural(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        TRY_ASSIGN(BoundArguments bound, parse_call_arguments(kXliffPlural, args, nargs, kwnames));
        TRY_ASSIGN(zarno::ExtensionMap extensions, convert_argument(bound, 0, extract_str_dict));
        std::optional<zarno::UnitPlural> plural = zarno::interchange::plural_from_extensions(extensions);
        if (!plural) return none();
        TRY_ASSIGN(HostClasses table, import_host_classes());
        return unit_plural_to_python(table, std::move(*plural));
    });
}

PyMethodDef xliff_plural_def = {"xliff_plural", as_cfunction(xliff_plural), METH_FASTCALL | METH_KEYWORDS,
                                "xliff_plural(extensions)\n--\n\n"};

}  // namespace

PyResult<PyObject*> reader_type() { return reader_cell.get(reader_spec); }

PyResult<void> register_xliff_plural(PyObject* module) { return add_function(module, &xliff_plural_def); }

}  // namespace tarvex
