// Hooks into the interchange error edge: one sample of each variant of the
// error value, and the XML tokenizer over a file, so that reading failures,
// open failures and malformed markup are seen as Python sees them.

#include <cerrno>
#include <string>

#include "interchange/xml_tag_rules.hpp"
#include "io/file.hpp"
#include "io/interchange_error.hpp"
#include "lib/call_frame.hpp"
#include "lib/interchange_errors.hpp"
#include "testing_module.hpp"
#include "xml/xml_source.hpp"
#include "xml/xml_tokenizer.hpp"

namespace tarvex::testing {
namespace {

using zarno::io::InterchangeError;

// interchange_error(variant): raises a sample of "message", "io", "io_nul" or "xml".
PyObject* interchange_error(PyObject*, PyObject* variant) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        TRY_ASSIGN(std::string name, extract_string(variant));
        InterchangeError error = InterchangeError::message("XML text contains character U+0001, which is not "
                                                           "permitted in XML 1.0");
        if (name == "io") error = InterchangeError::io(zarno::io::IoError::from_errno(ENOENT));
        if (name == "io_nul") {
            error = InterchangeError::io(
                zarno::io::IoError::with_message(zarno::io::ErrorKind::InvalidInput, std::string(zarno::io::kNulInPath)));
        }
        if (name == "xml") error = InterchangeError::xml("mismatched end tag at byte 4");
        return std::unexpected(interchange_error_to_python(error));
    });
}

// xml_event_kinds(path): the kinds of the events of the file, in order, or
// the error of opening or tokenizing it raised.
PyObject* xml_event_kinds(PyObject*, PyObject* path) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        TRY_ASSIGN(std::string text, extract_string(path));
        auto kinds = run_unlocked([&]() -> zarno::io::InterchangeResult<std::vector<std::string>> {
            if (auto checked = zarno::io::check_path(text); !checked) {
                return zarno::io::fail_io(std::move(checked.error()));
            }
            auto file = zarno::io::open_for_reading(text);
            if (!file) return zarno::io::fail_io(std::move(file.error()));
            zarno::xml::Tokenizer tokenizer(std::make_unique<zarno::xml::FileSource>(std::move(*file)));
            std::vector<std::string> names;
            for (;;) {
                auto event = tokenizer.next();
                if (!event) return std::unexpected(zarno::interchange::xml_failure(std::move(event.error())));
                if (event->kind == zarno::xml::EventKind::EndOfInput) return names;
                names.emplace_back(zarno::xml::event_kind_name(event->kind));
            }
        });
        if (!kinds) return std::unexpected(interchange_error_to_python(kinds.error()));
        Ref list = Ref::checked(PyList_New(0));
        for (const std::string& name : *kinds) {
            if (PyList_Append(list.get(), new_str(name).get()) < 0) return fail_fetched();
        }
        return list;
    });
}

PyMethodDef functions[] = {
    {"interchange_error", interchange_error, METH_O, nullptr},
    {"xml_event_kinds", xml_event_kinds, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

const HookTable table(functions);

}  // namespace
}  // namespace tarvex::testing
