// convert_interchange: the format and mode texts are checked with the lock
// held, in the order that decides which refusal the caller sees; all file
// work then runs without it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "convert/interchange_conversion.hpp"
#include "lib/call_frame.hpp"
#include "lib/interchange_errors.hpp"
#include "lib/module_entries.hpp"
#include "lib/module_setup.hpp"

namespace tarvex {
namespace {

namespace cv = zarno::convert;

// The first four arguments are required; the other four have defaults, applied in convert.
constexpr CallSignature kConvert = make_signature(
    nullptr, "convert_interchange",
    {"source_path", "target_path", "input_format", "output_format", "source_language", "target_language", "mode",
     "copy_if_same"},
    4);

// Converts the arguments from left to right, so the first bad one decides the error, then plans
// the conversion and runs it. The result is None or an unsigned number.
PyResult<Ref> convert(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    TRY_ASSIGN(BoundArguments bound, parse_call_arguments(kConvert, args, nargs, kwnames));
    // The string views borrow their text, so bound has to live until the unlocked work is over.
    TRY_ASSIGN(std::string_view source_path, convert_argument(bound, 0, extract_str));
    TRY_ASSIGN(std::string_view target_path, convert_argument(bound, 1, extract_str));
    TRY_ASSIGN(std::string_view input_format, convert_argument(bound, 2, extract_str));
    TRY_ASSIGN(std::string_view output_format, convert_argument(bound, 3, extract_str));
    TRY_ASSIGN(std::optional<std::string> source_language, convert_optional_argument(bound, 4, extract_string));
    TRY_ASSIGN(std::optional<std::string> target_language, convert_optional_argument(bound, 5, extract_string));
    TRY_ASSIGN(std::string_view mode,
               convert_argument_or(bound, 6, extract_str, std::string_view("full")));
    TRY_ASSIGN(bool copy_if_same, convert_argument_or(bound, 7, extract_bool, false));

    auto plan = cv::plan_conversion(input_format, output_format, mode);
    if (!plan) return std::unexpected(interchange_error_to_python(plan.error()));
    // Returns before a request is built, so the paths and copy_if_same play no part in this case.
    if (plan->leg == cv::ConversionLeg::Nothing) return none();
    cv::ConversionRequest request{source_path, target_path, std::move(source_language), std::move(target_language),
                                  copy_if_same};
    // The lambda must not touch Python objects, as the lock is released while it runs; errors are
    // turned into exceptions only afterwards.
    auto converted = run_unlocked([&] { return cv::convert_interchange_file(*plan, std::move(request)); });
    if (!converted) return std::unexpected(interchange_error_to_python(converted.error()));
    // The result has two layers: an error raises, an empty optional gives None, and a value gives
    // an int, so 0 stays distinct from None.
    if (!*converted) return none();
    return new_uint(**converted);
}

// Python calls this through a C function pointer, so no C++ exception may leave it.
PyObject* convert_interchange(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return entry_guard([&] { return convert(args, nargs, kwnames); });
}

}  // namespace

// CPython reads the signature before the "--" line for introspection. It is plain text, so its
// defaults must be kept equal to those in convert by hand.
PyMethodDef convert_interchange_def = {
    "convert_interchange", as_cfunction(&convert_interchange), METH_FASTCALL | METH_KEYWORDS,
    "convert_interchange(source_path, target_path, input_format, output_format, source_language=None, "
    "target_language=None, mode=\"full\", copy_if_same=False)\n--\n\n"};

}  // namespace tarvex
