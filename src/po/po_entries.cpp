#include "lib/module_entries.hpp"
#include "lib/not_built_macros.hpp"

namespace tarvex {
namespace {
constexpr CallSignature kPoReaderNew =
    make_signature("PoReader", "__new__", {"path", "source_locale", "target_locale", "mode"}, 1);
constexpr CallSignature kReadBatch = make_signature("PoReader", "read_batch", {"batch_size"}, 0);
constexpr CallSignature kMaterializePo =
    make_signature(nullptr, "materialize_po", {"path", "source_locale", "target_locale", "mode"}, 1);
constexpr CallSignature kExportBasePo = make_signature(nullptr, "export_base_po", {"document", "target_path", "mode"}, 2);
constexpr CallSignature kExportBasePoInterchange =
    make_signature(nullptr, "export_base_po_interchange", {"document", "target_path", "output_format"}, 3);

PyMethodDef po_reader_methods[] = {
    NOT_BUILT_METHOD("read_batch", kReadBatch, "read_batch($self, batch_size=...)", Conv::Index),
    NOT_BUILT_NOARGS("close", "close($self)"),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef po_reader_getters[] = {
    NOT_BUILT_GETTER("closed"),           NOT_BUILT_GETTER("source_locale"),
    NOT_BUILT_GETTER("target_locale"),    NOT_BUILT_GETTER("source_language"),
    NOT_BUILT_GETTER("target_language"),  NOT_BUILT_GETTER("target_locales"),
    NOT_BUILT_GETTER("target_languages"), NOT_BUILT_GETTER("export_origin"),
    NOT_BUILT_GETTER("export_timestamp"), NOT_BUILT_GETTER("extensions"),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const ClassSpec po_reader_spec = {
    "PoReader",
    "zarno._tarvex.PoReader",
    "PoReader(path, source_locale=None, target_locale=None, mode=\"auto\")\n--\n\n",
    sizeof(Instance<char>),
    not_built_constructor<kPoReaderNew, Conv::Str, Conv::OptStr, Conv::OptStr, Conv::Str>,
    not_built_dealloc,
    po_reader_methods,
    po_reader_getters,
};

TypeCell po_reader_cell;

NOT_BUILT_FUNCTION_DEF(materialize_po, kMaterializePo,
                       "materialize_po(path, source_locale=None, target_locale=None, mode=\"auto\")", Conv::Str,
                       Conv::OptStr, Conv::OptStr, Conv::Str);
NOT_BUILT_FUNCTION_DEF(export_base_po, kExportBasePo, "export_base_po(document, target_path, mode=\"auto\")",
                       Conv::Any, Conv::Str, Conv::Str);
NOT_BUILT_FUNCTION_DEF(export_base_po_interchange, kExportBasePoInterchange,
                       "export_base_po_interchange(document, target_path, output_format)", Conv::Any, Conv::Str,
                       Conv::Str);
}  // namespace

PyResult<PyObject*> po_reader_type() { return po_reader_cell.get(po_reader_spec); }

PyResult<void> register_po_bindings(PyObject* module) {
    TRY(add_class(module, "PoReader", po_reader_type()));
    TRY(add_function(module, &materialize_po_def));
    TRY(add_function(module, &export_base_po_def));
    return add_function(module, &export_base_po_interchange_def);
}

}  // namespace tarvex
