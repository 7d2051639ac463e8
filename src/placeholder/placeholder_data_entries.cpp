// The placeholder functions that project, restore and literalize: one text
// (project_placeholders) or one host Data object (the three data functions).
// Arguments are converted first, the engine runs without the interpreter
// lock, and the host package is imported only once the engine has succeeded.

#include <string>
#include <utility>
#include <variant>

#include "lib/bridge/host_classes.hpp"
#include "lib/bridge/host_to_unit.hpp"
#include "lib/bridge/unit_to_host.hpp"
#include "lib/module_entries.hpp"
#include "lib/module_setup.hpp"
#include "placeholder/placeholder_arguments.hpp"
#include "placeholder/placeholder_errors.hpp"
#include "placeholder/placeholder_options.hpp"
#include "placeholder/placeholder_projection.hpp"
#include "placeholder/placeholder_restoration.hpp"
#include "placeholder/unit_projection.hpp"

namespace tarvex {

// Stays outside the unnamed namespace because placeholder_errors.hpp declares it for other
// callers; moved inside, it would get internal linkage and no longer be the declared function.
LazyException placeholder_error_to_python(const zarno::placeholder::PlaceholderError& error) {
    return LazyException::message(PyExc_ValueError, zarno::placeholder::format_placeholder_error(error));
}

namespace {

namespace ph = zarno::placeholder;

// The order of the names fixes the indexes that the entry converts by: text is 0 and the seven
// options are 1 to 7. The last number counts the leading parameters that must be given.
constexpr CallSignature kProject = make_signature(nullptr, "project_placeholders", {"text", PLACEHOLDER_OPTION_NAMES}, 1);
// data is 0, the three switches are 1 to 3 and the options 4 to 10, so a new switch moves the
// index handed to convert_options.
constexpr CallSignature kProjectData = make_signature(
    nullptr, "project_data_placeholders",
    {"data", "runtime_placeholders", "inline_placeholders", "project_targets", PLACEHOLDER_OPTION_NAMES}, 1);
constexpr CallSignature kResolveData = make_signature(nullptr, "resolve_data_placeholders", {"data"}, 1);
constexpr CallSignature kLiteralizeData = make_signature(nullptr, "literalize_data_placeholders", {"data"}, 1);

// The second stage after convert_options: that one checks the Python types, this one the values,
// and a value that the engine refuses becomes a ValueError with its message.
PyResult<ph::PlaceholderOptions> build_options(const ph::PlaceholderArguments& arguments) {
    auto options = ph::extract_placeholder_options(arguments);
    if (!options) return fail(PyExc_ValueError, ph::format_options_error(options.error()));
    return std::move(*options);
}

// A unit operation's result as a new host Data.
PyResult<Ref> unit_result_to_python(std::expected<zarno::UnitData, ph::PlaceholderError> result) {
    if (!result) return std::unexpected(placeholder_error_to_python(result.error()));
    TRY_ASSIGN(HostClasses table, import_host_classes());
    return unit_data_to_python(table, std::move(*result));
}

// Gives the tuple (text, tags, parts, token_namespace). The options are converted and checked in
// full before the engine starts.
PyObject* project_placeholders(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        TRY_ASSIGN(BoundArguments bound, parse_call_arguments(kProject, args, nargs, kwnames));
        // An owned string, not a view of the Python object, so the engine reads native memory
        // while the lock is released.
        TRY_ASSIGN(std::string text, convert_argument(bound, 0, extract_string));
        TRY_ASSIGN(ph::PlaceholderArguments arguments, convert_options(bound, 1));
        TRY_ASSIGN(ph::PlaceholderOptions options, build_options(arguments));
        auto result = run_unlocked([&] { return ph::project_text(text, options); });
        if (!result) return std::unexpected(placeholder_error_to_python(result.error()));
        TRY_ASSIGN(HostClasses table, import_host_classes());
        // The four items are made before the tuple, so a conversion that fails returns early with
        // no half-filled tuple, and the Refs made so far let go of their objects.
        Ref projected_text = new_str(result->text);
        // Only the tags are moved out here, and the parts on the next line; the token namespace is
        // read from the same result afterwards and is untouched by either move.
        TRY_ASSIGN(Ref tags, tag_map_to_python(table, std::move(result->tags)));
        TRY_ASSIGN(Ref parts, segment_parts_to_python(table, std::move(result->parts)));
        Ref token_namespace = new_str(result->token_namespace);
        Ref tuple = Ref::checked(PyTuple_New(4));
        // PyTuple_SET_ITEM takes over the reference, so each Ref must release its object; with
        // get() instead, the object would be given up twice.
        PyTuple_SET_ITEM(tuple.get(), 0, projected_text.release());
        PyTuple_SET_ITEM(tuple.get(), 1, tags.release());
        PyTuple_SET_ITEM(tuple.get(), 2, parts.release());
        PyTuple_SET_ITEM(tuple.get(), 3, token_namespace.release());
        return tuple;
    });
}

// The order of the steps decides which error a call with several faults reports: switches first,
// then option types, then the data, then option values. A max_nesting of the wrong type is thus
// raised before the data is read, an unknown syntax name only after.
PyObject* project_data_placeholders(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        TRY_ASSIGN(BoundArguments bound, parse_call_arguments(kProjectData, args, nargs, kwnames));
        ph::ProjectionOptions projection;
        // Each switch is true when left out. The signature text in project_data_placeholders_def
        // states the same defaults, so the two must change together.
        TRY_ASSIGN(projection.runtime_placeholders, convert_argument_or(bound, 1, extract_bool, true));
        TRY_ASSIGN(projection.inline_placeholders, convert_argument_or(bound, 2, extract_bool, true));
        TRY_ASSIGN(projection.project_targets, convert_argument_or(bound, 3, extract_bool, true));
        TRY_ASSIGN(ph::PlaceholderArguments arguments, convert_options(bound, 4));
        // Raised as the bridge reports it, without a note.
        TRY_ASSIGN(zarno::UnitData unit, extract_unit_data(bound[0]));
        TRY_ASSIGN(projection.placeholder, build_options(arguments));
        // The unit is moved into the engine and must not be used after this call. The projection
        // is only captured by reference, which holds because run_unlocked returns before the
        // locals end.
        auto result = run_unlocked(
            [&] { return ph::project_unit_placeholders(std::move(unit), projection); });
        return unit_result_to_python(std::move(result));
    });
}

// The shared body of the functions that take a Data and nothing else. The operation is a template
// argument, so any engine function from a UnitData to a UnitData or PlaceholderError fits without
// a body of its own; the signature comes in separately to bind the arguments.
template <std::expected<zarno::UnitData, ph::PlaceholderError> (*Operation)(zarno::UnitData)>
PyObject* unit_function(const CallSignature& signature, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        TRY_ASSIGN(BoundArguments bound, parse_call_arguments(signature, args, nargs, kwnames));
        // Reading the host object needs the lock, so it is turned into a native unit first, and
        // the operation then works on that alone.
        TRY_ASSIGN(zarno::UnitData unit, extract_unit_data(bound[0]));
        auto result = run_unlocked([&] { return Operation(std::move(unit)); });
        return unit_result_to_python(std::move(result));
    });
}

// A wrapper with the parameter list of a fastcall method, which the template lacks: the unused
// module argument is dropped here and the signature added.
PyObject* resolve_data_placeholders(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return unit_function<ph::resolve_unit_placeholders>(kResolveData, args, nargs, kwnames);
}

PyObject* literalize_data_placeholders(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                       PyObject* kwnames) noexcept {
    return unit_function<ph::literalize_unit_placeholders>(kLiteralizeData, args, nargs, kwnames);
}

}  // namespace

// Not in the unnamed namespace, because placeholder_entries.cpp declares these four definitions
// extern and registers them. The text up to the "--" line is what CPython shows as the signature;
// PLACEHOLDER_OPTION_TEXT brings the closing parenthesis itself.
PyMethodDef project_placeholders_def = {"project_placeholders", as_cfunction(project_placeholders),
                                        METH_FASTCALL | METH_KEYWORDS,
                                        "project_placeholders(text, " PLACEHOLDER_OPTION_TEXT "\n--\n\n"};
PyMethodDef project_data_placeholders_def = {
    "project_data_placeholders", as_cfunction(project_data_placeholders), METH_FASTCALL | METH_KEYWORDS,
    "project_data_placeholders(data, runtime_placeholders=True, inline_placeholders=True, project_targets=True, "
    PLACEHOLDER_OPTION_TEXT "\n--\n\n"};
PyMethodDef resolve_data_placeholders_def = {"resolve_data_placeholders", as_cfunction(resolve_data_placeholders),
                                             METH_FASTCALL | METH_KEYWORDS,
                                             "resolve_data_placeholders(data)\n--\n\n"};
PyMethodDef literalize_data_placeholders_def = {"literalize_data_placeholders",
                                                as_cfunction(literalize_data_placeholders),
                                                METH_FASTCALL | METH_KEYWORDS,
                                                "literalize_data_placeholders(data)\n--\n\n"};

}  // namespace tarvex
