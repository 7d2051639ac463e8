#include <array>
#include <unordered_map>

#include "lib/module_entries.hpp"
#include "lib/module_setup.hpp"
#include "placeholder/canonical_form.hpp"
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
constexpr CallSignature kDetect = make_signature(nullptr, "detect_placeholders", {"text", PLACEHOLDER_OPTION_NAMES}, 1);
constexpr CallSignature kCanonicalize =
    make_signature(nullptr, "canonicalize_placeholders", {"text", PLACEHOLDER_OPTION_NAMES}, 1);
constexpr CallSignature kReform = make_signature(
    nullptr, "reform_placeholders",
    {"candidate_source", "candidate_target", "query_source", PLACEHOLDER_OPTION_NAMES}, 3);

namespace ph = zarno::placeholder;

LazyException detect_error_to_python(const ph::DetectError& error) {
    return LazyException::message(PyExc_ValueError, ph::format_detect_error(error));
}

// Names, keys and placeholder texts repeat across occurrences ("%s",
// "{name}"): one str per distinct short text and call keeps the result
// small, which is most of the cost on placeholder-dense texts.
class StrCache {
public:
    Ref get(std::string_view text) {
        if (text.size() > kMaxCachedBytes) return new_str(text);
        auto found = entries_.find(text);
        if (found != entries_.end()) return found->second;
        Ref object = new_str(text);
        if (entries_.size() < kMaxEntries) entries_.emplace(text, object);
        return object;
    }

private:
    static constexpr std::size_t kMaxCachedBytes = 64;
    static constexpr std::size_t kMaxEntries = 4096;
    // Views into the call's own text or static tables, alive for the call.
    std::unordered_map<std::string_view, Ref> entries_;
};

Ref offset_or_none(bool present, std::uint64_t offset) { return present ? new_uint(offset) : none(); }

PyObject* detect_placeholders(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        TRY_ASSIGN(BoundArguments bound, parse_call_arguments(kDetect, args, nargs, kwnames));
        TRY_ASSIGN(std::string text, convert_argument(bound, 0, extract_string));
        TRY_ASSIGN(OptionArguments options, convert_options(bound, 1));
        auto spans = run_unlocked([&] {
            return ph::detect_placeholder_spans(text, options.syntaxes, options.gettext_flags, options.auto_detect,
                                                options.max_input_bytes, options.max_occurrences,
                                                options.max_placeholder_bytes, options.max_nesting);
        });
        if (!spans) return std::unexpected(detect_error_to_python(spans.error()));
        Ref list = Ref::checked(PyList_New(static_cast<Py_ssize_t>(spans->size())));
        StrCache strings;
        std::vector<Ref> generated_keys;  // "@n" by n
        std::string key;
        const std::string_view view(text);
        Py_ssize_t index = 0;
        for (const ph::PlaceholderSpan& span : *spans) {
            Ref key_object;
            if (span.has_key) {
                key_object = strings.get(view.substr(span.key_start, span.key_end - span.key_start));
            } else if (span.generated_key < 256) {
                if (generated_keys.size() <= span.generated_key) generated_keys.resize(span.generated_key + 1);
                Ref& slot = generated_keys[span.generated_key];
                if (!slot) {
                    key.clear();
                    ph::append_placeholder_key(key, span, text);
                    slot = new_str(key);
                }
                key_object = slot;
            } else {
                key.clear();
                ph::append_placeholder_key(key, span, text);
                key_object = new_str(key);
            }
            std::array<Ref, 9> items = {
                strings.get(ph::syntax_name(span.syntax)),
                strings.get(ph::role_name(span.role)),
                strings.get(ph::value_type_name(span.value_type)),
                std::move(key_object),
                new_uint(span.start),
                new_uint(span.end),
                offset_or_none(span.has_key, span.key_start),
                offset_or_none(span.has_key, span.key_end),
                strings.get(view.substr(span.start, span.end - span.start)),
            };
            Ref tuple = Ref::checked(PyTuple_New(9));
            for (std::size_t i = 0; i < items.size(); ++i)
                PyTuple_SET_ITEM(tuple.get(), static_cast<Py_ssize_t>(i), items[i].release());
            PyList_SET_ITEM(list.get(), index++, tuple.release());
        }
        return list;
    });
}

Ref new_tuple(std::initializer_list<Ref*> items) {
    Ref tuple = Ref::checked(PyTuple_New(static_cast<Py_ssize_t>(items.size())));
    Py_ssize_t index = 0;
    for (Ref* item : items) PyTuple_SET_ITEM(tuple.get(), index++, item->release());
    return tuple;
}

PyObject* canonicalize_placeholders(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                    PyObject* kwnames) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        TRY_ASSIGN(BoundArguments bound, parse_call_arguments(kCanonicalize, args, nargs, kwnames));
        TRY_ASSIGN(std::string text, convert_argument(bound, 0, extract_string));
        TRY_ASSIGN(OptionArguments options, convert_options(bound, 1));
        auto form = run_unlocked([&] {
            return ph::canonicalize_placeholders(text, options.syntaxes, options.gettext_flags, options.auto_detect,
                                                 options.max_input_bytes, options.max_occurrences,
                                                 options.max_placeholder_bytes, options.max_nesting);
        });
        if (!form) return std::unexpected(detect_error_to_python(form.error()));
        Ref canonical_text = new_str(form->canonical_text);
        Ref signature = new_str(form->signature);
        return new_tuple({&canonical_text, &signature});
    });
}

PyObject* reform_placeholders(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        TRY_ASSIGN(BoundArguments bound, parse_call_arguments(kReform, args, nargs, kwnames));
        TRY_ASSIGN(std::string candidate_source, convert_argument(bound, 0, extract_string));
        TRY_ASSIGN(std::string candidate_target, convert_argument(bound, 1, extract_string));
        TRY_ASSIGN(std::string query_source, convert_argument(bound, 2, extract_string));
        TRY_ASSIGN(OptionArguments options, convert_options(bound, 3));
        auto reformed = run_unlocked([&] {
            return ph::reform_placeholders(candidate_source, candidate_target, query_source, options.syntaxes,
                                           options.gettext_flags, options.auto_detect, options.max_input_bytes,
                                           options.max_occurrences, options.max_placeholder_bytes,
                                           options.max_nesting);
        });
        if (!reformed) return std::unexpected(detect_error_to_python(reformed.error()));
        Ref text = new_str(reformed->text);
        Ref rewritten = new_bool(reformed->rewritten);
        Ref signature = new_str(reformed->signature);
        return new_tuple({&text, &rewritten, &signature});
    });
}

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

PyResult<void> register_placeholder_functions(PyObject* module) {
    for (PyMethodDef* definition :
         {&detect_placeholders_def, &project_placeholders_def, &project_data_placeholders_def,
          &resolve_data_placeholders_def, &literalize_data_placeholders_def, &canonicalize_placeholders_def,
          &reform_placeholders_def})
        TRY(add_function(module, definition));
    return {};
}

}  // namespace tarvex
