// Hooks into the interchange exports with an output whose final close
// fails, which no real file can be made to do on demand.

#include <memory>
#include <string>
#include <string_view>

#include "failing_close_sink.hpp"
#include "io/byte_output.hpp"
#include "io/file.hpp"
#include "io/interchange_error.hpp"
#include "lib/call_frame.hpp"
#include "lib/module_setup.hpp"
#include "rows/interchange_export.hpp"
#include "testing_module.hpp"

namespace tarvex::testing {
namespace {

constexpr CallSignature kExportFailingClose =
    make_signature(nullptr, "export_with_failing_close", {"document", "output_format", "errno", "stream"}, 4);

// export_with_failing_close(document, output_format, errno, stream): the
// base export (stream False) or the stream export of the document into an
// output whose final close fails with errno; returns or raises what the
// export does.
PyObject* export_with_failing_close(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        TRY_ASSIGN(BoundArguments bound, parse_call_arguments(kExportFailingClose, args, nargs, kwnames));
        TRY_ASSIGN(std::string_view output_format, convert_argument(bound, 1, extract_str));
        TRY_ASSIGN(std::int64_t error_number, convert_argument(bound, 2, extract_int));
        TRY_ASSIGN(bool stream, convert_argument(bound, 3, extract_bool));
        const ExportOutputOpener open = [error_number] {
            return zarno::io::InterchangeResult<zarno::io::BufferedOutput>(zarno::io::BufferedOutput(
                std::make_unique<FailingCloseSink>(static_cast<int>(error_number))));
        };
        return stream ? export_stream_document(bound[0], output_format, open)
                      : export_base_document(bound[0], output_format, open);
    });
}

PyMethodDef functions[] = {
    {"export_with_failing_close", as_cfunction(export_with_failing_close), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

const HookTable table(functions);

}  // namespace
}  // namespace tarvex::testing
