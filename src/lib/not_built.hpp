#pragma once
// Entries whose operation is not built yet: they bind and convert their
// arguments like the real ones, then raise NotImplementedError naming the
// callable. Each is replaced when its operation lands.

#include <initializer_list>

#include "lib/call_frame.hpp"

namespace tarvex {

enum class Conv {
    Any,        // a host object, read by the operation itself
    OptAny,     // the same, None meaning absent
    Str,        // str
    OptStr,     // str or None
    Bool,       // bool
    Index,      // unsigned integer
    OptIndex,   // unsigned integer or None
    Bytes,      // bytes only
    BytesLike,  // bytes or bytearray
    StrSeq,     // sequence of str
    OptStrSeq,  // sequence of str or None
};

PyResult<void> convert_all(const BoundArguments& bound, std::initializer_list<Conv> conversions);
PyResult<Ref> not_implemented(const char* name);

template <const CallSignature& Sig, Conv... Convs>
PyObject* not_built_function(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        TRY_ASSIGN(BoundArguments bound, parse_call_arguments(Sig, args, nargs, kwnames));
        TRY(convert_all(bound, {Convs...}));
        return not_implemented(Sig.class_name != nullptr ? Sig.class_name : Sig.function_name);
    });
}

template <const CallSignature& Sig, Conv... Convs>
PyObject* not_built_constructor(PyTypeObject*, PyObject* args, PyObject* kwargs) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        TRY_ASSIGN(BoundArguments bound, parse_call_arguments(Sig, args, kwargs));
        TRY(convert_all(bound, {Convs...}));
        return not_implemented(Sig.class_name);
    });
}

// A method or getter of a class that cannot be instantiated yet.
PyObject* not_built_noargs(PyObject* self, PyObject*) noexcept;
PyObject* not_built_getter(PyObject* self, void*) noexcept;
// A placeholder finaliser for classes without native state yet.
void not_built_dealloc(PyObject* self) noexcept;

}  // namespace tarvex
