// The native document's classes, added to the module in their fixed order.

#include "lib/module_entries.hpp"
#include "lib/module_setup.hpp"

namespace tarvex {

PyResult<void> register_document_classes(PyObject* module) {
    TRY(add_class(module, "ZarnoReader", zarno_reader_type()));
    return add_class(module, "ZarnoWriter", zarno_writer_type());
}

}  // namespace tarvex
