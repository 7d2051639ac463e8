// Hooks into the PO unit reader: the units of a byte string fed a few bytes
// at a time, so that tests can check that no answer depends on where the
// reads of a file end (a line end split between two reads, a CR whose LF
// comes with the next).

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "../native/parser/document_fixture.hpp"
#include "lib/bridge/unit_to_host.hpp"
#include "lib/interchange_errors.hpp"
#include "lib/module_setup.hpp"
#include "po/po_input.hpp"
#include "po/po_units.hpp"
#include "testing_module.hpp"

namespace tarvex::testing {
namespace {

constexpr CallSignature kPoUnits = make_signature(nullptr, "po_units", {"data", "path", "chunk"}, 2);

// po_units(data, path, chunk=65536): every (unit_id, Data) of `data` read as
// the PO file `path` in mode auto, `chunk` bytes at a time; the first
// opening or reading error is raised.
PyObject* po_units(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        TRY_ASSIGN(BoundArguments bound, parse_call_arguments(kPoUnits, args, nargs, kwnames));
        TRY_ASSIGN(std::string_view data, convert_argument(bound, 0, extract_bytes));
        TRY_ASSIGN(std::string path, convert_argument(bound, 1, extract_string));
        TRY_ASSIGN(std::uint64_t chunk, convert_argument_or(bound, 2, extract_index, std::uint64_t{65536}));
        if (chunk == 0) return fail(PyExc_ValueError, "chunk must be positive");
        auto read = run_unlocked([&]() -> zarno::io::InterchangeResult<std::vector<zarno::KeyedUnit>> {
            auto input = zarno::po::open_po_source(
                path, std::make_unique<zarno::testing::StringSource>(std::string(data), chunk), std::nullopt,
                std::nullopt, zarno::po::PoMode::Auto);
            if (!input) return std::unexpected(std::move(input.error()));
            std::vector<zarno::KeyedUnit> units;
            for (;;) {
                zarno::po::PoUnitBatch batch = zarno::po::read_po_units(**input, 256);
                for (zarno::KeyedUnit& unit : batch.units) units.push_back(std::move(unit));
                if (batch.error) return std::unexpected(std::move(*batch.error));
                if (batch.exhausted) return units;
            }
        });
        if (!read) return std::unexpected(interchange_error_to_python(read.error()));
        return keyed_units_to_python(std::move(*read));
    });
}

PyMethodDef functions[] = {
    {"po_units", as_cfunction(po_units), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

const HookTable table(functions);

}  // namespace
}  // namespace tarvex::testing
