/*
 * Publishes functions and classes as module attributes and creates the type objects behind the
 * classes. Functions and classes both go through add_name, so a published name is listed in
 * `__all__` as well as set on the module. A type comes from TypeCell::get, which builds it on the
 * first successful call and returns the cached pointer afterwards; its result, error included, can
 * be handed straight to add_class.
 */
#include "lib/module_setup.hpp"

namespace tarvex {

PyResult<void> add_name(PyObject* module, PyObject* name, PyObject* value) {
    Ref all = Ref::steal(PyObject_GetAttrString(module, "__all__"));
    if (!all) {
        // Only a missing `__all__` leads to a new list; another exception from the lookup goes
        // back to the caller.
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return fail_fetched();
        PyErr_Clear();
        all = Ref::checked(PyList_New(0));
        if (PyObject_SetAttrString(module, "__all__", all.get()) < 0) return fail_fetched();
    } else if (!PyList_Check(all.get())) {
        return std::unexpected(type_mismatch_error(all.get(), "list"));
    }
    if (PyList_Append(all.get(), name) < 0) {
        PyErr_Clear();
        throw InternalFault("could not append __name__ to __all__");
    }
    if (PyObject_SetAttr(module, name, value) < 0) return fail_fetched();
    return {};
}

PyResult<void> add_function(PyObject* module, PyMethodDef* definition) {
    Ref module_name = Ref::steal(PyModule_GetNameObject(module));
    if (!module_name) return fail_fetched();
    // The function object keeps the `definition` pointer rather than a copy, so the PyMethodDef
    // must outlive it.
    Ref function = Ref::steal(PyCMethod_New(definition, module, module_name.get(), nullptr));
    if (!function) return fail_fetched();
    Ref name = Ref::steal(PyObject_GetAttrString(function.get(), "__name__"));
    if (!name) return fail_fetched();
    return add_name(module, name.get(), function.get());
}

PyResult<void> add_class(PyObject* module, const char* name, PyResult<PyObject*> type) {
    if (!type) return std::unexpected(std::move(type).error());
    Ref text = new_str(name);
    return add_name(module, text.get(), *type);
}

PyResult<PyObject*> TypeCell::get(const ClassSpec& spec) {
    if (type_ != nullptr) return type_;
    PyType_Slot slots[] = {
        {Py_tp_doc, const_cast<char*>(spec.doc)},
        {Py_tp_base, &PyBaseObject_Type},
        {Py_tp_dealloc, reinterpret_cast<void*>(spec.finalizer)},
        {Py_tp_new, reinterpret_cast<void*>(spec.constructor)},
        {Py_tp_methods, spec.methods},
        {Py_tp_getset, spec.getters},
        {0, nullptr},
    };
    // Without Py_TPFLAGS_BASETYPE, Python code cannot subclass these types.
    PyType_Spec type_spec{spec.qualified_name, spec.basic_size, 0, Py_TPFLAGS_DEFAULT, slots};
    PyObject* type = PyType_FromSpec(&type_spec);
    // A failure leaves type_ null, so the next call tries the creation again.
    if (type == nullptr) {
        Ref cause = Ref::steal(PyErr_GetRaisedException());
        LazyException error = LazyException::message(
            PyExc_RuntimeError, std::string("An error occurred while initializing class ") + spec.name);
        error.materialize();
        // PyException_SetCause steals the reference, hence release().
        if (cause) PyException_SetCause(error.object(), cause.release());
        return std::unexpected(std::move(error));
    }
    type_ = type;  // kept for the life of the process
    return type_;
}

}  // namespace tarvex
