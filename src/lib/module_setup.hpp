#pragma once
// Adding functions and classes to the module (with `__all__`), the class
// type objects (created once per process) and instances that hold their
// native state directly.

#include <Python.h>

#include <new>
#include <string>
#include <utility>

#include "lib/call_frame.hpp"

namespace tarvex {

// Appends `name` to the module's `__all__` (creating the list when absent)
// and sets the attribute.
PyResult<void> add_name(PyObject* module, PyObject* name, PyObject* value);
// A built-in function bound to the module, added under its own `__name__`.
PyResult<void> add_function(PyObject* module, PyMethodDef* definition);
// A class added under its name.
PyResult<void> add_class(PyObject* module, const char* name, PyResult<PyObject*> type);

// The layout of every instance: header, native state, borrow flag, and
// whether new_instance put the state in place. The classes are mutable, so
// Python code can replace __new__ and reach object.__new__, which leaves
// zeroed memory where the state belongs: such an instance is refused by
// every method and getter and its state is never destroyed.
template <class State>
struct Instance {
    PyObject_HEAD
    State state;
    BorrowFlag borrow_flag;
    bool built;

    static Instance* from(PyObject* object) noexcept { return reinterpret_cast<Instance*>(object); }

    PyResult<MethodBorrow> take_method_borrow() {
        TRY(check_built());
        return MethodBorrow::take(borrow_flag);
    }
    PyResult<GetterBorrow> take_getter_borrow() {
        TRY(check_built());
        return GetterBorrow::take(borrow_flag);
    }

private:
    PyResult<void> check_built() const {
        if (built) return {};
        return fail(PyExc_TypeError, std::string(ob_base.ob_type->tp_name) + " object was not made by its constructor");
    }
};

struct ClassSpec {
    const char* name;            // "ZarnoReader"
    const char* qualified_name;  // "zarno._tarvex.ZarnoReader"
    const char* doc;             // "ZarnoReader(path)\n--\n\n"
    int basic_size;
    newfunc constructor;
    destructor finalizer;
    PyMethodDef* methods;
    PyGetSetDef* getters;
};

// A process-wide type object, created on first use and never released.
class TypeCell {
public:
    PyResult<PyObject*> get(const ClassSpec& spec);

private:
    PyObject* type_ = nullptr;
};

// Creates an instance of `subtype` through object.__new__ and moves the
// prepared state in. On failure the state is dropped as in finalisation.
template <class State>
PyResult<Ref> new_instance(PyTypeObject* subtype, State&& state) {
    Ref empty = Ref::checked(PyTuple_New(0));
    Ref object = Ref::steal(PyBaseObject_Type.tp_new(subtype, empty.get(), nullptr));
    if (!object) return fail_fetched();
    auto* instance = Instance<std::decay_t<State>>::from(object.get());
    new (&instance->state) std::decay_t<State>(std::forward<State>(state));
    new (&instance->borrow_flag) BorrowFlag(0);
    instance->built = true;
    return object;
}

// tp_dealloc of every class: drops the native state, frees the memory and
// releases the instance's reference to its heap type.
template <class State>
void dealloc_instance(PyObject* object) noexcept {
    auto* instance = Instance<State>::from(object);
    if (instance->built) finalizer_guard([&] { instance->state.~State(); });
    PyTypeObject* type = Py_TYPE(object);
    type->tp_free(object);
    Py_DECREF(type);
}

// Entry helpers for methods and getters of Instance<State>.
template <class State, class Body>
PyObject* method_entry(PyObject* self, Body&& body) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        auto* instance = Instance<State>::from(self);
        TRY_ASSIGN(MethodBorrow borrow, instance->take_method_borrow());
        return body(instance->state);
    });
}

// The same for a method with arguments: binds them against `Signature`
// first, then runs body(bound, state).
template <class State, const CallSignature& Signature, class Body>
PyObject* method_entry_with_arguments(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                                      Body&& body) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        TRY_ASSIGN(BoundArguments bound, parse_call_arguments(Signature, args, nargs, kwnames));
        auto* instance = Instance<State>::from(self);
        TRY_ASSIGN(MethodBorrow borrow, instance->take_method_borrow());
        return body(bound, instance->state);
    });
}

template <class State, class Body>
PyObject* getter_entry(PyObject* self, Body&& body) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        auto* instance = Instance<State>::from(self);
        TRY_ASSIGN(GetterBorrow borrow, instance->take_getter_borrow());
        return body(static_cast<const State&>(instance->state));
    });
}

// Casts for the method tables.
template <class F>
PyCFunction as_cfunction(F* function) noexcept {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

}  // namespace tarvex
