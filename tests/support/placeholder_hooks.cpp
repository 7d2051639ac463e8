// The detection tuples as the plain path builds them: owning records from
// find_placeholders, every item a fresh object. detect_placeholders builds
// its tuples straight from spans and shares objects; the tests hold the two
// equal.

#include "lib/module_setup.hpp"
#include "placeholder/find_placeholders.hpp"
#include "placeholder/placeholder_arguments.hpp"
#include "testing_module.hpp"

namespace tarvex::testing {
namespace {

namespace ph = zarno::placeholder;

// Only text is required; the options follow it from index 1, the index convert_options is given
// below.
constexpr CallSignature kReference =
    make_signature(nullptr, "detect_placeholders_reference", {"text", PLACEHOLDER_OPTION_NAMES}, 1);

// Tests whether an offset is present, not its value: an offset of 0 becomes the integer 0, and
// only an absent one becomes None.
Ref offset_or_none(const std::optional<std::uint64_t>& offset) { return offset ? new_uint(*offset) : none(); }

// detect_placeholders_reference(text, <the options of detect_placeholders>)
PyObject* detect_placeholders_reference(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                        PyObject* kwnames) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        TRY_ASSIGN(BoundArguments bound, parse_call_arguments(kReference, args, nargs, kwnames));
        TRY_ASSIGN(std::string text, convert_argument(bound, 0, extract_string));
        TRY_ASSIGN(ph::PlaceholderArguments arguments, convert_options(bound, 1));
        auto options = ph::extract_placeholder_options(arguments);
        if (!options) return fail(PyExc_ValueError, ph::format_options_error(options.error()));
        auto found = ph::find_placeholders(text, *options);
        if (!found) return fail(PyExc_ValueError, ph::format_placeholder_error(found.error()));
        Ref list = Ref::checked(PyList_New(0));
        for (const ph::PlaceholderOccurrence& o : *found) {
            // The unnamed Refs live until the whole expression ends, so each pointer from get() is
            // still valid while PyTuple_Pack takes its own reference. The 9 must equal the number
            // of items after it, since a variadic call cannot check the count.
            Ref tuple = Ref::checked(PyTuple_Pack(
                9, new_str(ph::syntax_name(o.syntax)).get(), new_str(ph::role_name(o.role)).get(),
                new_str(ph::value_type_name(o.value_type)).get(), new_str(o.key).get(), new_uint(o.start).get(),
                new_uint(o.end).get(), offset_or_none(o.key_start).get(), offset_or_none(o.key_end).get(),
                new_str(o.text).get()));
            // PyList_Append takes its own reference, so the tuple outlives the local Ref released
            // at the end of each pass.
            if (PyList_Append(list.get(), tuple.get()) < 0) return fail_fetched();
        }
        // Text without placeholders gives an empty list, not None.
        return list;
    });
}

// The all-null entry ends the table; PyModule_AddFunctions reads up to it.
PyMethodDef functions[] = {
    {"detect_placeholders_reference", as_cfunction(detect_placeholders_reference), METH_FASTCALL | METH_KEYWORDS,
     nullptr},
    {nullptr, nullptr, 0, nullptr},
};

const HookTable table(functions);

}  // namespace
}  // namespace tarvex::testing
