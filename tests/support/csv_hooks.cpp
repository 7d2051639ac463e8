// Hooks into the CSV record source: the records of a byte string, so that
// tests can compare the tokenizer with other CSV readers record by record.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "../native/parser/document_fixture.hpp"
#include "csv/csv_record_source.hpp"
#include "lib/interchange_errors.hpp"
#include "lib/module_setup.hpp"
#include "testing_module.hpp"

namespace tarvex::testing {
namespace {

constexpr CallSignature kCsvRecords = make_signature(nullptr, "csv_records", {"data", "chunk"}, 1);

// csv_records(data, chunk=65536): every record of `data` as a list of str,
// read `chunk` bytes at a time; the first record error is raised.
PyObject* csv_records(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        TRY_ASSIGN(BoundArguments bound, parse_call_arguments(kCsvRecords, args, nargs, kwnames));
        TRY_ASSIGN(std::string_view data, convert_argument(bound, 0, extract_bytes));
        TRY_ASSIGN(std::uint64_t chunk, convert_argument_or(bound, 1, extract_index, std::uint64_t{65536}));
        if (chunk == 0) return fail(PyExc_ValueError, "chunk must be positive");
        zarno::csv::CsvRecordSource source(std::make_unique<zarno::testing::StringSource>(std::string(data), chunk));
        Ref records = Ref::checked(PyList_New(0));
        for (;;) {
            auto next = run_unlocked([&] { return source.read_record(); });
            if (!next) return std::unexpected(interchange_error_to_python(next.error()));
            if (!next->has_value()) return records;
            const zarno::csv::CsvRecord& record = **next;
            Ref fields = Ref::checked(PyList_New(static_cast<Py_ssize_t>(record.field_count())));
            for (std::size_t i = 0; i < record.field_count(); ++i) {
                PyList_SET_ITEM(fields.get(), static_cast<Py_ssize_t>(i), new_str(record.field(i)).release());
            }
            if (PyList_Append(records.get(), fields.get()) < 0) return fail_fetched();
        }
    });
}

PyMethodDef functions[] = {
    {"csv_records", as_cfunction(csv_records), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

const HookTable table(functions);

}  // namespace
}  // namespace tarvex::testing
