// Hooks into ZarnoWriter's ending steps with an output whose final close
// fails, which no real file can be made to do on demand.

#include <cerrno>
#include <memory>
#include <string>

#include "failing_close_sink.hpp"
#include "io/byte_output.hpp"
#include "io/file.hpp"
#include "lib/module_setup.hpp"
#include "testing_module.hpp"
#include "writer/document_writer.hpp"
#include "zarno/zarno_writer_state.hpp"

namespace tarvex::testing {
namespace {

constexpr CallSignature kCloseFailing = make_signature(nullptr, "close_with_failing_close", {"path", "errno"}, 2);

// close_with_failing_close(path, errno): a ZarnoWriter state whose output is
// the existing file at path (its identity recorded) but whose final close
// fails with errno; runs close and returns the state's (closed, aborted)
// flags, or raises what close raised.
PyObject* close_with_failing_close(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        TRY_ASSIGN(BoundArguments bound, parse_call_arguments(kCloseFailing, args, nargs, kwnames));
        TRY_ASSIGN(std::string path, convert_argument(bound, 0, extract_string));
        TRY_ASSIGN(std::int64_t error_number, convert_argument(bound, 1, extract_int));
        auto identity = zarno::io::identity_of_path(path);
        if (!identity) return std::unexpected(plain_io_error_to_python(identity.error()));
        auto writer = std::make_unique<zarno::writer::DocumentWriter>(
            std::make_unique<FailingCloseSink>(static_cast<int>(error_number)), *identity);
        zarno::DocumentHeader header;
        header.source_locale = "en";
        if (!writer->write_header(header)) return fail(PyExc_AssertionError, "header not written");
        ZarnoWriterState state(path, std::move(writer));
        TRY(close_zarno_writer(state));
        Ref closed = new_bool(state.closed);
        Ref aborted = new_bool(state.aborted);
        return Ref::checked(PyTuple_Pack(2, closed.get(), aborted.get()));
    });
}

PyMethodDef functions[] = {
    {"close_with_failing_close", as_cfunction(close_with_failing_close), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

const HookTable table(functions);

}  // namespace
}  // namespace tarvex::testing
