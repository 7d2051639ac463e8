#include "lib/module_entries.hpp"
#include "lib/not_built_macros.hpp"

namespace tarvex {
namespace {
constexpr CallSignature kStructuralPath = make_signature(nullptr, "structural_json_path", {"path"}, 1);
constexpr CallSignature kObjectRoots = make_signature(nullptr, "json_object_roots", {"path"}, 1);
constexpr CallSignature kJsonReaderNew =
    make_signature("JsonReader", "__new__", {"path", "source_root", "targets", "selected_target"}, 1);
constexpr CallSignature kReadBatch = make_signature(
    "JsonReader", "read_batch", {"runtime_placeholders", "inline_placeholders", "syntaxes", "batch_size"}, 0);

PyMethodDef json_reader_methods[] = {
    NOT_BUILT_METHOD("read_batch", kReadBatch,
                     "read_batch($self, runtime_placeholders=False, inline_placeholders=False, syntaxes=None, "
                     "batch_size=256)",
                     Conv::Bool, Conv::Bool, Conv::OptStrSeq, Conv::Index),
    NOT_BUILT_NOARGS("close", "close($self)"),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef json_reader_getters[] = {
    NOT_BUILT_GETTER("closed"),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const ClassSpec json_reader_spec = {
    "JsonReader",
    "zarno._tarvex.JsonReader",
    "JsonReader(path, source_root=None, targets=..., selected_target=None)\n--\n\n",
    sizeof(Instance<char>),
    not_built_constructor<kJsonReaderNew, Conv::Str, Conv::OptStr, Conv::Any, Conv::OptStr>,
    not_built_dealloc,
    json_reader_methods,
    json_reader_getters,
};

TypeCell json_reader_cell;
}  // namespace

NOT_BUILT_FUNCTION_DEF(structural_json_path, kStructuralPath, "structural_json_path(path)", Conv::StrSeq);
NOT_BUILT_FUNCTION_DEF(json_object_roots, kObjectRoots, "json_object_roots(path)", Conv::Str);

PyResult<PyObject*> json_reader_type() { return json_reader_cell.get(json_reader_spec); }

}  // namespace tarvex
