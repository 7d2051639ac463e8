#pragma once
// The header properties of the reader classes (Reader, PoReader): each takes
// the instance's borrow flag shared and reads one field of the ReaderHeader
// that the state shows, found by `reader_header_of(state)` beside the state.

#include <Python.h>

#include "lib/bridge/unit_to_host.hpp"
#include "lib/module_setup.hpp"
#include "model/reader_header.hpp"

namespace tarvex {

template <class State, class Read>
PyObject* header_getter(PyObject* self, Read read) noexcept {
    return getter_entry<State>(self, [&](const State& state) -> PyResult<Ref> {
        return read(reader_header_of(state));
    });
}

}  // namespace tarvex

// A PyGetSetDef entry: `expression` reads the header `h`.
#define READER_HEADER_GETTER(State, name, expression)                                                        \
    {name,                                                                                                   \
     [](PyObject* self, void*) noexcept {                                                                    \
         return ::tarvex::header_getter<State>(                                                              \
             self, [](const ::zarno::ReaderHeader& h) -> ::tarvex::PyResult<::tarvex::Ref> { return expression; }); \
     },                                                                                                      \
     nullptr, nullptr, nullptr}

// The entries that every reader shows alike, after its own `closed`,
// `version` and `source_locale`. Used inside namespace tarvex.
#define READER_SHARED_HEADER_GETTERS(State)                                                  \
    READER_HEADER_GETTER(State, "target_locale", new_optional_str(h.target_locale)),         \
        READER_HEADER_GETTER(State, "source_language", new_optional_str(h.source_language)), \
        READER_HEADER_GETTER(State, "target_language", new_optional_str(h.target_language)), \
        READER_HEADER_GETTER(State, "target_locales", new_str_list(h.target_locales)),       \
        READER_HEADER_GETTER(State, "target_languages", new_str_list(h.target_languages)),   \
        READER_HEADER_GETTER(State, "export_origin", new_str(h.export_origin)),              \
        READER_HEADER_GETTER(State, "export_timestamp", new_str(h.export_timestamp)),        \
        READER_HEADER_GETTER(State, "extensions", extension_map_to_dict(h.extensions))
