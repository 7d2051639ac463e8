// PoReader and materialize_po: PO and POT files read as units, in batches or
// whole. Opening and reading run with the interpreter lock released; only
// the building of host objects holds it. A reading error met after some
// units of a batch closes the input at once and is raised by the next
// read_batch, so that those units still arrive.
//
// export_base_po: a host document written as a PO file. The document is
// read into native records a batch at a time under the lock, and each
// batch grouped into entries without it; everything else, the file opened
// only after the whole text is built, runs without it too.
//
// export_base_po_interchange: the same document carried in XLIFF or TMX,
// likewise read in batches under the lock and written without it.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "interchange/interchange_selectors.hpp"
#include "lib/bridge/export_header.hpp"
#include "lib/bridge/host_classes.hpp"
#include "lib/bridge/host_reading.hpp"
#include "lib/bridge/host_to_unit.hpp"
#include "lib/bridge/unit_to_host.hpp"
#include "lib/host_text_tally.hpp"
#include "lib/interchange_errors.hpp"
#include "lib/module_entries.hpp"
#include "lib/module_setup.hpp"
#include "lib/reader_header_getters.hpp"
#include "po/po_export_header.hpp"
#include "po/po_header.hpp"
#include "po/po_input.hpp"
#include "po/po_interchange_writer.hpp"
#include "po/po_mode.hpp"
#include "po/po_units.hpp"
#include "po/po_units_to_entries.hpp"
#include "po/po_writer.hpp"

namespace tarvex {
namespace {

using zarno::io::InterchangeError;
using zarno::po::PoInput;
using zarno::po::PoMode;
using zarno::po::PoUnitBatch;

constexpr std::size_t kMaterializeBatch = 256;
constexpr std::size_t kExportBatch = 256;

struct PoReaderState {
    zarno::ReaderHeader header;              // as opened; the getters read it
    std::unique_ptr<PoInput> input;          // null once closed
    std::optional<InterchangeError> deferred;  // raised by the next read_batch
    bool exhausted = false;                  // the end was delivered
};

using Self = Instance<PoReaderState>;

// The four arguments of the constructor and of materialize_po, converted
// in order, the mode parsed last.
struct OpenArguments {
    std::string path;
    std::optional<std::string> source_locale;
    std::optional<std::string> target_locale;
    PoMode mode = PoMode::Auto;
};

PyResult<OpenArguments> open_arguments(const BoundArguments& bound) {
    OpenArguments arguments;
    TRY_ASSIGN(arguments.path, convert_argument(bound, 0, extract_string));
    TRY_ASSIGN(arguments.source_locale, convert_optional_argument(bound, 1, extract_string));
    TRY_ASSIGN(arguments.target_locale, convert_optional_argument(bound, 2, extract_string));
    TRY_ASSIGN(std::string_view mode_text, convert_argument_or(bound, 3, extract_str, std::string_view("auto")));
    auto mode = zarno::po::parse_po_mode(mode_text);
    if (!mode) return std::unexpected(interchange_error_to_python(mode.error()));
    arguments.mode = *mode;
    return arguments;
}

PyResult<std::unique_ptr<PoInput>> open_unlocked(OpenArguments arguments) {
    auto opened = run_unlocked([&] {
        return zarno::po::open_po_input(arguments.path, std::move(arguments.source_locale),
                                        std::move(arguments.target_locale), arguments.mode);
    });
    if (!opened) return std::unexpected(interchange_error_to_python(opened.error()));
    return std::move(*opened);
}

// ---- PoReader -------------------------------------------------------------------

constexpr CallSignature kNew = make_signature("PoReader", "__new__", {"path", "source_locale", "target_locale", "mode"}, 1);
constexpr CallSignature kReadBatch = make_signature("PoReader", "read_batch", {"batch_size"}, 0);

PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        TRY_ASSIGN(BoundArguments bound, parse_call_arguments(kNew, args, kwargs));
        TRY_ASSIGN(OpenArguments arguments, open_arguments(bound));
        TRY_ASSIGN(std::unique_ptr<PoInput> input, open_unlocked(std::move(arguments)));
        PoReaderState state;
        state.header = input->reader_header;
        // An empty file, or one that ends within its header, is done at once.
        if (input->exhausted()) {
            state.exhausted = true;
            zarno::po::close_po_input(state.header, input);
        } else {
            state.input = std::move(input);
        }
        return new_instance(type, std::move(state));
    });
}

PyObject* read_batch(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        TRY_ASSIGN(BoundArguments bound, parse_call_arguments(kReadBatch, args, nargs, kwnames));
        auto* instance = Self::from(self);
        TRY_ASSIGN(MethodBorrow borrow, instance->take_method_borrow());
        PoReaderState& state = instance->state;
        TRY_ASSIGN(std::uint64_t batch_size, batch_size_argument(bound, 0));
        if (state.deferred) {
            const InterchangeError error = std::move(*state.deferred);
            state.deferred.reset();
            return std::unexpected(interchange_error_to_python(error));
        }
        if (state.exhausted) return Ref::checked(PyList_New(0));
        if (!state.input) return fail(PyExc_RuntimeError, "native PO reader is closed");

        PoUnitBatch batch = run_unlocked([&] {
            PoUnitBatch read = zarno::po::read_po_units(*state.input, static_cast<std::size_t>(batch_size));
            // The input closes at an error, so that `closed` is true at once.
            if (read.error || read.exhausted) zarno::po::close_po_input(state.header, state.input);
            return read;
        });
        if (batch.error) {
            if (batch.units.empty()) return std::unexpected(interchange_error_to_python(*batch.error));
            state.deferred = std::move(batch.error);
        } else if (batch.exhausted) {
            state.exhausted = true;
        }
        return keyed_units_to_python(std::move(batch.units));
    });
}

PyObject* close(PyObject* self, PyObject*) noexcept {
    return method_entry<PoReaderState>(self, [](PoReaderState& state) -> PyResult<Ref> {
        zarno::po::close_po_input(state.header, state.input);
        state.deferred.reset();
        state.exhausted = false;
        return none();
    });
}

const zarno::ReaderHeader& reader_header_of(const PoReaderState& state) noexcept { return state.header; }

PyGetSetDef po_reader_getters[] = {
    {"closed",
     [](PyObject* self, void*) noexcept {
         return getter_entry<PoReaderState>(self, [](const PoReaderState& state) -> PyResult<Ref> {
             return new_bool(state.input == nullptr);
         });
     },
     nullptr, nullptr, nullptr},
    READER_HEADER_GETTER(PoReaderState, "source_locale", new_str(h.source_locale.value_or(std::string()))),
    READER_SHARED_HEADER_GETTERS(PoReaderState),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef po_reader_methods[] = {
    {"read_batch", as_cfunction(read_batch), METH_FASTCALL | METH_KEYWORDS, "read_batch($self, batch_size=...)\n--\n\n"},
    {"close", close, METH_NOARGS, "close($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

const ClassSpec po_reader_spec = {
    "PoReader",
    "zarno._tarvex.PoReader",
    "PoReader(path, source_locale=None, target_locale=None, mode=\"auto\")\n--\n\n",
    sizeof(Self),
    construct,
    dealloc_instance<PoReaderState>,
    po_reader_methods,
    po_reader_getters,
};

TypeCell po_reader_cell;

// ---- materialize_po ---------------------------------------------------------------

constexpr CallSignature kMaterializePo =
    make_signature(nullptr, "materialize_po", {"path", "source_locale", "target_locale", "mode"}, 1);

PyObject* materialize_po(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        TRY_ASSIGN(BoundArguments bound, parse_call_arguments(kMaterializePo, args, nargs, kwnames));
        TRY_ASSIGN(OpenArguments arguments, open_arguments(bound));
        TRY_ASSIGN(std::unique_ptr<PoInput> input, open_unlocked(std::move(arguments)));
        TRY_ASSIGN(HostClasses table, import_host_classes());
        Ref data = Ref::checked(PyDict_New());
        for (;;) {
            PoUnitBatch batch = run_unlocked([&] { return zarno::po::read_po_units(*input, kMaterializeBatch); });
            if (batch.error) return std::unexpected(interchange_error_to_python(*batch.error));
            if (batch.units.empty()) break;
            for (zarno::KeyedUnit& slot : batch.units) {
                zarno::KeyedUnit unit = std::move(slot);  // released once its Data exists
                Ref key = new_str(unit.unit_id);
                TRY_ASSIGN(Ref value, unit_data_to_python(table, std::move(unit.unit), key, unit.unit_id));
                if (PyDict_SetItem(data.get(), key.get(), value.get()) < 0) return fail_fetched();
            }
        }
        zarno::DocumentHeader header = zarno::po::po_document_header(input->reader_header);
        input.reset();
        return document_to_python(table, std::move(header), std::move(data));
    });
}

PyMethodDef materialize_po_def = {
    "materialize_po", as_cfunction(materialize_po), METH_FASTCALL | METH_KEYWORDS,
    "materialize_po(path, source_locale=None, target_locale=None, mode=\"auto\")\n--\n\n"};

// ---- export_base_po ------------------------------------------------------------------

constexpr CallSignature kExportBasePo = make_signature(nullptr, "export_base_po", {"document", "target_path", "mode"}, 2);

AttrName attr_source_locale("source_locale");
AttrName attr_target_locale("target_locale");
AttrName attr_target_locales("target_locales");
AttrName attr_extensions("extensions");
AttrName attr_data("data");

// source_locale, target_locale, target_locales and extensions of a document
// to export, read in that order. False when the document is not exported:
// several target locales and none chosen leave nothing to write. An empty
// locale is none: an empty target_locale chooses none, an empty entry of
// target_locales does not count.
PyResult<bool> read_export_document(PyObject* document, std::string& source_locale,
                                    std::optional<std::string>& target_locale, zarno::ExtensionMap& extensions) {
    {
        TRY_ASSIGN(Ref value, get_attr(document, attr_source_locale));
        TRY_ASSIGN(source_locale, extract_string(value.get()));
    }
    {
        TRY_ASSIGN(std::optional<Ref> value, optional_attr(document, attr_target_locale));
        if (value) {
            TRY_ASSIGN(target_locale, extract_string(value->get()));
            if (target_locale->empty()) target_locale.reset();
        }
    }
    {
        TRY_ASSIGN(Ref value, get_attr(document, attr_target_locales));
        TRY_ASSIGN(std::vector<std::string> locales, extract_str_sequence(value.get()));
        if (!target_locale && std::ranges::any_of(locales, [](const std::string& locale) { return !locale.empty(); })) {
            return false;
        }
    }
    TRY_ASSIGN(Ref value, get_attr(document, attr_extensions));
    TRY_ASSIGN(extensions, extract_extension_map(value.get()));
    return true;
}

// The units of document.data in dict order, given to `fed` in batches of
// 256, or fewer once they hold 16 MiB: each batch is read with the lock
// held, then grouped into entries without it, so that an export holds one
// batch of host text at a time. The items are taken first, a reference to
// each, so the dict may change while the lock is released. `convert` turns
// one item into the units it gives (none or one), each cut down at once to
// what its entry needs, a comment that units share held once.
template <class Convert>
PyResult<void> feed_units(PyObject* data, zarno::po::PoEntryFeed& fed, Convert convert) {
    std::vector<std::pair<Ref, Ref>> items;
    items.reserve(static_cast<std::size_t>(PyDict_GET_SIZE(data)));
    TRY(walk_dict(data, [&](PyObject* key, PyObject* value) -> PyResult<void> {
        items.emplace_back(Ref::borrow(key), Ref::borrow(value));
        return {};
    }));
    std::vector<zarno::po::PoEntryUnit> batch;
    for (std::size_t next = 0; next < items.size();) {
        std::uint64_t held = 0;
        while (next < items.size() && batch.size() < kExportBatch && held < zarno::kBatchMemoryLimit) {
            // Let go as soon as it is read.
            const std::pair<Ref, Ref> item = std::move(items[next++]);
            const std::size_t before = batch.size();
            TRY(convert(item.first.get(), item.second.get(), batch));
            if (batch.size() != before) held = zarno::saturating_add(held, zarno::po::po_entry_unit_size(batch.back()));
        }
        run_unlocked([&] { fed.add(batch); });
    }
    return {};
}

// Header units are folded into `extensions` instead, and their keys are
// never looked at.
PyResult<void> feed_export_units(PyObject* data, zarno::po::PoEntryFeed& fed, zarno::ExtensionMap& extensions,
                                 const std::optional<std::string>& target_locale) {
    zarno::SharedTextPool pool;
    return feed_units(data, fed, [&](PyObject* key, PyObject* value,
                                     std::vector<zarno::po::PoEntryUnit>& batch) -> PyResult<void> {
        TRY_ASSIGN(zarno::UnitData unit, extract_unit_data(value));
        if (zarno::po::is_po_header_unit(unit.extensions)) {
            auto folded = zarno::po::header_unit_to_extensions(extensions, unit);
            if (!folded) return std::unexpected(interchange_error_to_python(folded.error()));
            return {};
        }
        TRY_ASSIGN(std::string unit_id, extract_string(key));
        batch.push_back(zarno::po::to_po_entry_unit(zarno::KeyedUnit{std::move(unit_id), std::move(unit)},
                                                    target_locale, &pool));
        return {};
    });
}

PyObject* export_base_po(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        TRY_ASSIGN(BoundArguments bound, parse_call_arguments(kExportBasePo, args, nargs, kwnames));
        zarno::po::PoFileExportRequest request;
        TRY_ASSIGN(request.target_path, convert_argument(bound, 1, extract_string));
        TRY_ASSIGN(std::string_view mode_text, convert_argument_or(bound, 2, extract_str, std::string_view("auto")));
        auto mode = zarno::po::parse_po_mode(mode_text);
        if (!mode) return std::unexpected(interchange_error_to_python(mode.error()));
        request.mode = *mode;

        PyObject* document = bound[0];
        HostTextTally tally;
        std::optional<zarno::po::PoEntryFeed> fed;
        {
            ActiveHostTextTally counting(tally);
            TRY_ASSIGN(bool exported, read_export_document(document, request.source_locale, request.target_locale,
                                                           request.extensions));
            if (!exported) return none();
            TRY_ASSIGN(Ref data, get_attr(document, attr_data));
            if (!PyDict_Check(data.get())) return std::unexpected(data_not_dict_error());
            fed.emplace(request.mode, zarno::po::PoEntryOutput::PoFile,
                        static_cast<std::size_t>(PyDict_GET_SIZE(data.get())));
            TRY(feed_export_units(data.get(), *fed, request.extensions, request.target_locale));
        }
        request.input_text = tally.total();

        auto written = run_unlocked([&] {
            auto result = zarno::po::write_po_file(std::move(request), *fed);
            fed.reset();
            return result;
        });
        if (!written) return std::unexpected(interchange_error_to_python(written.error()));
        return new_uint(*written);
    });
}

PyMethodDef export_base_po_def = {"export_base_po", as_cfunction(export_base_po), METH_FASTCALL | METH_KEYWORDS,
                                  "export_base_po(document, target_path, mode=\"auto\")\n--\n\n"};

// ---- export_base_po_interchange ------------------------------------------------------

constexpr CallSignature kExportBasePoInterchange =
    make_signature(nullptr, "export_base_po_interchange", {"document", "target_path", "output_format"}, 3);

// Unlike export_base_po, header units stay units here: the carrier writes
// every unit of the document.
PyResult<void> feed_carrier_units(PyObject* data, zarno::po::PoEntryFeed& fed,
                                  const std::optional<std::string>& target_locale) {
    zarno::SharedTextPool pool;
    return feed_units(data, fed, [&](PyObject* key, PyObject* value,
                                     std::vector<zarno::po::PoEntryUnit>& batch) -> PyResult<void> {
        TRY_ASSIGN(std::string unit_id, extract_string(key));
        TRY_ASSIGN(zarno::UnitData unit, extract_unit_data(value));
        batch.push_back(zarno::po::to_po_entry_unit(zarno::KeyedUnit{std::move(unit_id), std::move(unit)},
                                                    target_locale, &pool));
        return {};
    });
}

PyObject* export_base_po_interchange(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        TRY_ASSIGN(BoundArguments bound, parse_call_arguments(kExportBasePoInterchange, args, nargs, kwnames));
        zarno::po::PoExportRequest request;
        TRY_ASSIGN(request.target_path, convert_argument(bound, 1, extract_string));
        TRY_ASSIGN(std::string_view format_text, convert_argument(bound, 2, extract_str));
        // The format is checked before the document is looked at.
        auto format = zarno::interchange::parse_interchange_format(format_text);
        if (!format) return std::unexpected(interchange_error_to_python(format.error()));
        request.format = *format;

        PyObject* document = bound[0];
        HostTextTally tally;
        std::optional<zarno::po::PoEntryFeed> fed;
        {
            ActiveHostTextTally counting(tally);
            TRY_ASSIGN(bool exported, read_export_document(document, request.source_locale, request.target_locale,
                                                           request.extensions));
            if (!exported) return none();
            // Only a document read from PO has a PO carriage.
            const auto input_format = request.extensions.find("input_format");
            if (input_format == request.extensions.end() || input_format->second != "po") return none();
            if (const auto mode_text = request.extensions.find("po_import_mode");
                mode_text != request.extensions.end()) {
                auto mode = zarno::po::parse_po_mode(mode_text->second);
                if (!mode) return std::unexpected(interchange_error_to_python(mode.error()));
                request.mode = *mode;
            } else {
                request.mode = PoMode::Gettext;
            }
            TRY_ASSIGN(Ref data, get_attr(document, attr_data));
            if (!PyDict_Check(data.get())) return std::unexpected(data_not_dict_error());
            fed.emplace(request.mode, zarno::po::PoEntryOutput::PoFile,
                        static_cast<std::size_t>(PyDict_GET_SIZE(data.get())));
            TRY(feed_carrier_units(data.get(), *fed, request.target_locale));
        }
        request.input_text = tally.total();

        auto written = run_unlocked([&] {
            auto result = zarno::po::write_po_interchange_file(std::move(request), *fed);
            fed.reset();
            return result;
        });
        if (!written) return std::unexpected(interchange_error_to_python(written.error()));
        return new_uint(*written);
    });
}

PyMethodDef export_base_po_interchange_def = {
    "export_base_po_interchange", as_cfunction(export_base_po_interchange), METH_FASTCALL | METH_KEYWORDS,
    "export_base_po_interchange(document, target_path, output_format)\n--\n\n"};

}  // namespace

PyResult<PyObject*> po_reader_type() { return po_reader_cell.get(po_reader_spec); }

PyResult<void> register_po_bindings(PyObject* module) {
    TRY(add_class(module, "PoReader", po_reader_type()));
    TRY(add_function(module, &materialize_po_def));
    TRY(add_function(module, &export_base_po_def));
    return add_function(module, &export_base_po_interchange_def);
}

}  // namespace tarvex
