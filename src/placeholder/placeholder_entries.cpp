/*
 * Finds, canonicalizes and reforms placeholders in plain text for Python callers, and registers
 * these functions together with the ones that work on data. Each entry converts its arguments to
 * native values under the interpreter lock, runs the engine with the lock released, and builds the
 * Python result once it is held again. Detection has two routes that meet in spans_to_python: a
 * constant set of options when none is given, converted options otherwise. Engine errors of all
 * three functions become ValueError through one helper.
 */
#include <cstring>
#include <string>

#include "lib/module_entries.hpp"
#include "lib/module_setup.hpp"
#include "placeholder/canonical_form.hpp"
#include "placeholder/detection_tuples.hpp"
#include "placeholder/detect_placeholders.hpp"
#include "placeholder/find_placeholders.hpp"
#include "placeholder/placeholder_arguments.hpp"
#include "placeholder/placeholder_reform.hpp"

namespace tarvex {

// Defined with the data placeholder functions.
extern PyMethodDef project_placeholders_def;
extern PyMethodDef project_data_placeholders_def;
extern PyMethodDef resolve_data_placeholders_def;
extern PyMethodDef literalize_data_placeholders_def;

namespace {
// Text is 0 and the options start at 1, the index that detection passes to any_option_given and
// convert_options.
constexpr CallSignature kDetect = make_signature(nullptr, "detect_placeholders", {"text", PLACEHOLDER_OPTION_NAMES}, 1);
constexpr CallSignature kCanonicalize =
    make_signature(nullptr, "canonicalize_placeholders", {"text", PLACEHOLDER_OPTION_NAMES}, 1);
// Three required texts come first, so the options start at 3 here.
constexpr CallSignature kReform = make_signature(
    nullptr, "reform_placeholders",
    {"candidate_source", "candidate_target", "query_source", PLACEHOLDER_OPTION_NAMES}, 3);

namespace ph = zarno::placeholder;

LazyException detect_error_to_python(const ph::DetectError& error) {
    return LazyException::message(PyExc_ValueError, ph::format_detect_error(error));
}

using SpanResult = std::expected<std::vector<ph::PlaceholderSpan>, ph::DetectError>;

// `text` must be the same bytes that the spans were found in and must outlive this call, since the
// builder keeps a view of it. No spans give a new empty list without setting up a builder.
PyResult<Ref> spans_to_python(std::string_view text, const SpanResult& spans) {
    if (!spans) return std::unexpected(detect_error_to_python(spans.error()));
    if (spans->empty()) return Ref::checked(PyList_New(0));
    // The builder is a temporary that lasts until to_list has returned, which suits its single
    // use; the list then owns the tuples.
    return DetectionTuples(text, spans->size()).to_list(*spans);
}

// The call's native copy of its text, made before the lock is released: on
// the stack when short, so that the common call allocates nothing for it.
class TextCopy {
public:
    // The limit counts UTF-8 bytes, not characters: 256 bytes still fit the array, 257 go to the
    // string, and so do 100 characters of three bytes each.
    explicit TextCopy(std::string_view text) {
        if (text.size() <= sizeof short_) {
            std::memcpy(short_, text.data(), text.size());
            view_ = std::string_view(short_, text.size());
        } else {
            long_.assign(text);
            view_ = long_;
        }
    }
    // view_ points into the object itself, so a copied TextCopy would go on viewing the buffer of
    // the one it came from.
    TextCopy(const TextCopy&) = delete;
    TextCopy& operator=(const TextCopy&) = delete;

    std::string_view view() const { return view_; }

private:
    // Left uninitialized on purpose of cost: only the bytes that view_ covers are written, and
    // nothing reads past them.
    char short_[256];
    std::string long_;
    std::string_view view_;
};

// Under the options that a call without option arguments runs with: a
// constant, so nothing is converted or built for them.
PyResult<Ref> detect_automatic(std::string_view utf8) {
    // Lives to the end of the function, so the search and the building of the tuples read the same
    // bytes.
    const TextCopy copy(utf8);
    const std::string_view text = copy.view();
    // The return type is spelled out because the two returns differ in type; the error of the
    // search is wrapped in DetectError so that both routes end in the same SpanResult.
    SpanResult spans = run_unlocked([&]() -> SpanResult {
        auto found = ph::find_placeholder_spans(text, ph::automatic_placeholder_options);
        if (!found) return std::unexpected(ph::DetectError(std::move(found.error())));
        return std::move(*found);
    });
    return spans_to_python(text, spans);
}

// Looks from `first` through the last parameter of the signature; for detection that is 1 to 7.
bool any_option_given(const BoundArguments& bound, std::size_t first) {
    for (std::size_t i = first; i < bound.signature().parameter_count; ++i)
        if (bound.has(i)) return true;
    return false;
}

PyObject* detect_placeholders(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        // The text alone is the call a translation tool makes most, one
        // short string at a time: nothing to bind.
        if (kwnames == nullptr && PyVectorcall_NARGS(nargs) == 1) {
            // Nothing is bound on this route, so the parameter name "text" is added to a
            // conversion error by hand.
            auto text = extract_str(args[0]);
            if (!text) return std::unexpected(annotate_argument_error(std::move(text).error(), kDetect.parameters[0]));
            return detect_automatic(*text);
        }
        TRY_ASSIGN(BoundArguments bound, parse_call_arguments(kDetect, args, nargs, kwnames));
        TRY_ASSIGN(std::string_view utf8, convert_argument(bound, 0, extract_str));
        // Reached, for instance, by detect_placeholders(text="..."): the keyword rules out the
        // shortcut above, but with no options the call still takes the constant ones.
        if (!any_option_given(bound, 1)) return detect_automatic(utf8);
        TRY_ASSIGN(ph::PlaceholderArguments options, convert_options(bound, 1));
        // Copied after the options have converted, so a call with a bad option makes no copy.
        const TextCopy copy(utf8);
        const std::string_view text = copy.view();
        SpanResult spans = run_unlocked([&] { return ph::detect_placeholder_spans(text, options); });
        return spans_to_python(text, spans);
    });
}

// Takes pointers because the elements of an initializer_list are const and a Ref could not be
// emptied through them. The tuple is allocated before any item is released, so if that fails the
// caller's Refs still own their objects. Every item must hold an object, as PyTuple_SET_ITEM
// checks nothing.
Ref new_tuple(std::initializer_list<Ref*> items) {
    Ref tuple = Ref::checked(PyTuple_New(static_cast<Py_ssize_t>(items.size())));
    Py_ssize_t index = 0;
    for (Ref* item : items) PyTuple_SET_ITEM(tuple.get(), index++, item->release());
    return tuple;
}

// Gives (canonical_text, signature).
PyObject* canonicalize_placeholders(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                    PyObject* kwnames) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        TRY_ASSIGN(BoundArguments bound, parse_call_arguments(kCanonicalize, args, nargs, kwnames));
        TRY_ASSIGN(std::string text, convert_argument(bound, 0, extract_string));
        TRY_ASSIGN(ph::PlaceholderArguments options, convert_options(bound, 1));
        auto form = run_unlocked([&] { return ph::canonicalize_placeholders(text, options); });
        if (!form) return std::unexpected(detect_error_to_python(form.error()));
        Ref canonical_text = new_str(form->canonical_text);
        Ref signature = new_str(form->signature);
        return new_tuple({&canonical_text, &signature});
    });
}

// Gives (text, rewritten, signature), where rewritten is a bool. The three texts are converted in
// parameter order, so the first bad one is the one reported.
PyObject* reform_placeholders(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        TRY_ASSIGN(BoundArguments bound, parse_call_arguments(kReform, args, nargs, kwnames));
        TRY_ASSIGN(std::string candidate_source, convert_argument(bound, 0, extract_string));
        TRY_ASSIGN(std::string candidate_target, convert_argument(bound, 1, extract_string));
        TRY_ASSIGN(std::string query_source, convert_argument(bound, 2, extract_string));
        TRY_ASSIGN(ph::PlaceholderArguments options, convert_options(bound, 3));
        // All captures are references to locals, native copies that stay in place until
        // run_unlocked returns.
        auto reformed = run_unlocked(
            [&] { return ph::reform_placeholders(candidate_source, candidate_target, query_source, options); });
        if (!reformed) return std::unexpected(detect_error_to_python(reformed.error()));
        Ref text = new_str(reformed->text);
        Ref rewritten = new_bool(reformed->rewritten);
        Ref signature = new_str(reformed->signature);
        return new_tuple({&text, &rewritten, &signature});
    });
}

// CPython keeps a pointer to the definition in the function object, so these need static storage.
PyMethodDef detect_placeholders_def = {"detect_placeholders", as_cfunction(detect_placeholders),
                                       METH_FASTCALL | METH_KEYWORDS,
                                       "detect_placeholders(text, " PLACEHOLDER_OPTION_TEXT "\n--\n\n"};
PyMethodDef canonicalize_placeholders_def = {"canonicalize_placeholders", as_cfunction(canonicalize_placeholders),
                                             METH_FASTCALL | METH_KEYWORDS,
                                             "canonicalize_placeholders(text, " PLACEHOLDER_OPTION_TEXT "\n--\n\n"};
PyMethodDef reform_placeholders_def = {
    "reform_placeholders", as_cfunction(reform_placeholders), METH_FASTCALL | METH_KEYWORDS,
    "reform_placeholders(candidate_source, candidate_target, query_source, " PLACEHOLDER_OPTION_TEXT "\n--\n\n"};
}  // namespace

// Stops at the first function that cannot be added and returns its error. A new placeholder
// function is exposed only once its definition is in this list.
PyResult<void> register_placeholder_functions(PyObject* module) {
    for (PyMethodDef* definition :
         {&detect_placeholders_def, &project_placeholders_def, &project_data_placeholders_def,
          &resolve_data_placeholders_def, &literalize_data_placeholders_def, &canonicalize_placeholders_def,
          &reform_placeholders_def})
        TRY(add_function(module, definition));
    return {};
}

}  // namespace tarvex
