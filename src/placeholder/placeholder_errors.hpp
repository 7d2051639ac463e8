#pragma once
// The placeholder engine's error as the ValueError every caller raises.

#include "lib/lazy_exception.hpp"
#include "placeholder/placeholder_error.hpp"

namespace tarvex {

// ValueError with the engine's message.
LazyException placeholder_error_to_python(const zarno::placeholder::PlaceholderError& error);

}  // namespace tarvex
