#include "lib/module_entries.hpp"
#include "lib/not_built_macros.hpp"

namespace tarvex {
namespace {
#define PLACEHOLDER_OPTION_NAMES                                                                         \
    "syntaxes", "gettext_flags", "auto_detect", "max_input_bytes", "max_occurrences", "max_placeholder_bytes", \
        "max_nesting"
#define PLACEHOLDER_OPTION_TEXT                                                                          \
    "syntaxes=None, gettext_flags=None, auto_detect=True, max_input_bytes=None, max_occurrences=None, "   \
    "max_placeholder_bytes=None, max_nesting=None)"
#define PLACEHOLDER_OPTION_CONVS \
    Conv::OptStrSeq, Conv::OptStrSeq, Conv::Bool, Conv::OptIndex, Conv::OptIndex, Conv::OptIndex, Conv::OptIndex

constexpr CallSignature kDetect = make_signature(nullptr, "detect_placeholders", {"text", PLACEHOLDER_OPTION_NAMES}, 1);
constexpr CallSignature kProject =
    make_signature(nullptr, "project_placeholders", {"text", PLACEHOLDER_OPTION_NAMES}, 1);
constexpr CallSignature kCanonicalize =
    make_signature(nullptr, "canonicalize_placeholders", {"text", PLACEHOLDER_OPTION_NAMES}, 1);
constexpr CallSignature kReform = make_signature(
    nullptr, "reform_placeholders",
    {"candidate_source", "candidate_target", "query_source", PLACEHOLDER_OPTION_NAMES}, 3);
constexpr CallSignature kProjectData = make_signature(
    nullptr, "project_data_placeholders",
    {"data", "runtime_placeholders", "inline_placeholders", "project_targets", PLACEHOLDER_OPTION_NAMES}, 1);
constexpr CallSignature kResolveData = make_signature(nullptr, "resolve_data_placeholders", {"data"}, 1);
constexpr CallSignature kLiteralizeData = make_signature(nullptr, "literalize_data_placeholders", {"data"}, 1);

NOT_BUILT_FUNCTION_DEF(detect_placeholders, kDetect, "detect_placeholders(text, " PLACEHOLDER_OPTION_TEXT, Conv::Str,
                       PLACEHOLDER_OPTION_CONVS);
NOT_BUILT_FUNCTION_DEF(project_placeholders, kProject, "project_placeholders(text, " PLACEHOLDER_OPTION_TEXT,
                       Conv::Str, PLACEHOLDER_OPTION_CONVS);
NOT_BUILT_FUNCTION_DEF(project_data_placeholders, kProjectData,
                       "project_data_placeholders(data, runtime_placeholders=True, inline_placeholders=True, "
                       "project_targets=True, " PLACEHOLDER_OPTION_TEXT,
                       Conv::Any, Conv::Bool, Conv::Bool, Conv::Bool, PLACEHOLDER_OPTION_CONVS);
NOT_BUILT_FUNCTION_DEF(resolve_data_placeholders, kResolveData, "resolve_data_placeholders(data)", Conv::Any);
NOT_BUILT_FUNCTION_DEF(literalize_data_placeholders, kLiteralizeData, "literalize_data_placeholders(data)",
                       Conv::Any);
NOT_BUILT_FUNCTION_DEF(canonicalize_placeholders, kCanonicalize,
                       "canonicalize_placeholders(text, " PLACEHOLDER_OPTION_TEXT, Conv::Str, PLACEHOLDER_OPTION_CONVS);
NOT_BUILT_FUNCTION_DEF(reform_placeholders, kReform,
                       "reform_placeholders(candidate_source, candidate_target, query_source, " PLACEHOLDER_OPTION_TEXT,
                       Conv::Str, Conv::Str, Conv::Str, PLACEHOLDER_OPTION_CONVS);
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
