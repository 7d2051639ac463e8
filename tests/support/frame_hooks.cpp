// Hooks into the call frame: a class whose method can be held busy with the
// lock released, internal faults, and the operating-system error mapping.

#include <atomic>
#include <chrono>
#include <thread>

#include "io/file.hpp"
#include "lib/module_setup.hpp"
#include "testing_module.hpp"

namespace tarvex::testing {
namespace {

// Two process-wide flags let one thread hold a Busy instance inside block() while another watches
// and frees it. block() raises blocked and waits for release_requested, wait_blocked() waits for
// the former, and unblock() sets the latter. The expected order is block() on one thread, then
// wait_blocked(), the calls under test and unblock() on another. The flags are shared by all
// instances, so only one block() can be run at a time. The remaining hooks are independent and
// provoke internal faults, system errors and a reference dropped without the lock.
std::atomic<bool> blocked{false};
std::atomic<bool> release_requested{false};

struct BusyState {
    int value = 1;
};

// Polls every millisecond and gives up after 20 seconds, so a test that never sets the flag fails
// instead of hanging. The steady clock keeps the limit unaffected by changes to the system time.
bool wait_for(const std::atomic<bool>& flag) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!flag.load()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Busy.block(): holds the instance with the lock released until unblock().
PyObject* busy_block(PyObject* self, PyObject*) noexcept {
    return method_entry<BusyState>(self, [](BusyState&) -> PyResult<Ref> {
        bool released = run_unlocked([] {
            // The old request is cleared before blocked is raised. In the reverse order, an
            // unblock() sent right after wait_blocked() returned could be erased, and this call
            // would wait until the deadline. It also means that an unblock() sent before block()
            // has no effect.
            release_requested = false;
            blocked = true;
            bool ok = wait_for(release_requested);
            // Cleared after a timeout too, so that the next wait_blocked() does not see a stale
            // flag.
            blocked = false;
            return ok;
        });
        if (!released) return fail(PyExc_RuntimeError, "never released");
        return none();
    });
}

PyObject* busy_poke(PyObject* self, PyObject*) noexcept {
    // The body does nothing, so the outcome shows only whether method_entry admitted the call.
    return method_entry<BusyState>(self, [](BusyState&) -> PyResult<Ref> { return none(); });
}

PyObject* busy_value(PyObject* self, void*) noexcept {
    return getter_entry<BusyState>(self, [](const BusyState& state) -> PyResult<Ref> { return new_int(state.value); });
}

constexpr CallSignature kBusyNew = make_signature("Busy", "__new__", {}, 0);

PyObject* busy_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        // The signature has no parameters, so this call is made only for its error when arguments
        // are passed.
        TRY(parse_call_arguments(kBusyNew, args, kwargs));
        return new_instance(type, BusyState{});
    });
}

PyMethodDef busy_methods[] = {
    {"block", busy_block, METH_NOARGS, "block($self)\n--\n\n"},
    {"poke", busy_poke, METH_NOARGS, "poke($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};
PyGetSetDef busy_getters[] = {{"value", busy_value, nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr, nullptr, nullptr}};
// The size, the deallocator and the instance made in busy_new must all use the same state type.
const ClassSpec busy_spec = {"Busy", "_tarvex_testing.Busy", "Busy()\n--\n\n", sizeof(Instance<BusyState>),
                             busy_new, dealloc_instance<BusyState>, busy_methods, busy_getters};
TypeCell busy_cell;

PyObject* wait_blocked(PyObject*, PyObject*) noexcept {
    return entry_guard([]() -> PyResult<Ref> {
        // The wait runs without the lock, because the thread that is to enter block() needs it to
        // get there.
        if (!run_unlocked([] { return wait_for(blocked); })) return fail(PyExc_RuntimeError, "never blocked");
        return none();
    });
}

PyObject* unblock(PyObject*, PyObject*) noexcept {
    // Storing to an atomic neither fails nor throws, so no entry_guard is needed.
    release_requested = true;
    Py_RETURN_NONE;
}

// fault(message): a broken invariant; the empty text uses the generic one.
PyObject* fault(PyObject*, PyObject* message) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        TRY_ASSIGN(std::string text, extract_string(message));
        // The hook is noexcept, so the exception has to be caught in entry_guard; leaving the
        // function would end the process.
        throw InternalFault(text);
    });
}

// fault_through(callable): calls back into Python; an internal fault that
// comes back from there is raised as a fresh one.
PyObject* fault_through(PyObject*, PyObject* callable) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        Ref result = Ref::steal(PyObject_CallNoArgs(callable));
        // A null result means the callable left a Python exception pending, and fail_fetched picks
        // that up.
        if (!result) return fail_fetched();
        return result;
    });
}

constexpr CallSignature kOsError = make_signature(nullptr, "os_error", {"error_number", "file_name", "plain"}, 1);

// os_error(error_number, file_name=None, plain=False): raises the mapped error.
PyObject* os_error(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        TRY_ASSIGN(BoundArguments bound, parse_call_arguments(kOsError, args, nargs, kwnames));
        TRY_ASSIGN(std::int64_t number, convert_argument(bound, 0, extract_int));
        TRY_ASSIGN(std::optional<std::string> name, convert_optional_argument(bound, 1, extract_string));
        TRY_ASSIGN(bool plain, convert_argument_or(bound, 2, extract_bool, false));
        auto error = zarno::io::IoError::from_errno(static_cast<int>(number));
        // The file name is used only by the full mapping; with plain set it is converted but
        // ignored.
        return std::unexpected(plain ? plain_io_error_to_python(error) : io_error_to_python(error, name));
    });
}

// open_path(path): opens for reading through the file door, plain mapping.
PyObject* open_path(PyObject*, PyObject* path) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        TRY_ASSIGN(std::string text, extract_string(path));
        // The open yields a native error value, which is converted only after the lock is back.
        auto file = run_unlocked([&] { return zarno::io::open_for_reading(text); });
        if (!file) return std::unexpected(plain_io_error_to_python(file.error()));
        return none();
    });
}

// release_unlocked(object): drops a reference while the lock is released,
// so that it is deferred and applied when the lock is back.
PyObject* release_unlocked(PyObject*, PyObject* object) noexcept {
    return entry_guard([&]() -> PyResult<Ref> {
        Ref held = Ref::borrow(object);
        // The assignment drops the reference inside the unlocked block. Afterwards held is empty,
        // so its destructor has nothing left to release.
        run_unlocked([&] { held = Ref(); });
        return none();
    });
}

PyObject* fault_type(PyObject*, PyObject*) noexcept {
    PyObject* type = internal_fault_type();
    // The caller must receive a reference of its own. The X form accepts null, in which case null
    // is returned.
    Py_XINCREF(type);
    return type;
}

PyMethodDef functions[] = {
    {"wait_blocked", wait_blocked, METH_NOARGS, nullptr},
    {"unblock", unblock, METH_NOARGS, nullptr},
    {"fault", fault, METH_O, nullptr},
    {"fault_through", fault_through, METH_O, nullptr},
    {"os_error", as_cfunction(os_error), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"open_path", open_path, METH_O, nullptr},
    {"release_unlocked", release_unlocked, METH_O, nullptr},
    {"internal_fault_type", fault_type, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyResult<void> add_busy(PyObject* module) {
    TRY_ASSIGN(PyObject * type, busy_cell.get(busy_spec));
    // PyModule_AddObjectRef takes its own reference instead of stealing one, so the type pointer
    // from the cell needs no extra count.
    if (PyModule_AddObjectRef(module, "Busy", type) < 0) return fail_fetched();
    return {};
}

// A class cannot be listed among the functions, so add_busy is passed along to add it to the
// module.
const HookTable table(functions, add_busy);

}  // namespace
}  // namespace tarvex::testing
