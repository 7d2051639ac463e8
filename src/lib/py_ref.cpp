#include "lib/py_ref.hpp"

#include <atomic>
#include <mutex>
#include <vector>

#include "lib/internal_fault.hpp"

namespace tarvex {

thread_local int lock_depth = 0;

namespace {

struct PendingReleases {
    std::mutex mutex;
    std::vector<PyObject*> objects;
};

// Created on the first deferred release, then kept for the process.
std::atomic<PendingReleases*> pending{nullptr};

PendingReleases& pending_list() {
    PendingReleases* list = pending.load(std::memory_order_acquire);
    if (list != nullptr) return *list;
    auto* fresh = new PendingReleases();
    if (!pending.compare_exchange_strong(list, fresh, std::memory_order_acq_rel)) {
        delete fresh;
        return *list;
    }
    return *fresh;
}

}  // namespace

void release_reference(PyObject* object) noexcept {
    if (lock_depth >= 1) {
        Py_DECREF(object);
        return;
    }
    try {
        PendingReleases& list = pending_list();
        std::lock_guard guard(list.mutex);
        list.objects.push_back(object);
    } catch (...) {
        // Out of memory while deferring: leaking one reference is the only
        // safe choice without the lock.
    }
}

void apply_pending_releases() noexcept {
    PendingReleases* list = pending.load(std::memory_order_acquire);
    if (list == nullptr) return;
    std::vector<PyObject*> taken;
    {
        std::lock_guard guard(list->mutex);
        taken.swap(list->objects);
    }
    for (PyObject* object : taken) Py_DECREF(object);
}

Ref Ref::checked(PyObject* object) {
    if (object == nullptr) {
        PyErr_WriteUnraisable(nullptr);
        throw InternalFault("PyObject pointer is null");
    }
    return Ref(object);
}

}  // namespace tarvex
