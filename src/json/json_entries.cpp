// The JSON side of the module: JsonReader (a resource file read in batches
// of units, each carrying the translations of its per-locale target files),
// json_object_roots (which top-level members are objects) and
// structural_json_path (the key text of a path). Files are read with the
// interpreter lock released; host objects are built after it is taken back.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/json_reader_state.hpp"
#include "json/json_scanner.hpp"
#include "json/structural_key.hpp"
#include "lib/bridge/unit_to_host.hpp"
#include "lib/module_entries.hpp"
#include "lib/module_setup.hpp"
#include "placeholder/placeholder_options.hpp"

namespace tarvex {
namespace {

namespace js = zarno::json;
namespace ph = zarno::placeholder;

using State = js::JsonReaderState;
using Self = Instance<State>;

// Each entry binds its arguments against a signature, converts them to native values and turns the
// outcome into a host object or an exception. File work runs inside run_unlocked on native values
// alone, so no Python object is touched there. A JsonReader instance carries a JsonReaderState
// that construct opens, read_batch advances and close resets. An error kept in that state as
// pending_error is raised by read_batch, either before it reads or after a read that gave no
// units. structural_json_path reads no file and keeps the lock throughout.
constexpr CallSignature kStructuralPath = make_signature(nullptr, "structural_json_path", {"path"}, 1);
constexpr CallSignature kObjectRoots = make_signature(nullptr, "json_object_roots", {"path"}, 1);
// The final number is how many arguments are required, so only path must be given. The order of
// the names fixes the indices 0 to 3 that construct passes to the conversions; reordering one
// means reordering the other.
constexpr CallSignature kJsonReaderNew =
    make_signature("JsonReader", "__new__", {"path", "source_root", "targets", "selected_target"}, 1);
constexpr CallSignature kReadBatch = make_signature(
    "JsonReader", "read_batch", {"runtime_placeholders", "inline_placeholders", "syntaxes", "batch_size"}, 0);

// Io errors go through their own conversion, while Type and Value carry a ready message. The Value
// case only leaves the switch, so it shares the ValueError below with any class the switch does
// not list. Callers invoke this once the lock is held again.
LazyException json_error_to_python(const js::JsonError& error) {
    switch (error.error_class) {
        case js::JsonErrorClass::Io: return plain_io_error_to_python(error.io);
        case js::JsonErrorClass::Type: return LazyException::message(PyExc_TypeError, error.message);
        case js::JsonErrorClass::Value: break;
    }
    return LazyException::message(PyExc_ValueError, error.message);
}

// targets: a sequence (not a str) of (locale, path, root or None) tuples.
PyResult<std::vector<js::JsonTargetSpec>> extract_target_specs(PyObject* object) {
    // PyObject_GetIter takes anything iterable, so the kind of object has to be checked before it.
    TRY(check_sequence(object));
    std::vector<js::JsonTargetSpec> specs;
    Ref iterator = Ref::steal(PyObject_GetIter(object));
    if (!iterator) return fail_fetched();
    while (Ref item = Ref::steal(PyIter_Next(iterator.get()))) {
        // tuple is a plain pointer and its members are borrowed, so item must stay alive until all
        // three have been copied into spec.
        TRY_ASSIGN(PyObject * tuple, extract_tuple_of_length(item.get(), 3));
        js::JsonTargetSpec spec;
        TRY_ASSIGN(spec.locale, extract_string(PyTuple_GET_ITEM(tuple, 0)));
        TRY_ASSIGN(spec.path, extract_string(PyTuple_GET_ITEM(tuple, 1)));
        PyObject* root = PyTuple_GET_ITEM(tuple, 2);
        // None leaves root as it was constructed. An empty str is not None and is passed on like
        // other text.
        if (root != Py_None) {
            TRY_ASSIGN(spec.root, extract_string(root));
        }
        specs.push_back(std::move(spec));
    }
    // PyIter_Next returns null both at the end and when the iterator raises; only the error
    // indicator tells them apart. Without this check a failing iterator would look like a shorter
    // list of targets.
    if (PyErr_Occurred()) return fail_fetched();
    return specs;
}

// Converts all arguments first and opens the file next, so a bad argument is reported before the
// file is touched. The Python instance is made last, from the opened state, so a failed open
// leaves no half-built reader behind.
PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        TRY_ASSIGN(BoundArguments bound, parse_call_arguments(kJsonReaderNew, args, kwargs));
        TRY_ASSIGN(std::string path, convert_argument(bound, 0, extract_string));
        TRY_ASSIGN(std::optional<std::string> source_root, convert_optional_argument(bound, 1, extract_string));
        std::vector<js::JsonTargetSpec> targets;
        if (bound.has(2)) {
            TRY_ASSIGN(targets, convert_argument(bound, 2, extract_target_specs));
        }
        TRY_ASSIGN(std::optional<std::string> selected, convert_optional_argument(bound, 3, extract_string));
        // Capturing by reference is enough because run_unlocked hands back its result before these
        // locals end. They are std::string copies, independent of the Python arguments.
        auto opened = run_unlocked([&] {
            return js::open_json_reader(path, std::move(source_root), targets, std::move(selected));
        });
        if (!opened) return std::unexpected(json_error_to_python(opened.error()));
        return new_instance(type, std::move(*opened));
    });
}

// An omitted syntaxes stays an empty optional and is left to extract_placeholder_options; a
// rejected one becomes a ValueError with the formatted reason.
PyResult<ph::PlaceholderOptions> reader_placeholder_options(std::optional<std::vector<std::string>> syntaxes) {
    ph::PlaceholderArguments arguments;
    arguments.syntaxes = std::move(syntaxes);
    auto options = ph::extract_placeholder_options(arguments);
    if (!options) return fail(PyExc_ValueError, ph::format_options_error(options.error()));
    return std::move(*options);
}

// Raises and clears a kept error.
PyResult<void> raise_pending(State& state) {
    if (!state.pending_error) return {};
    js::JsonError error = std::move(*state.pending_error);
    // Moving from the value leaves the optional engaged, so without the reset the same error would
    // be raised again by the next call.
    state.pending_error.reset();
    return std::unexpected(json_error_to_python(error));
}

// Arguments are converted before the kept error is looked at, so a call with a bad batch_size
// leaves that error in place for the next call.
PyObject* read_batch(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        TRY_ASSIGN(BoundArguments bound, parse_call_arguments(kReadBatch, args, nargs, kwnames));
        auto* instance = Self::from(self);
        // The borrow lasts until the lambda returns and so spans the unlocked read, when other
        // threads can run and may call methods on the same reader.
        TRY_ASSIGN(MethodBorrow borrow, instance->take_method_borrow());
        State& state = instance->state;
        ph::ProjectionOptions projection;
        TRY_ASSIGN(projection.runtime_placeholders, convert_argument_or(bound, 0, extract_bool, false));
        TRY_ASSIGN(projection.inline_placeholders, convert_argument_or(bound, 1, extract_bool, false));
        TRY_ASSIGN(auto syntaxes, convert_optional_argument(bound, 2, extract_str_sequence));
        TRY_ASSIGN(std::uint64_t batch_size, batch_size_argument(bound, 3));
        // An error kept from the previous batch comes before the check of the syntaxes, so it wins
        // when both would fail.
        TRY(raise_pending(state));
        TRY_ASSIGN(projection.placeholder, reader_placeholder_options(std::move(syntaxes)));
        projection.project_targets = true;
        std::vector<zarno::KeyedUnit> units =
            run_unlocked([&] { return js::read_json_batch(state, batch_size, projection); });
        // Units already read are not lost to a later error. If a read gives 10 units and keeps an
        // error, this call returns the 10 and the next one raises at the check above; if it gives
        // none, the error is raised here. An empty list therefore means that no error is waiting.
        if (units.empty()) TRY(raise_pending(state));
        return keyed_units_to_python(std::move(units));
    });
}

PyObject* close(PyObject* self, PyObject*) noexcept {
    return method_entry<State>(self, [](State& state) -> PyResult<Ref> {
        js::reset_json_reader(state);
        return none();
    });
}

// Derived from the state's source, with no flag of its own to keep in step.
PyObject* closed(PyObject* self, void*) noexcept {
    return getter_entry<State>(self, [](const State& state) -> PyResult<Ref> { return new_bool(!state.source); });
}

// The interpreter walks this table up to the all-null entry, which must stay last.
PyMethodDef json_reader_methods[] = {
    {"read_batch", as_cfunction(read_batch), METH_FASTCALL | METH_KEYWORDS,
     "read_batch($self, runtime_placeholders=False, inline_placeholders=False, syntaxes=None, batch_size=256)\n--\n\n"},
    {"close", close, METH_NOARGS, "close($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// The null setter makes closed read-only: assigning to it raises AttributeError.
PyGetSetDef json_reader_getters[] = {
    {"closed", closed, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const ClassSpec json_reader_spec = {
    "JsonReader",
    "zarno._tarvex.JsonReader",
    "JsonReader(path, source_root=None, targets=..., selected_target=None)\n--\n\n",
    sizeof(Self),
    construct,
    dealloc_instance<State>,
    json_reader_methods,
    json_reader_getters,
};

TypeCell json_reader_cell;

Ref str_list(const std::vector<std::string>& texts) {
    Ref list = Ref::checked(PyList_New(static_cast<Py_ssize_t>(texts.size())));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // PyList_SET_ITEM takes over the reference, hence release(). The slots are null until
        // filled, so the list must not reach other code before the loop ends.
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), new_str(texts[i]).release());
    }
    return list;
}

// Scans the whole file with locale discovery on.
std::expected<std::vector<std::string>, js::JsonError> discover_roots(const std::string& path) {
    auto scanner = js::open_json_scanner(path);
    if (!scanner) return std::unexpected(std::move(scanner.error()));
    (*scanner)->discover_roots = true;
    js::JsonEntry entry;
    for (;;) {
        // Two results in one: the outer one fails on an error, the inner bool is false at the end
        // of the file. The entries themselves are discarded, as the scanner gathers the roots on
        // the way. An error late in the file discards the roots found so far.
        auto next = js::next_json_entry(**scanner, entry);
        if (!next) return std::unexpected(std::move(next.error()));
        if (!*next) break;
    }
    return std::move((*scanner)->roots);
}

PyObject* json_object_roots(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        TRY_ASSIGN(BoundArguments bound, parse_call_arguments(kObjectRoots, args, nargs, kwnames));
        TRY_ASSIGN(std::string path, convert_argument(bound, 0, extract_string));
        auto roots = run_unlocked([&] { return discover_roots(path); });
        if (!roots) return std::unexpected(json_error_to_python(roots.error()));
        return str_list(*roots);
    });
}

PyObject* structural_json_path(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        TRY_ASSIGN(BoundArguments bound, parse_call_arguments(kStructuralPath, args, nargs, kwnames));
        TRY_ASSIGN(std::vector<std::string> path, convert_argument(bound, 0, extract_str_sequence));
        return new_str(js::structural_key(path));
    });
}

}  // namespace

PyMethodDef structural_json_path_def = {"structural_json_path", as_cfunction(structural_json_path),
                                        METH_FASTCALL | METH_KEYWORDS, "structural_json_path(path)\n--\n\n"};
PyMethodDef json_object_roots_def = {"json_object_roots", as_cfunction(json_object_roots),
                                     METH_FASTCALL | METH_KEYWORDS, "json_object_roots(path)\n--\n\n"};

PyResult<PyObject*> json_reader_type() { return json_reader_cell.get(json_reader_spec); }

}  // namespace tarvex
