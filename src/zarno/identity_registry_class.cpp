// IdentityRegistry: unique unit identifiers for the host package's own
// readers. Every method keeps the interpreter lock; the registry's disk
// table, once it spills, costs a few positioned reads per call.

#include <string>
#include <string_view>
#include <vector>

#include "lib/module_entries.hpp"
#include "lib/module_setup.hpp"
#include "registry/identity_registry.hpp"

namespace tarvex {
namespace {

using State = zarno::registry::IdentityRegistryState;

constexpr CallSignature kNew = make_signature("IdentityRegistry", "__new__", {}, 0);
constexpr CallSignature kResolve = make_signature("IdentityRegistry", "resolve", {"preferred"}, 1);
constexpr CallSignature kResolvePath = make_signature("IdentityRegistry", "resolve_path", {"path"}, 1);
constexpr CallSignature kTmx = make_signature("IdentityRegistry", "tmx", {"raw"}, 1);
// All four arguments are required, and their places in this list are the positions 0 to 3 that
// xliff converts, so reordering the names means reordering the conversions.
constexpr CallSignature kXliff = make_signature("IdentityRegistry", "xliff", {"raw", "parent", "resource", "v2"}, 4);
constexpr CallSignature kResolveTabular =
    make_signature("IdentityRegistry", "resolve_tabular", {"row", "index", "id_column", "format_label"}, 4);

// Common tail of the five resolvers: a failed lookup becomes a Python exception through the plain
// I/O conversion, and a found identifier is turned into a new str.
PyResult<Ref> identifier_result(const zarno::io::Result<std::string>& result) {
    if (!result) return std::unexpected(plain_io_error_to_python(result.error()));
    return new_str(*result);
}

// Parses against an empty signature first, so a rejected argument creates no instance; each
// instance starts from its own default-constructed state.
PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        TRY(parse_call_arguments(kNew, args, kwargs));
        return new_instance(type, State{});
    });
}

PyObject* resolve(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return method_entry_with_arguments<State, kResolve>(
        self, args, nargs, kwnames, [](const BoundArguments& bound, State& state) -> PyResult<Ref> {
            // The view does not own its text, so it may be used only during this call, while the
            // caller still holds the argument.
            TRY_ASSIGN(std::string_view preferred, convert_argument(bound, 0, extract_str));
            return identifier_result(state.resolve(preferred));
        });
}

PyObject* resolve_path(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return method_entry_with_arguments<State, kResolvePath>(
        self, args, nargs, kwnames, [](const BoundArguments& bound, State& state) -> PyResult<Ref> {
            TRY_ASSIGN(std::vector<std::string> path, convert_argument(bound, 0, extract_str_sequence));
            // The views point into the strings owned by path, which therefore has to stay alive
            // and unchanged until resolve_path returns.
            std::vector<std::string_view> parts(path.begin(), path.end());
            return identifier_result(state.resolve_path(parts));
        });
}

PyObject* tmx(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return method_entry_with_arguments<State, kTmx>(
        self, args, nargs, kwnames, [](const BoundArguments& bound, State& state) -> PyResult<Ref> {
            TRY_ASSIGN(std::string_view raw, convert_argument(bound, 0, extract_str));
            return identifier_result(state.tmx(raw));
        });
}

PyObject* xliff(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return method_entry_with_arguments<State, kXliff>(
        self, args, nargs, kwnames, [](const BoundArguments& bound, State& state) -> PyResult<Ref> {
            // Arguments are converted left to right and the first bad one returns, so the registry
            // state is touched only when all four are valid.
            TRY_ASSIGN(std::string_view raw, convert_argument(bound, 0, extract_str));
            TRY_ASSIGN(std::string_view parent, convert_argument(bound, 1, extract_str));
            TRY_ASSIGN(std::uint64_t resource, convert_argument(bound, 2, extract_index));
            TRY_ASSIGN(bool v2, convert_argument(bound, 3, extract_bool));
            return identifier_result(state.xliff(raw, parent, resource, v2));
        });
}

// A row is a list or tuple, or passes isinstance against Sequence; an
// exception from that check goes to the unraisable hook and the row counts
// as not a sequence.
PyResult<void> check_row(const BoundArguments& bound) {
    PyObject* row = bound[0];
    // Lists and tuples, subclasses included, pass without fetching the Sequence type or running an
    // isinstance check.
    if (PyList_Check(row) || PyTuple_Check(row)) return {};
    TRY_ASSIGN(PyObject * sequence, sequence_type());
    int is_sequence = PyObject_IsInstance(row, sequence);
    if (is_sequence < 0) {
        // Reporting the exception also clears it, so the type error built below is not raised on
        // top of a pending one.
        PyErr_WriteUnraisable(row);
        is_sequence = 0;
    }
    if (is_sequence == 0) return std::unexpected(annotate_argument_error(type_mismatch_error(row, "Sequence"), "row"));
    return {};
}

PyObject* resolve_tabular(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return method_entry_with_arguments<State, kResolveTabular>(
        self, args, nargs, kwnames, [](const BoundArguments& bound, State& state) -> PyResult<Ref> {
            // The row is checked first, so a bad row is reported ahead of a bad index, id_column
            // or format_label.
            TRY(check_row(bound));
            TRY_ASSIGN(std::uint64_t index, convert_argument(bound, 1, extract_index));
            TRY_ASSIGN(std::int64_t id_column, convert_argument(bound, 2, extract_int));
            TRY_ASSIGN(std::string_view format_label, convert_argument(bound, 3, extract_str));
            std::string_view cell;
            // Declared outside the block because cell views the text of this object; released any
            // earlier, the view would dangle in resolve_tabular.
            Ref item;
            // A negative id_column leaves the cell empty and the row unmeasured. It does not count
            // from the end as in Python: -1 does not pick the last cell.
            if (id_column >= 0) {
                Py_ssize_t length = PyObject_Length(bound[0]);
                if (length < 0) return fail_fetched();
                // Both values are known to be non-negative here, so the unsigned comparison is
                // exact. With a row of three cells, id_column 2 takes the last one, while 3 leaves
                // the cell empty and raises no IndexError.
                if (static_cast<std::uint64_t>(id_column) < static_cast<std::uint64_t>(length)) {
                    // The row may be a host class, so fetching the item can run Python code and
                    // fail; a null item means an exception is already set and is passed on.
                    item = Ref::steal(PySequence_GetItem(bound[0], static_cast<Py_ssize_t>(id_column)));
                    if (!item) return fail_fetched();
                    TRY_ASSIGN(cell, extract_str(item.get()));
                }
            }
            return identifier_result(state.resolve_tabular(cell, index, format_label));
        });
}

// The text before the "--" line in each docstring is the signature that Python's inspect shows, so
// it has to be kept in step with the CallSignature constants. The null entry ends the table.
PyMethodDef methods[] = {
    {"resolve", as_cfunction(resolve), METH_FASTCALL | METH_KEYWORDS, "resolve($self, preferred)\n--\n\n"},
    {"resolve_path", as_cfunction(resolve_path), METH_FASTCALL | METH_KEYWORDS, "resolve_path($self, path)\n--\n\n"},
    {"tmx", as_cfunction(tmx), METH_FASTCALL | METH_KEYWORDS, "tmx($self, raw)\n--\n\n"},
    {"xliff", as_cfunction(xliff), METH_FASTCALL | METH_KEYWORDS, "xliff($self, raw, parent, resource, v2)\n--\n\n"},
    {"resolve_tabular", as_cfunction(resolve_tabular), METH_FASTCALL | METH_KEYWORDS,
     "resolve_tabular($self, row, index, id_column, format_label)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// Holds only the end marker, since the class has no properties but its spec still takes a getter
// table.
PyGetSetDef no_getters[] = {{nullptr, nullptr, nullptr, nullptr, nullptr}};

// The size, the constructor and the deallocator must all refer to the same State: construct builds
// one inside the instance and dealloc_instance is instantiated for that type.
const ClassSpec spec = {
    "IdentityRegistry", "zarno._tarvex.IdentityRegistry", "IdentityRegistry()\n--\n\n",
    sizeof(Instance<State>), construct, dealloc_instance<State>, methods, no_getters,
};

TypeCell cell;

}  // namespace

// Every request goes through the one cell with the one spec, and a failure to provide the type is
// returned to the caller that registers the class.
PyResult<PyObject*> identity_registry_type() { return cell.get(spec); }

}  // namespace tarvex
