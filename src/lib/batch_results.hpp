#pragma once
// What every batch reader shares at its Python edge: the batch_size
// argument (1 to 16384, 256 when omitted) and the list of (unit_id, Data)
// tuples a batch becomes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lib/call_frame.hpp"
#include "model/unit_model.hpp"

namespace tarvex {

inline constexpr std::uint64_t kDefaultBatchSize = 256;
inline constexpr std::uint64_t kMaxBatchSize = 16384;

// ValueError "batch_size must be between 1 and 16384" outside the range.
PyResult<std::uint64_t> batch_size_argument(const BoundArguments& bound, std::size_t i);

// Imports the host classes (also for an empty batch) and builds one
// (unit_id, Data) tuple per unit, in order; the first failure is returned
// and the units not yet converted are dropped.
PyResult<Ref> keyed_units_to_python(std::vector<zarno::KeyedUnit> units);

}  // namespace tarvex
