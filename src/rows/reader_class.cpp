// Reader: XLIFF 1.2, XLIFF 2.x and TMX 1.4 streamed unit by unit as plain
// 8-tuples, with the document header behind eleven properties; and
// xliff_plural. Opening and batch reading run with the interpreter lock
// released; tuples are built with it held. An error met after some units of
// a batch closes the engine and is raised by the next read call.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "interchange/interchange_reader.hpp"
#include "interchange/interchange_selectors.hpp"
#include "interchange/xliff_plural.hpp"
#include "lib/bridge/host_classes.hpp"
#include "lib/bridge/host_reading.hpp"
#include "lib/bridge/unit_to_host.hpp"
#include "lib/interchange_errors.hpp"
#include "lib/module_entries.hpp"
#include "lib/module_setup.hpp"
#include "lib/not_built_macros.hpp"
#include "lib/reader_header_getters.hpp"

namespace tarvex {
namespace {

using zarno::ReaderHeader;
using zarno::interchange::InterchangeError;
using zarno::interchange::InterchangeFormat;
using zarno::interchange::InterchangeMode;
using zarno::interchange::InterchangeReader;
using zarno::interchange::InterchangeUnit;
using zarno::interchange::UnitBatch;

struct ReaderState {
    std::unique_ptr<InterchangeReader> reader;     // the open engine; null once closed
    ReaderHeader header_snapshot;                  // the engine's header when it was opened, then when closed
    std::optional<InterchangeError> pending_error; // met after some units; raised by the next read call
    bool exhausted = false;                        // the end was delivered: reads return []
    InterchangeFormat format = InterchangeFormat::Xliff;
    InterchangeMode mode = InterchangeMode::Full;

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

// The str objects of texts that recur from unit to unit within one batch:
// metadata keys, status words, target locales. A short list searched in
// order; texts past its bounds are made afresh.
class RecurringStrings {
public:
    Ref get(std::string_view text) {
        for (const auto& [known, object] : entries_) {
            if (known == text) return object;
        }
        Ref object = new_str(text);
        if (entries_.size() < kMaxEntries && text.size() <= kMaxBytes) entries_.emplace_back(std::string(text), object);
        return object;
    }

private:
    static constexpr std::size_t kMaxEntries = 32;
    static constexpr std::size_t kMaxBytes = 32;
    std::vector<std::pair<std::string, Ref>> entries_;
};

// (locale, text) tuples.
Ref targets_to_list(const std::vector<zarno::interchange::InterchangeTarget>& targets, RecurringStrings& strings) {
    Ref list = Ref::checked(PyList_New(static_cast<Py_ssize_t>(targets.size())));
    for (std::size_t i = 0; i < targets.size(); ++i) {
        Ref pair = Ref::checked(PyTuple_New(2));
        PyTuple_SET_ITEM(pair.get(), 0, strings.get(targets[i].locale).release());
        PyTuple_SET_ITEM(pair.get(), 1, new_str(targets[i].text).release());
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), pair.release());
    }
    return list;
}

// Metadata whose values repeat from unit to unit (those of the file around
// it and of the document); identifiers and notes do not.
bool recurring_value(std::string_view key) noexcept {
    return key == "resource" || key == "resource_index" || key == "data_type" || key == "xliff_version" ||
           key == "space";
}

PyResult<Ref> metadata_to_dict(const zarno::ExtensionMap& metadata, RecurringStrings& strings) {
    Ref dict = Ref::checked(PyDict_New());
    for (const auto& [key, value] : metadata) {
        Ref value_object = recurring_value(key) ? strings.get(value) : new_str(value);
        if (PyDict_SetItem(dict.get(), strings.get(key).get(), value_object.get()) < 0) return fail_fetched();
    }
    return dict;
}

// (has_semantic_data, unit_id, source, target, targets, status, metadata, raw).
PyResult<Ref> unit_tuple(const InterchangeUnit& unit, RecurringStrings& strings) {
    Ref targets = targets_to_list(unit.targets, strings);
    TRY_ASSIGN(Ref metadata, metadata_to_dict(unit.metadata, strings));
    Ref raw = unit.raw ? Ref::checked(PyBytes_FromStringAndSize(unit.raw->data(),
                                                                static_cast<Py_ssize_t>(unit.raw->size())))
                       : none();
    Ref items[] = {new_bool(unit.has_semantic_data), new_str(unit.unit_id), new_str(unit.source),
                   new_optional_str(unit.target),   std::move(targets),    strings.get(unit.status),
                   std::move(metadata),             std::move(raw)};
    Ref tuple = Ref::checked(PyTuple_New(8));
    for (Py_ssize_t i = 0; i < 8; ++i) PyTuple_SET_ITEM(tuple.get(), i, items[i].release());
    return tuple;
}

PyObject* read_batch(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return method_entry_with_arguments<ReaderState, kReadBatch>(
        self, args, nargs, kwnames, [](const BoundArguments& bound, ReaderState& state) -> PyResult<Ref> {
            TRY_ASSIGN(std::uint64_t batch_size, batch_size_argument(bound, 0));
            if (state.pending_error) {
                const InterchangeError error = std::move(*state.pending_error);
                state.pending_error.reset();
                return std::unexpected(interchange_error_to_python(error));
            }
            if (state.exhausted) return Ref::checked(PyList_New(0));
            if (!state.reader) return fail(PyExc_RuntimeError, "native interchange reader is closed");
            UnitBatch batch = run_unlocked([&] {
                return zarno::interchange::read_unit_batch(*state.reader, static_cast<std::size_t>(batch_size));
            });
            if (batch.error) {
                state.close_engine();
                if (batch.units.empty()) return std::unexpected(interchange_error_to_python(*batch.error));
                state.pending_error = std::move(batch.error);
            } else if (batch.exhausted) {
                state.close_engine();
                state.exhausted = true;
            }
            Ref list = Ref::checked(PyList_New(static_cast<Py_ssize_t>(batch.units.size())));
            RecurringStrings strings;
            for (std::size_t i = 0; i < batch.units.size(); ++i) {
                const InterchangeUnit unit = std::move(batch.units[i]);  // freed as soon as its tuple exists
                TRY_ASSIGN(Ref tuple, unit_tuple(unit, strings));
                PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), tuple.release());
            }
            return list;
        });
}

PyObject* close(PyObject* self, PyObject*) noexcept {
    return method_entry<ReaderState>(self, [](ReaderState& state) -> PyResult<Ref> {
        state.close_engine();
        state.pending_error.reset();
        state.exhausted = false;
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
    NOT_BUILT_METHOD("read_data_batch", kReadDataBatch,
                     "read_data_batch($self, batch_size=..., runtime_placeholders=False, "
                     "inline_placeholders=False, syntaxes=None, domain=None)",
                     Conv::Index, Conv::Bool, Conv::Bool, Conv::OptStrSeq, Conv::OptStr),
    NOT_BUILT_METHOD("read_row_batch", kReadRowBatch,
                     "read_row_batch($self, fields, source_language=\"\", target_language=\"\", domain=\"\", "
                     "runtime_placeholders=True, inline_placeholders=True, syntaxes=None, batch_size=...)",
                     Conv::Any, Conv::Str, Conv::Str, Conv::Str, Conv::Bool, Conv::Bool, Conv::OptStrSeq,
                     Conv::Index),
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
