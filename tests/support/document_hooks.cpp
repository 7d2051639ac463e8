// Hooks into the native document's Python edges: creating a writer from a
// path and an extensions object, the exceptions of writer errors, and the
// exceptions of reading failures.

#include <cerrno>
#include <string>

#include "lib/module_setup.hpp"
#include "parser/document_reader.hpp"
#include "testing_module.hpp"
#include "zarno/document_reader_bridge.hpp"
#include "zarno/document_writer_bridge.hpp"

namespace tarvex::testing {
namespace {

// The hooks do their file work on native values with the lock released and touch Python objects
// only before and after it. Arguments are converted first, then a run_unlocked block writes or
// reads and returns either a result or a native error. That error is turned into a Python
// exception once the lock is held again. One further hook skips the files and raises sample writer
// errors directly.
constexpr CallSignature kWriteDocument =
    make_signature(nullptr, "write_document", {"path", "extensions", "unit_ids"}, 2);

// write_document(path, extensions, unit_ids=None): a document with source
// locale "en" and one unit per identifier, closed; writer errors raised.
PyObject* write_document(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        TRY_ASSIGN(BoundArguments bound, parse_call_arguments(kWriteDocument, args, nargs, kwnames));
        TRY_ASSIGN(std::string path, convert_argument(bound, 0, extract_string));
        TRY_ASSIGN(auto ids, convert_optional_argument(bound, 2, extract_str_sequence));
        zarno::DocumentHeader header;
        header.source_locale = "en";
        // The writer is opened outside the unlocked block because it is given the extensions as a
        // Python object.
        TRY_ASSIGN(auto writer, open_document_writer(path, std::move(header), bound[1]));
        auto written = run_unlocked([&]() -> zarno::writer::WriteResult {
            // Without identifiers the loop runs zero times, and the document is opened and closed
            // with no units.
            for (const std::string& id : ids.value_or(std::vector<std::string>{})) {
                zarno::UnitData unit;
                unit.source = id;
                // The first failed write ends the block with its error, and close() is not
                // reached.
                if (auto ok = writer->write_unit(id, unit); !ok) return ok;
            }
            return writer->close();
        });
        // Building an exception needs the lock, so the error is carried out of the block as a
        // native value.
        if (!written) return std::unexpected(writer_error_to_python(written.error()));
        return none();
    });
}

// writer_error(variant): raises the exception of a sample writer error.
PyObject* writer_error(PyObject*, PyObject* variant) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        TRY_ASSIGN(std::string name, extract_string(variant));
        using zarno::writer::DocumentWriteError;
        // This sample also serves as the fallback: a name that matches none of the tests below
        // raises the wrong-state error.
        DocumentWriteError error = DocumentWriteError::wrong_state("finish", "finished");
        if (name == "io") error = DocumentWriteError::io(zarno::io::IoError::from_errno(ENOSPC));
        if (name == "io_text") {
            error = DocumentWriteError::io(
                zarno::io::IoError::with_message(zarno::io::ErrorKind::WriteZero, "failed to write the buffered data"));
        }
        // The quotes and the line break inside these texts show how the message renders special
        // characters.
        if (name == "duplicate") error = DocumentWriteError::duplicate_key("unit \"u\\n\".targets", "f\"r");
        // The length is one more than the limit, 1048577 against 1048576.
        if (name == "line") error = DocumentWriteError::line_too_long(1048577, 1048576);
        return std::unexpected(writer_error_to_python(error));
    });
}

// read_document(path): the identifiers of the units of the document, or the
// reading error raised.
PyObject* read_document(PyObject*, PyObject* path) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        TRY_ASSIGN(std::string text, extract_string(path));
        // The identifiers are gathered as native strings, since no Python object may be created
        // while the lock is released.
        auto read = run_unlocked([&]() -> std::expected<std::vector<std::string>, zarno::parser::DocumentReadError> {
            auto reader = zarno::parser::open_document_reader(text);
            if (!reader) return std::unexpected(std::move(reader.error()));
            std::vector<std::string> ids;
            for (;;) {
                auto unit = zarno::parser::read_next_unit(*reader);
                // A failure partway discards the identifiers read so far, so the caller sees
                // either the full list or the error.
                if (!unit) return std::unexpected(std::move(unit.error()));
                // Success with an empty optional marks the end of the document, as distinct from
                // an error.
                if (!unit->has_value()) return ids;
                ids.push_back(std::move((*unit)->unit_id));
            }
        });
        if (!read) return std::unexpected(reader_error_to_python(read.error()));
        Ref list = Ref::checked(PyList_New(0));
        for (const std::string& id : *read) {
            if (PyList_Append(list.get(), new_str(id).get()) < 0) return fail_fetched();
        }
        return list;
    });
}

// The first and third take different C signatures, so the flags of each entry must match its
// function.
PyMethodDef functions[] = {
    {"write_document", as_cfunction(write_document), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"writer_error", writer_error, METH_O, nullptr},
    {"read_document", read_document, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

const HookTable table(functions);

}  // namespace
}  // namespace tarvex::testing
