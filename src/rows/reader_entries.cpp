#include "lib/module_entries.hpp"
#include "lib/not_built_macros.hpp"

namespace tarvex {
namespace {
constexpr CallSignature kConvert = make_signature(
    nullptr, "convert_interchange",
    {"source_path", "target_path", "input_format", "output_format", "source_language", "target_language", "mode",
     "copy_if_same"},
    4);
constexpr CallSignature kExportBase =
    make_signature(nullptr, "export_base_interchange", {"document", "target_path", "output_format"}, 3);
constexpr CallSignature kExportStream =
    make_signature(nullptr, "export_stream_interchange", {"document", "target_path", "output_format"}, 3);
constexpr CallSignature kXliffPlural = make_signature(nullptr, "xliff_plural", {"extensions"}, 1);

constexpr CallSignature kReaderNew =
    make_signature("Reader", "__new__", {"path", "format_name", "source_language", "target_language", "mode"}, 2);
constexpr CallSignature kReadBatch = make_signature("Reader", "read_batch", {"batch_size"}, 0);
constexpr CallSignature kReadDataBatch = make_signature(
    "Reader", "read_data_batch",
    {"batch_size", "runtime_placeholders", "inline_placeholders", "syntaxes", "domain"}, 0);
constexpr CallSignature kReadRowBatch = make_signature(
    "Reader", "read_row_batch",
    {"fields", "source_language", "target_language", "domain", "runtime_placeholders", "inline_placeholders",
     "syntaxes", "batch_size"},
    1);

PyMethodDef reader_methods[] = {
    NOT_BUILT_METHOD("read_batch", kReadBatch, "read_batch($self, batch_size=...)", Conv::Index),
    NOT_BUILT_METHOD("read_data_batch", kReadDataBatch,
                     "read_data_batch($self, batch_size=..., runtime_placeholders=False, "
                     "inline_placeholders=False, syntaxes=None, domain=None)",
                     Conv::Index, Conv::Bool, Conv::Bool, Conv::OptStrSeq, Conv::OptStr),
    NOT_BUILT_METHOD("read_row_batch", kReadRowBatch,
                     "read_row_batch($self, fields, source_language=\"\", target_language=\"\", domain=\"\", "
                     "runtime_placeholders=True, inline_placeholders=True, syntaxes=None, batch_size=...)",
                     Conv::Any, Conv::Str, Conv::Str, Conv::Str, Conv::Bool, Conv::Bool, Conv::OptStrSeq,
                     Conv::Index),
    NOT_BUILT_NOARGS("close", "close($self)"),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef reader_getters[] = {
    NOT_BUILT_GETTER("closed"),          NOT_BUILT_GETTER("version"),
    NOT_BUILT_GETTER("source_locale"),   NOT_BUILT_GETTER("target_locale"),
    NOT_BUILT_GETTER("source_language"), NOT_BUILT_GETTER("target_language"),
    NOT_BUILT_GETTER("target_locales"),  NOT_BUILT_GETTER("target_languages"),
    NOT_BUILT_GETTER("export_origin"),   NOT_BUILT_GETTER("export_timestamp"),
    NOT_BUILT_GETTER("extensions"),      {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const ClassSpec reader_spec = {
    "Reader",
    "zarno._tarvex.Reader",
    "Reader(path, format_name, source_language=None, target_language=None, mode=\"full\")\n--\n\n",
    sizeof(Instance<char>),
    not_built_constructor<kReaderNew, Conv::Str, Conv::Str, Conv::OptStr, Conv::OptStr, Conv::Str>,
    not_built_dealloc,
    reader_methods,
    reader_getters,
};

TypeCell reader_cell;
}  // namespace

NOT_BUILT_FUNCTION_DEF(convert_interchange, kConvert,
                       "convert_interchange(source_path, target_path, input_format, output_format, "
                       "source_language=None, target_language=None, mode=\"full\", copy_if_same=False)",
                       Conv::Str, Conv::Str, Conv::Str, Conv::Str, Conv::OptStr, Conv::OptStr, Conv::Str, Conv::Bool);
NOT_BUILT_FUNCTION_DEF(export_base_interchange, kExportBase,
                       "export_base_interchange(document, target_path, output_format)", Conv::Any, Conv::Str,
                       Conv::Str);
NOT_BUILT_FUNCTION_DEF(export_stream_interchange, kExportStream,
                       "export_stream_interchange(document, target_path, output_format)", Conv::Any, Conv::Str,
                       Conv::Str);
NOT_BUILT_FUNCTION_DEF(xliff_plural, kXliffPlural, "xliff_plural(extensions)", Conv::Any);

PyResult<PyObject*> reader_type() { return reader_cell.get(reader_spec); }

PyResult<void> register_xliff_plural(PyObject* module) {
    return add_function(module, &xliff_plural_def);
}

}  // namespace tarvex
