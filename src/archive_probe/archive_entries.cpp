#include <string_view>

#include "detect/archive_probe.hpp"
#include "lib/module_entries.hpp"
#include "lib/module_setup.hpp"

namespace tarvex {
namespace {
constexpr CallSignature kDetectArchivePath = make_signature(nullptr, "detect_archive_path", {"path"}, 1);
constexpr CallSignature kDetectArchiveBytes = make_signature(nullptr, "detect_archive_bytes", {"data"}, 1);

namespace detect = zarno::detect;

// A label, None, or ValueError for a refused package; the two outcomes
// without text are alike to callers.
PyResult<Ref> outcome_to_python(const detect::ArchiveProbeOutcome& outcome) {
    if (outcome.text.empty()) return none();
    if (outcome.kind == detect::ArchiveProbeKind::Accepted) return new_str(outcome.text);
    return fail(PyExc_ValueError, std::string(outcome.text));
}

PyObject* detect_archive_path(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        TRY_ASSIGN(BoundArguments bound, parse_call_arguments(kDetectArchivePath, args, nargs, kwnames));
        TRY_ASSIGN(std::string_view path, convert_argument(bound, 0, extract_str));
        const auto outcome = run_unlocked([&] { return detect::probe_archive_path(path); });
        return outcome_to_python(outcome);
    });
}

PyObject* detect_archive_bytes(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        TRY_ASSIGN(BoundArguments bound, parse_call_arguments(kDetectArchiveBytes, args, nargs, kwnames));
        // The bytes object is immutable and held by the bound arguments for
        // the whole call, so it is read in place without the lock.
        TRY_ASSIGN(std::string_view data, convert_argument(bound, 0, extract_bytes));
        const auto outcome = run_unlocked([&] { return detect::probe_archive_bytes(data); });
        return outcome_to_python(outcome);
    });
}
}  // namespace

PyMethodDef detect_archive_path_def = {"detect_archive_path", as_cfunction(&detect_archive_path),
                                       METH_FASTCALL | METH_KEYWORDS, "detect_archive_path(path)\n--\n\n"};
PyMethodDef detect_archive_bytes_def = {"detect_archive_bytes", as_cfunction(&detect_archive_bytes),
                                        METH_FASTCALL | METH_KEYWORDS, "detect_archive_bytes(data)\n--\n\n"};
}  // namespace tarvex
