// Hooks into the PO carriage: the way from XLIFF and TMX back to PO, which
// the public convert_interchange reaches once it is wired to it.

#include <optional>
#include <string>

#include "interchange/interchange_selectors.hpp"
#include "lib/call_frame.hpp"
#include "lib/interchange_errors.hpp"
#include "po/po_from_interchange.hpp"
#include "testing_module.hpp"

namespace tarvex::testing {
namespace {

std::optional<std::string> optional_text(const char* text) {
    return text == nullptr ? std::nullopt : std::optional<std::string>(text);
}

// convert_interchange_to_po(source_path, target_path, input_format,
// source_language=None, target_language=None, mode="full") -> int, with the
// lock released around the conversion, errors raised as the frame raises them.
PyObject* convert_interchange_to_po(PyObject*, PyObject* args) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        const char* source_path = nullptr;
        const char* target_path = nullptr;
        const char* format_text = nullptr;
        const char* source_language = nullptr;
        const char* target_language = nullptr;
        const char* mode_text = "full";
        if (!PyArg_ParseTuple(args, "sss|zzs", &source_path, &target_path, &format_text, &source_language,
                              &target_language, &mode_text)) {
            return fail_fetched();
        }
        auto format = zarno::interchange::parse_interchange_format(format_text);
        if (!format) return std::unexpected(interchange_error_to_python(format.error()));
        auto mode = zarno::interchange::parse_interchange_mode(mode_text);
        if (!mode) return std::unexpected(interchange_error_to_python(mode.error()));
        const std::string source(source_path);
        const std::string target(target_path);
        auto converted = run_unlocked([&] {
            return zarno::po::convert_interchange_to_po(source, target, *format, optional_text(source_language),
                                                        optional_text(target_language), *mode);
        });
        if (!converted) return std::unexpected(interchange_error_to_python(converted.error()));
        return new_uint(*converted);
    });
}

PyMethodDef functions[] = {
    {"convert_interchange_to_po", convert_interchange_to_po, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

const HookTable table(functions);

}  // namespace
}  // namespace tarvex::testing
