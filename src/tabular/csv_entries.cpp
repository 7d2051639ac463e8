// CsvReader: a CSV file read as translation units under a layout that the
// host sets once. Rows are read and (for read_batch) turned into units with
// the interpreter lock released; host objects are built with it held. A row
// error or a placeholder failure met after some rows of a batch is held back
// as text and raised as ValueError by the next batch call.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "csv/csv_rows.hpp"
#include "csv/csv_unit.hpp"
#include "io/byte_source.hpp"
#include "io/file.hpp"
#include "lib/bridge/host_classes.hpp"
#include "lib/bridge/unit_to_host.hpp"
#include "lib/interchange_errors.hpp"
#include "lib/module_entries.hpp"
#include "lib/module_setup.hpp"
#include "placeholder/placeholder_options.hpp"
#include "placeholder/unit_projection.hpp"

namespace tarvex {
namespace {

namespace csv = zarno::csv;
namespace ph = zarno::placeholder;
using csv::CsvReaderState;
using csv::CsvRowBatch;
using zarno::KeyedUnit;

using Self = Instance<CsvReaderState>;


constexpr CallSignature kCsvNew = make_signature("CsvReader", "__new__", {"path"}, 1);
constexpr CallSignature kConfigure = make_signature("CsvReader", "configure", {"layout"}, 1);
// The position of a name is the index read_batch converts it by, from 0 for target_locale to 4 for
// batch_size, so a reordering must be made there and in the method table's text too.
constexpr CallSignature kReadBatch = make_signature(
    "CsvReader", "read_batch",
    {"target_locale", "runtime_placeholders", "inline_placeholders", "syntaxes", "batch_size"}, 0);
constexpr CallSignature kReadTargetBatch = make_signature("CsvReader", "read_target_batch", {"batch_size"}, 0);

// ---- construction -------------------------------------------------------------

// Opening fails as the OSError subclass of its kind; reading the first record
// fails as the record source's error.
using OpenFailure = std::variant<zarno::io::IoError, zarno::io::InterchangeError>;

// Runs with the interpreter lock released, so it works on plain C++ values and hands failures back
// as a variant for construct to translate. The layout is left unset, which configure relies on.
std::expected<CsvReaderState, OpenFailure> open_csv_reader(const std::string& path) {
    auto file = zarno::io::open_for_reading(path);
    if (!file) return std::unexpected(OpenFailure(std::move(file.error())));
    csv::CsvRecordSource source(std::make_unique<zarno::io::FileSource>(std::move(*file)));
    auto first = source.read_record();
    if (!first) return std::unexpected(OpenFailure(std::move(first.error())));
    CsvReaderState state;
    state.first_row = std::move(*first);
    // The source is moved in after its first record was taken, so later reads go on from the
    // second record while the first waits in first_row.
    state.source.emplace(std::move(source));
    return state;
}

// The path is copied into a std::string before the lock is released, so the open does not depend
// on the argument object. Turning either failure into a Python exception waits until run_unlocked
// has returned and the lock is held again.
PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        TRY_ASSIGN(BoundArguments bound, parse_call_arguments(kCsvNew, args, kwargs));
        TRY_ASSIGN(std::string path, convert_argument(bound, 0, extract_string));
        auto opened = run_unlocked([&] { return open_csv_reader(path); });
        if (!opened) {
            if (auto* io = std::get_if<zarno::io::IoError>(&opened.error()))
                return std::unexpected(plain_io_error_to_python(*io));
            return std::unexpected(
                interchange_error_to_python(std::get<zarno::io::InterchangeError>(opened.error())));
        }
        return new_instance(type, std::move(*opened));
    });
}

// ---- configure ----------------------------------------------------------------

PyResult<Ref> attribute(PyObject* object, const char* name) {
    // The lookup can run host code, such as a property, so it may fail with any exception, which
    // is passed on as it was raised.
    Ref value = Ref::steal(PyObject_GetAttrString(object, name));
    if (!value) return fail_fetched();
    return value;
}

PyResult<std::int64_t> integer_attribute(PyObject* layout, const char* name) {
    TRY_ASSIGN(Ref value, attribute(layout, name));
    return extract_int(value.get());
}

PyResult<bool> bool_attribute(PyObject* layout, const char* name) {
    TRY_ASSIGN(Ref value, attribute(layout, name));
    return extract_bool(value.get());
}

// The (str, int) pairs of the attribute's items(), in their order.
PyResult<csv::ColumnMapping> extract_column_mapping(PyObject* layout, const char* name) {
    TRY_ASSIGN(Ref mapping, attribute(layout, name));
    // Calling items() by name accepts any mapping-like object, not just a dict.
    Ref items = Ref::steal(PyObject_CallMethod(mapping.get(), "items", nullptr));
    if (!items) return fail_fetched();
    Ref iterator = Ref::steal(PyObject_GetIter(items.get()));
    if (!iterator) return fail_fetched();
    csv::ColumnMapping columns;
    // PyIter_Next returns null both at the end and on an error, so the loop stops the same way for
    // either and the PyErr_Occurred check after it tells them apart. Without that check a failing
    // iterator would pass as a shorter mapping.
    while (Ref item = Ref::steal(PyIter_Next(iterator.get()))) {
        TRY(extract_tuple_of_length(item.get(), 2));
        TRY_ASSIGN(std::string_view key, extract_str(PyTuple_GET_ITEM(item.get(), 0)));
        TRY_ASSIGN(std::int64_t column, extract_int(PyTuple_GET_ITEM(item.get(), 1)));
        // The key is copied because the view points into a string owned by item, which is released
        // at the end of this pass. Pairs are appended without a check for repeats: ("de", 2) then
        // ("fr", 3) gives exactly those two entries in that order.
        columns.emplace_back(std::string(key), column);
    }
    if (PyErr_Occurred()) return fail_fetched();
    return columns;
}

// Attributes are read one after another and the first failure ends the read, so the order decides
// which error the host sees when several are bad. The result is a local value, so a failure here
// leaves the reader's state as it was.
PyResult<csv::CsvLayout> extract_layout(PyObject* layout) {
    csv::CsvLayout read;
    TRY_ASSIGN(read.source_column, integer_attribute(layout, "source_column"));
    TRY_ASSIGN(read.target_columns, extract_column_mapping(layout, "target_columns"));
    TRY_ASSIGN(read.id_column, integer_attribute(layout, "id_column"));
    TRY_ASSIGN(read.status_column, integer_attribute(layout, "status_column"));
    TRY_ASSIGN(read.comment_column, integer_attribute(layout, "comment_column"));
    TRY_ASSIGN(read.extra_columns, extract_column_mapping(layout, "extra_columns"));
    return read;
}

// ---- batches ------------------------------------------------------------------

// The range is checked later than the conversion here (after the
// placeholder options), so the two steps stay apart.
PyResult<std::uint64_t> batch_size_value(const BoundArguments& bound, std::size_t i) {
    return convert_argument_or(bound, i, extract_index, kDefaultBatchSize);
}

// Must be called with the lock held; it is released only around read_csv_rows. The failure kind
// picks the exception: Deferred gives ValueError with the stored text, LayoutMissing gives
// RuntimeError, and Registry leaves the switch so that error.io is translated below it.
PyResult<CsvRowBatch> read_rows(CsvReaderState& state, std::uint64_t batch_size) {
    auto rows = run_unlocked([&] { return csv::read_csv_rows(state, batch_size); });
    if (rows) return std::move(*rows);
    const csv::RowsError& error = rows.error();
    switch (error.kind) {
        case csv::RowsError::Kind::Deferred: return fail(PyExc_ValueError, error.text);
        case csv::RowsError::Kind::LayoutMissing: return fail(PyExc_RuntimeError, std::string(csv::kLayoutRequired));
        case csv::RowsError::Kind::Registry: break;
    }
    return std::unexpected(plain_io_error_to_python(error.io));
}

// The syntaxes are checked even when both placeholder flags are false, so a bad list raises
// ValueError in any case. An absent list is passed on as absent, leaving the choice to
// extract_placeholder_options.
PyResult<ph::ProjectionOptions> projection_options(std::optional<std::vector<std::string>> syntaxes,
                                                   bool runtime_placeholders, bool inline_placeholders) {
    ph::PlaceholderArguments arguments;
    arguments.syntaxes = std::move(syntaxes);
    auto options = ph::extract_placeholder_options(arguments);
    if (!options) return fail(PyExc_ValueError, ph::format_options_error(options.error()));
    ph::ProjectionOptions projection;
    projection.placeholder = std::move(*options);
    projection.runtime_placeholders = runtime_placeholders;
    projection.inline_placeholders = inline_placeholders;
    projection.project_targets = true;
    return projection;
}

// When failure is set, units holds exactly the rows before the failing one. With five rows and a
// failure at index 2, units has two entries and rows 3 and 4 were not tried.
struct BuiltUnits {
    std::vector<KeyedUnit> units;
    std::optional<ph::PlaceholderError> failure;  // ends the batch at its row
};

// Units of the rows in order, up to the first projection failure. No
// Python object touched.
BuiltUnits build_units(CsvRowBatch& rows, const csv::CsvLayoutIndex& index,
                       std::optional<std::string_view> target_locale, const ph::ProjectionOptions& projection) {
    BuiltUnits built;
    built.units.reserve(rows.size());
    std::optional<std::int64_t> target_column;
    // Looked up once because the locale is the same for the whole batch. Without a target_locale
    // the column stays empty for every row.
    if (target_locale) target_column = index.target_column(*target_locale);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto projected = ph::apply_placeholder_projection(csv::build_csv_unit(index, rows.row(i), target_column),
                                                          projection);
        if (!projected) {
            built.failure = std::move(projected.error());
            break;
        }
        // The id is moved out of the batch, which is why rows is not const. This has to come after
        // build_csv_unit has read row i, and the ids must not be read from rows once this function
        // is done.
        built.units.push_back(KeyedUnit{std::move(rows.unit_id(i)), std::move(*projected)});
    }
    return built;
}

// PyTuple_SET_ITEM takes over a reference, so both arguments are released into the tuple. A caller
// that still needs an object passes a copy of its Ref, as target_rows_to_python does with the row
// id.
PyResult<Ref> pair(Ref first, Ref second) {
    Ref tuple = Ref::checked(PyTuple_New(2));
    PyTuple_SET_ITEM(tuple.get(), 0, first.release());
    PyTuple_SET_ITEM(tuple.get(), 1, second.release());
    return tuple;
}

PyResult<Ref> units_to_python(std::vector<KeyedUnit> units) {
    TRY_ASSIGN(HostClasses table, import_host_classes());
    // The list starts with null slots that are filled by index. If a conversion fails midway,
    // dropping the list is fine, since its deallocation skips slots that are still null.
    Ref list = Ref::checked(PyList_New(static_cast<Py_ssize_t>(units.size())));
    for (std::size_t i = 0; i < units.size(); ++i) {
        TRY_ASSIGN(Ref data, unit_data_to_python(table, std::move(units[i].unit)));
        TRY_ASSIGN(Ref item, pair(new_str(units[i].unit_id), std::move(data)));
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item.release());
    }
    return list;
}

// One dict per row: each target column's locale to (row id, the row's unit
// for that locale). Columns that share a locale give one unit, built once:
// the dict would keep one entry for them anyway. Lock held throughout.
PyResult<Ref> target_rows_to_python(const CsvRowBatch& rows, const csv::CsvLayoutIndex& index) {
    TRY_ASSIGN(HostClasses table, import_host_classes());
    Ref list = Ref::checked(PyList_New(static_cast<Py_ssize_t>(rows.size())));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        Ref dict = Ref::checked(PyDict_New());
        // A layout without target locales still gives one empty dict per row, so the list length
        // equals the row count; only the id string is spared.
        if (!index.target_locales().empty()) {
            Ref unit_id = new_str(rows.unit_id(i));
            // With locales "de" and "fr", a row with id "a" becomes {"de": ("a", unit), "fr":
            // ("a", unit)}, and both tuples share the one id string.
            for (const auto& [locale, column] : index.target_locales()) {
                zarno::UnitData unit = csv::build_csv_unit(index, rows.row(i), column);
                TRY_ASSIGN(Ref data, unit_data_to_python(table, std::move(unit)));
                TRY_ASSIGN(Ref item, pair(unit_id, std::move(data)));
                Ref key = intern_string(table, locale);
                // Unlike the tuple and list macros, PyDict_SetItem takes its own references, so
                // key and item are not released here and their Refs drop theirs at the end of the
                // pass.
                if (PyDict_SetItem(dict.get(), key.get(), item.get()) < 0) return fail_fetched();
            }
        }
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), dict.release());
    }
    return list;
}

// ---- entries ------------------------------------------------------------------

PyObject* configure(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return method_entry_with_arguments<CsvReaderState, kConfigure>(
        self, args, nargs, kwnames, [](const BoundArguments& bound, CsvReaderState& state) -> PyResult<Ref> {
            // A stored layout is never replaced. Since it is stored only after extract_layout
            // succeeds, a call that fails during extraction can be repeated with a corrected
            // layout.
            if (state.layout) return fail(PyExc_ValueError, "CSV reader is already configured");
            PyObject* layout = bound[0];
            TRY_ASSIGN(csv::CsvLayout read, extract_layout(layout));
            state.layout.emplace(std::move(read));
            // The layout stays stored whatever happens from here on.
            TRY_ASSIGN(bool has_header, bool_attribute(layout, "has_header"));
            // The first record is dropped only when has_header is true and include_header_as_data
            // is false; otherwise it stays in first_row. include_header_as_data is not looked up
            // when has_header is false, so such a layout may lack it.
            if (has_header) {
                TRY_ASSIGN(bool include_header, bool_attribute(layout, "include_header_as_data"));
                if (!include_header) state.first_row.reset();
            }
            return none();
        });
}

PyObject* read_batch(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return method_entry_with_arguments<CsvReaderState, kReadBatch>(
        self, args, nargs, kwnames, [](const BoundArguments& bound, CsvReaderState& state) -> PyResult<Ref> {
            // Everything about the arguments is settled before read_rows, so a rejected call
            // consumes no rows. The order also ranks the errors: with both an unknown syntax and a
            // batch size out of range, the syntax is reported.
            TRY_ASSIGN(std::optional<std::string> target_locale, convert_optional_argument(bound, 0, extract_string));
            TRY_ASSIGN(bool runtime_placeholders, convert_argument_or(bound, 1, extract_bool, false));
            TRY_ASSIGN(bool inline_placeholders, convert_argument_or(bound, 2, extract_bool, false));
            TRY_ASSIGN(auto syntaxes, convert_optional_argument(bound, 3, extract_str_sequence));
            TRY_ASSIGN(std::uint64_t batch_size, batch_size_value(bound, 4));
            TRY_ASSIGN(ph::ProjectionOptions projection,
                       projection_options(std::move(syntaxes), runtime_placeholders, inline_placeholders));
            TRY(check_batch_size(batch_size));
            TRY_ASSIGN(CsvRowBatch rows, read_rows(state, batch_size));
            // The layout can be dereferenced because read_rows fails with LayoutMissing when there
            // is none. The lambda works on locals and the state's layout, and target_locale
            // outlives the view that build_units takes of it.
            BuiltUnits built =
                run_unlocked([&] { return build_units(rows, *state.layout, target_locale, projection); });
            if (built.failure) {
                // Performs the same reset as close(). It comes before pending_error is set, so it
                // cannot wipe the text meant for the next call.
                csv::reset_csv_reader(state);
                LazyException error =
                    LazyException::message(PyExc_ValueError, ph::format_placeholder_error(*built.failure));
                // With no finished unit there is nothing to return, so the error is raised at
                // once. If the third of four rows fails, this call returns two units and the next
                // batch call raises the stored text.
                if (built.units.empty()) return std::unexpected(std::move(error));
                state.pending_error = exception_display_text(error);
            }
            return units_to_python(std::move(built.units));
        });
}

// No placeholder projection takes place here, so once the rows are read no error is held back: a
// failure while building the dicts is raised by this same call and its rows are not returned.
PyObject* read_target_batch(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return method_entry_with_arguments<CsvReaderState, kReadTargetBatch>(
        self, args, nargs, kwnames, [](const BoundArguments& bound, CsvReaderState& state) -> PyResult<Ref> {
            TRY_ASSIGN(std::uint64_t batch_size, batch_size_value(bound, 0));
            TRY(check_batch_size(batch_size));
            TRY_ASSIGN(CsvRowBatch rows, read_rows(state, batch_size));
            return target_rows_to_python(rows, *state.layout);
        });
}

PyObject* close(PyObject* self, PyObject*) noexcept {
    return method_entry<CsvReaderState>(self, [](CsvReaderState& state) -> PyResult<Ref> {
        csv::reset_csv_reader(state);
        return none();
    });
}

// Derived from the source instead of a separate flag, so whatever empties the source also makes
// the reader closed. A new reader reports False, since open_csv_reader fills the source before it
// returns a state.
PyObject* closed(PyObject* self, void*) noexcept {
    return getter_entry<CsvReaderState>(self, [](const CsvReaderState& state) -> PyResult<Ref> {
        return new_bool(!state.source.has_value());
    });
}

// Gives None once configure has dropped the header. Otherwise a new list is built on each access,
// so changes the host makes to it do not reach the stored record.
PyObject* first_row(PyObject* self, void*) noexcept {
    return getter_entry<CsvReaderState>(self, [](const CsvReaderState& state) -> PyResult<Ref> {
        if (!state.first_row) return none();
        const csv::CsvRecord& row = *state.first_row;
        Ref list = Ref::checked(PyList_New(static_cast<Py_ssize_t>(row.field_count())));
        for (std::size_t i = 0; i < row.field_count(); ++i) {
            PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), new_str(row.field(i)).release());
        }
        return list;
    });
}

// The flags must agree with each function's parameters: the FASTCALL entries take an argument
// array and keyword names and need the cast, while close already has the plain two-argument form.
// The "--" line lets Python read the text before it as the signature, and its batch_size=256 has
// to be kept in step with kDefaultBatchSize by hand.
PyMethodDef csv_reader_methods[] = {
    {"configure", as_cfunction(configure), METH_FASTCALL | METH_KEYWORDS, "configure($self, layout)\n--\n\n"},
    {"read_batch", as_cfunction(read_batch), METH_FASTCALL | METH_KEYWORDS,
     "read_batch($self, target_locale=None, runtime_placeholders=False, inline_placeholders=False, "
     "syntaxes=None, batch_size=256)\n--\n\n"},
    {"read_target_batch", as_cfunction(read_target_batch), METH_FASTCALL | METH_KEYWORDS,
     "read_target_batch($self, batch_size=256)\n--\n\n"},
    {"close", close, METH_NOARGS, "close($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// The null setters make both attributes read-only from Python.
PyGetSetDef csv_reader_getters[] = {
    {"first_row", first_row, nullptr, nullptr, nullptr},
    {"closed", closed, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The size, constructor and deallocator must all refer to the same Instance<CsvReaderState>,
// because construct places the state in memory of this size and dealloc_instance has to destroy
// that same type.
const ClassSpec csv_reader_spec = {
    "CsvReader",         "zarno._tarvex.CsvReader", "CsvReader(path)\n--\n\n",
    sizeof(Self),        construct,                 dealloc_instance<CsvReaderState>,
    csv_reader_methods,  csv_reader_getters,
};

TypeCell csv_reader_cell;
}  // namespace

PyResult<PyObject*> csv_reader_type() { return csv_reader_cell.get(csv_reader_spec); }

// The type result is passed on unopened, so a failure to obtain the type is left to add_class to
// report.
PyResult<void> register_csv_reader(PyObject* module) { return add_class(module, "CsvReader", csv_reader_type()); }

}  // namespace tarvex
