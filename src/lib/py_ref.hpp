#pragma once
// Owning references to Python objects. A release requested while this
// thread does not hold the interpreter lock inside one of our entries
// (lock_depth 0, e.g. inside run_unlocked) is deferred to a process-wide
// list that the next entry or lock re-acquisition applies.

#include <Python.h>

#include <utility>

namespace tarvex {

// Guarded entries of this module the current thread is inside while it
// holds the interpreter lock; 0 while run_unlocked has released it.
// Read on every reference release, so it is reached without a call into the
// dynamic linker: the initial-exec model takes four bytes of the static TLS
// space that the C library keeps for modules loaded at run time.
inline constinit thread_local int lock_depth __attribute__((tls_model("initial-exec"))) = 0;

// Queues a reference whose release was requested without the lock.
void defer_release(PyObject* object) noexcept;

// Releases a reference now, or defers it when the lock is not held.
inline void release_reference(PyObject* object) noexcept {
    if (lock_depth >= 1) [[likely]] {
        Py_DECREF(object);
        return;
    }
    defer_release(object);
}

// Applies deferred releases; the lock must be held.
void apply_pending_releases() noexcept;

class Ref {
public:
    Ref() noexcept = default;
    Ref(std::nullptr_t) noexcept {}
    // Takes over a new reference (may be null).
    static Ref steal(PyObject* object) noexcept { return Ref(object); }
    // Adds a reference to a borrowed one.
    static Ref borrow(PyObject* object) noexcept {
        Py_XINCREF(object);
        return Ref(object);
    }
    // Takes over the result of a C-API object constructor; a null result
    // (only when memory is exhausted) becomes the internal fault
    // "PyObject pointer is null" after the pending exception is reported.
    static Ref checked(PyObject* object);

    Ref(const Ref& other) noexcept : object_(other.object_) { Py_XINCREF(object_); }
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~Ref() {
        if (object_ != nullptr) release_reference(object_);
    }

    PyObject* get() const noexcept { return object_; }
    PyObject* release() noexcept { return std::exchange(object_, nullptr); }
    explicit operator bool() const noexcept { return object_ != nullptr; }

private:
    explicit Ref(PyObject* object) noexcept : object_(object) {}
    PyObject* object_ = nullptr;
};

}  // namespace tarvex
