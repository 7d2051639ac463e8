/*
 * Range-checks the batch size and builds the Python list for a batch, both with the interpreter
 * lock held.
 */
#include "lib/batch_results.hpp"

#include <string>
#include <utility>

#include "lib/bridge/host_classes.hpp"
#include "lib/bridge/unit_to_host.hpp"

namespace tarvex {

PyResult<std::uint64_t> batch_size_argument(const BoundArguments& bound, std::size_t i) {
    TRY_ASSIGN(std::uint64_t size, convert_argument_or(bound, i, extract_index, kDefaultBatchSize));
    // Both bounds are allowed: 1 and 16384 pass, 0 and 16385 fail.
    if (size < 1 || size > kMaxBatchSize) {
        return fail(PyExc_ValueError, "batch_size must be between 1 and " + std::to_string(kMaxBatchSize));
    }
    return size;
}

PyResult<Ref> keyed_units_to_python(std::vector<zarno::KeyedUnit> units) {
    TRY_ASSIGN(HostClasses table, import_host_classes());
    Ref list = Ref::checked(PyList_New(static_cast<Py_ssize_t>(units.size())));
    for (std::size_t i = 0; i < units.size(); ++i) {
        Ref id = new_str(units[i].unit_id);
        TRY_ASSIGN(Ref data, unit_data_to_python(table, std::move(units[i].unit)));
        // PyTuple_Pack takes references of its own, so id and data still drop theirs, while
        // PyList_SET_ITEM takes over the one pair releases.
        Ref pair = Ref::checked(PyTuple_Pack(2, id.get(), data.get()));
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), pair.release());
    }
    return list;
}

}  // namespace tarvex
