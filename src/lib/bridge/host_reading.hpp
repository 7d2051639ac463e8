#pragma once
// Reading host objects: attribute lookups by name, optional attributes, the
// dict test, and a dict walk that survives host code changing the dict while
// it is walked. Exceptions of lookups pass unchanged.

#include <Python.h>

#include <optional>
#include <string>

#include "lib/call_frame.hpp"
#include "lib/internal_fault.hpp"
#include "lib/lazy_exception.hpp"
#include "lib/py_ref.hpp"

namespace tarvex {

// An attribute name made into an interned str on first use and kept for the
// process, so that lookups do not build a new str each time.
class AttrName {
public:
    constexpr explicit AttrName(const char* text) noexcept : text_(text) {}
    // The interned str (lock held); memory exhaustion is an internal fault.
    PyObject* get();
    const char* text() const noexcept { return text_; }

private:
    const char* text_;
    PyObject* object_ = nullptr;
};

// object.name, or the lookup's exception.
PyResult<Ref> get_attr(PyObject* object, AttrName& name);
// object.name with None read as absent.
PyResult<std::optional<Ref>> optional_attr(PyObject* object, AttrName& name);
// object.name when the object has it; absent when the lookup raises
// AttributeError (cleared); any other exception passes.
PyResult<std::optional<Ref>> lookup_attr_if_any(PyObject* object, AttrName& name);

// A dict or dict subclass passes; anything else is ValueError
// "{name} must be a dict".
PyResult<void> require_dict_attr(PyObject* value, const char* name);

// Steps through a dict's own entries in order (a subclass's iteration
// methods are not used), also across host code and lock releases between
// steps. A dict that changes size, or yields more entries than it held at
// the start, is an internal fault: its walk cannot be trusted any more.
class DictCursor {
public:
    explicit DictCursor(PyObject* dict)
        : dict_(Ref::borrow(dict)), size_(PyDict_GET_SIZE(dict)), remaining_(size_) {}

    // The next entry, each held while the caller uses it (host code may drop
    // them from the dict), or false at the end.
    bool next(Ref& key, Ref& value) {
        if (PyDict_GET_SIZE(dict_.get()) != size_) throw InternalFault("dictionary changed size during iteration");
        PyObject* borrowed_key = nullptr;
        PyObject* borrowed_value = nullptr;
        if (!PyDict_Next(dict_.get(), &position_, &borrowed_key, &borrowed_value)) return false;
        if (remaining_ == 0) throw InternalFault("dictionary keys changed during iteration");
        --remaining_;
        key = Ref::borrow(borrowed_key);
        value = Ref::borrow(borrowed_value);
        return true;
    }

private:
    Ref dict_;
    Py_ssize_t size_;       // entries at the start
    Py_ssize_t remaining_;  // entries still to come if nothing changes
    Py_ssize_t position_ = 0;
};

// Visits every entry of a dict through a DictCursor.
template <class Visit>
PyResult<void> walk_dict(PyObject* dict, Visit&& visit) {
    DictCursor cursor(dict);
    Ref key;
    Ref value;
    while (cursor.next(key, value)) TRY(visit(key.get(), value.get()));
    return {};
}

// Walks a dict of str to str, handing each pair as owned texts to `sink`;
// the first key or value that is not a str ends the walk with its error.
template <class Sink>
PyResult<void> walk_string_pairs(PyObject* dict, Sink&& sink) {
    return walk_dict(dict, [&](PyObject* key, PyObject* item) -> PyResult<void> {
        TRY_ASSIGN(std::string key_text, extract_string(key));
        TRY_ASSIGN(std::string value_text, extract_string(item));
        sink(std::move(key_text), std::move(value_text));
        return {};
    });
}

}  // namespace tarvex
