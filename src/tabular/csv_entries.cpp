#include "lib/module_entries.hpp"
#include "lib/not_built_macros.hpp"

namespace tarvex {
namespace {
constexpr CallSignature kCsvNew = make_signature("CsvReader", "__new__", {"path"}, 1);
constexpr CallSignature kConfigure = make_signature("CsvReader", "configure", {"layout"}, 1);
constexpr CallSignature kReadBatch = make_signature(
    "CsvReader", "read_batch",
    {"target_locale", "runtime_placeholders", "inline_placeholders", "syntaxes", "batch_size"}, 0);
constexpr CallSignature kReadTargetBatch = make_signature("CsvReader", "read_target_batch", {"batch_size"}, 0);

PyMethodDef csv_reader_methods[] = {
    NOT_BUILT_METHOD("configure", kConfigure, "configure($self, layout)", Conv::Any),
    NOT_BUILT_METHOD("read_batch", kReadBatch,
                     "read_batch($self, target_locale=None, runtime_placeholders=False, "
                     "inline_placeholders=False, syntaxes=None, batch_size=256)",
                     Conv::OptStr, Conv::Bool, Conv::Bool, Conv::OptStrSeq, Conv::Index),
    NOT_BUILT_METHOD("read_target_batch", kReadTargetBatch, "read_target_batch($self, batch_size=256)",
                     Conv::Index),
    NOT_BUILT_NOARGS("close", "close($self)"),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef csv_reader_getters[] = {
    NOT_BUILT_GETTER("first_row"),
    NOT_BUILT_GETTER("closed"),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const ClassSpec csv_reader_spec = {
    "CsvReader",         "zarno._tarvex.CsvReader", "CsvReader(path)\n--\n\n",
    sizeof(Instance<char>), not_built_constructor<kCsvNew, Conv::Str>, not_built_dealloc,
    csv_reader_methods,  csv_reader_getters,
};

TypeCell csv_reader_cell;
}  // namespace

PyResult<PyObject*> csv_reader_type() { return csv_reader_cell.get(csv_reader_spec); }

PyResult<void> register_csv_reader(PyObject* module) { return add_class(module, "CsvReader", csv_reader_type()); }

}  // namespace tarvex
