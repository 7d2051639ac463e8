#include "interchange/unit_assembly.hpp"

namespace zarno::interchange {

InterchangeResult<std::optional<UnitData>> assemble_unit_data(const UnitAssemblyInput&) {
    return std::optional<UnitData>();
}

}  // namespace zarno::interchange
