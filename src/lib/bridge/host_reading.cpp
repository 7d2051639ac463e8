/*
 * Looks attributes up on Python objects and turns a failed lookup into an error result. The
 * functions differ in what they take for absent: nothing, None, or a missing attribute.
 */
#include "lib/bridge/host_reading.hpp"

#include <string>

namespace tarvex {

PyObject* AttrName::get() {
    // Interned strings live for the process; the lock makes this race-free.
    if (object_ == nullptr) object_ = Ref::checked(PyUnicode_InternFromString(text_)).release();
    return object_;
}

PyResult<Ref> get_attr(PyObject* object, AttrName& name) {
    Ref value = Ref::steal(PyObject_GetAttr(object, name.get()));
    if (!value) return fail_fetched();
    return value;
}

PyResult<std::optional<Ref>> optional_attr(PyObject* object, AttrName& name) {
    TRY_ASSIGN(Ref value, get_attr(object, name));
    if (value.get() == Py_None) return std::optional<Ref>{};
    return std::optional<Ref>(std::move(value));
}

PyResult<std::optional<Ref>> lookup_attr_if_any(PyObject* object, AttrName& name) {
    // A property getter that itself raises AttributeError reads as absent too, while its KeyError
    // reaches the caller.
    Ref value = Ref::steal(PyObject_GetAttr(object, name.get()));
    if (value) return std::optional<Ref>(std::move(value));
    if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
        // Must be cleared before a normal result is returned, or later Python calls would run with
        // it pending.
        PyErr_Clear();
        return std::optional<Ref>{};
    }
    return fail_fetched();
}

PyResult<void> require_dict_attr(PyObject* value, const char* name) {
    if (PyDict_Check(value)) return {};
    return fail(PyExc_ValueError, std::string(name) + " must be a dict");
}

}  // namespace tarvex
