// detect_text_path and detect_text_bytes: the arguments are converted with
// the lock held, all reading runs without it, and the label becomes a str.
// Neither raises for what the input holds, only for bad arguments.

#include <optional>
#include <span>
#include <string_view>

#include "detect/format_label.hpp"
#include "detect/text_detection.hpp"
#include "lib/module_entries.hpp"
#include "lib/module_setup.hpp"

namespace tarvex {
namespace {

namespace detect = zarno::detect;

constexpr CallSignature kDetectTextPath = make_signature(nullptr, "detect_text_path", {"path", "json_hint"}, 1);
constexpr CallSignature kDetectTextBytes = make_signature(nullptr, "detect_text_bytes", {"data"}, 1);

Ref label_to_python(std::optional<detect::FormatLabel> label) {
    if (!label) return none();
    return new_str(detect::format_label_name(*label));
}

PyObject* detect_text_path(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        TRY_ASSIGN(BoundArguments bound, parse_call_arguments(kDetectTextPath, args, nargs, kwnames));
        TRY_ASSIGN(std::string_view path, convert_argument(bound, 0, extract_str));
        TRY_ASSIGN(bool json_hint, convert_argument_or(bound, 1, extract_bool, false));
        return label_to_python(run_unlocked([&] { return detect::detect_text_path(path, json_hint); }));
    });
}

PyObject* detect_text_bytes(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        TRY_ASSIGN(BoundArguments bound, parse_call_arguments(kDetectTextBytes, args, nargs, kwnames));
        // The bytes object is immutable and the call keeps it alive, so its
        // buffer is read in place without the lock.
        TRY_ASSIGN(std::string_view data, convert_argument(bound, 0, extract_bytes));
        return label_to_python(run_unlocked([&] { return detect::detect_text_bytes(std::span<const char>(data)); }));
    });
}

}  // namespace

PyMethodDef detect_text_path_def = {"detect_text_path", as_cfunction(&detect_text_path), METH_FASTCALL | METH_KEYWORDS,
                                    "detect_text_path(path, json_hint=False)\n--\n\n"};
PyMethodDef detect_text_bytes_def = {"detect_text_bytes", as_cfunction(&detect_text_bytes),
                                     METH_FASTCALL | METH_KEYWORDS, "detect_text_bytes(data)\n--\n\n"};

}  // namespace tarvex
