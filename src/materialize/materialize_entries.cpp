#include "lib/module_entries.hpp"
#include "lib/not_built_macros.hpp"

namespace tarvex {
namespace {
constexpr CallSignature kMaterialize = make_signature(
    nullptr, "materialize_interchange",
    {"path", "format_name", "source_language", "target_language", "domain", "mode", "runtime_placeholders",
     "inline_placeholders", "syntaxes"},
    2);
constexpr CallSignature kMaterializeBytes = make_signature(
    nullptr, "materialize_interchange_bytes",
    {"data", "format_name", "source_language", "target_language", "domain", "mode", "runtime_placeholders",
     "inline_placeholders", "syntaxes"},
    2);
}  // namespace

NOT_BUILT_FUNCTION_DEF(materialize_interchange, kMaterialize,
                       "materialize_interchange(path, format_name, source_language=None, target_language=None, "
                       "domain=None, mode=\"full\", runtime_placeholders=False, inline_placeholders=False, "
                       "syntaxes=None)",
                       Conv::Str, Conv::Str, Conv::OptStr, Conv::OptStr, Conv::OptStr, Conv::Str, Conv::Bool,
                       Conv::Bool, Conv::OptStrSeq);
NOT_BUILT_FUNCTION_DEF(materialize_interchange_bytes, kMaterializeBytes,
                       "materialize_interchange_bytes(data, format_name, source_language=None, "
                       "target_language=None, domain=None, mode=\"full\", runtime_placeholders=True, "
                       "inline_placeholders=True, syntaxes=None)",
                       Conv::BytesLike, Conv::Str, Conv::OptStr, Conv::OptStr, Conv::OptStr, Conv::Str, Conv::Bool,
                       Conv::Bool, Conv::OptStrSeq);

PyResult<void> register_materialize_functions(PyObject* module) {
    TRY(add_function(module, &materialize_interchange_def));
    return add_function(module, &materialize_interchange_bytes_def);
}

}  // namespace tarvex
