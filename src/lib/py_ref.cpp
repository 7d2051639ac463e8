#include "lib/py_ref.hpp"

#include <atomic>
#include <mutex>
#include <vector>

#include "lib/internal_fault.hpp"

namespace tarvex {

namespace {

struct PendingReleases {
    std::mutex mutex;
    std::vector<PyObject*> objects;
    // Whether `objects` may hold anything: set under the mutex with each
    // deferral, cleared under it when the list is taken out, so that entries
    // skip the mutex while nothing is waiting.
    std::atomic<bool> waiting{false};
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

void defer_release(PyObject* object) noexcept {
    try {
        PendingReleases& list = pending_list();
        std::lock_guard guard(list.mutex);
        list.objects.push_back(object);
        list.waiting.store(true, std::memory_order_release);
    } catch (...) {
        // Out of memory while deferring: leaking one reference is the only
        // safe choice without the lock.
    }
}

void apply_pending_releases() noexcept {
    PendingReleases* list = pending.load(std::memory_order_acquire);
    // A deferral racing with this check is applied by the next entry, as it
    // would be had it come just after the list was taken out.
    if (list == nullptr || !list->waiting.load(std::memory_order_acquire)) return;
    std::vector<PyObject*> taken;
    {
        std::lock_guard guard(list->mutex);
        taken.swap(list->objects);
        list->waiting.store(false, std::memory_order_relaxed);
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
