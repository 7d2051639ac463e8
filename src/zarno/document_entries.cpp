#include "lib/module_entries.hpp"
#include "lib/not_built_macros.hpp"

namespace tarvex {
namespace {
constexpr CallSignature kZarnoReaderNew = make_signature("ZarnoReader", "__new__", {"path"}, 1);
constexpr CallSignature kReaderReadBatch = make_signature("ZarnoReader", "read_batch", {"batch_size"}, 0);
constexpr CallSignature kReadTargetBatch = make_signature(
    "ZarnoReader", "read_target_batch", {"locale", "legacy_locale", "include_missing", "batch_size"}, 1);

PyMethodDef zarno_reader_methods[] = {
    NOT_BUILT_METHOD("read_batch", kReaderReadBatch, "read_batch($self, batch_size=...)", Conv::Index),
    NOT_BUILT_METHOD("read_target_batch", kReadTargetBatch,
                     "read_target_batch($self, locale, legacy_locale=None, include_missing=True, batch_size=...)",
                     Conv::Str, Conv::OptStr, Conv::Bool, Conv::Index),
    NOT_BUILT_NOARGS("close", "close($self)"),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef zarno_reader_getters[] = {
    NOT_BUILT_GETTER("closed"),           NOT_BUILT_GETTER("source_locale"),
    NOT_BUILT_GETTER("target_locale"),    NOT_BUILT_GETTER("target_locales"),
    NOT_BUILT_GETTER("format_version"),   NOT_BUILT_GETTER("export_origin"),
    NOT_BUILT_GETTER("export_timestamp"), NOT_BUILT_GETTER("source_language"),
    NOT_BUILT_GETTER("target_language"),  NOT_BUILT_GETTER("target_languages"),
    NOT_BUILT_GETTER("extensions"),       {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const ClassSpec zarno_reader_spec = {
    "ZarnoReader",       "zarno._tarvex.ZarnoReader", "ZarnoReader(path)\n--\n\n",
    sizeof(Instance<char>), not_built_constructor<kZarnoReaderNew, Conv::Str>, not_built_dealloc,
    zarno_reader_methods, zarno_reader_getters,
};

constexpr CallSignature kZarnoWriterNew = make_signature(
    "ZarnoWriter", "__new__",
    {"path", "source_locale", "target_locale", "target_locales", "format_version", "export_origin",
     "export_timestamp", "source_language", "target_language", "target_languages", "extensions"},
    11);
constexpr CallSignature kWrite = make_signature("ZarnoWriter", "write", {"unit_id", "data"}, 2);
constexpr CallSignature kWriteBatch = make_signature("ZarnoWriter", "write_batch", {"items", "resolve_placeholders"}, 1);

PyMethodDef zarno_writer_methods[] = {
    NOT_BUILT_METHOD("write", kWrite, "write($self, unit_id, data)", Conv::Str, Conv::Any),
    NOT_BUILT_METHOD("write_batch", kWriteBatch, "write_batch($self, items, resolve_placeholders=True)", Conv::Any,
                     Conv::Bool),
    NOT_BUILT_NOARGS("close", "close($self)"),
    NOT_BUILT_NOARGS("abort", "abort($self)"),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef zarno_writer_getters[] = {
    NOT_BUILT_GETTER("closed"),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const ClassSpec zarno_writer_spec = {
    "ZarnoWriter",
    "zarno._tarvex.ZarnoWriter",
    "ZarnoWriter(path, source_locale, target_locale, target_locales, format_version, export_origin, "
    "export_timestamp, source_language, target_language, target_languages, extensions)\n--\n\n",
    sizeof(Instance<char>),
    not_built_constructor<kZarnoWriterNew, Conv::Str, Conv::Str, Conv::OptStr, Conv::StrSeq, Conv::Str, Conv::Str,
                          Conv::Str, Conv::OptStr, Conv::OptStr, Conv::StrSeq, Conv::Any>,
    not_built_dealloc,
    zarno_writer_methods,
    zarno_writer_getters,
};

TypeCell zarno_reader_cell;
TypeCell zarno_writer_cell;
}  // namespace

PyResult<PyObject*> zarno_reader_type() { return zarno_reader_cell.get(zarno_reader_spec); }
PyResult<PyObject*> zarno_writer_type() { return zarno_writer_cell.get(zarno_writer_spec); }

PyResult<void> register_document_classes(PyObject* module) {
    TRY(add_class(module, "ZarnoReader", zarno_reader_type()));
    return add_class(module, "ZarnoWriter", zarno_writer_type());
}

}  // namespace tarvex
