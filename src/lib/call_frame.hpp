#pragma once
// The one frame every Python-visible entry runs in: argument binding and
// conversion with the interpreter's own messages, the per-instance borrow
// flag, release of the interpreter lock, and raising of errors. Nothing
// thrown inside a guard crosses into the interpreter.

#include <Python.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/internal_fault.hpp"
#include "lib/lazy_exception.hpp"
#include "lib/py_ref.hpp"

namespace tarvex {

// ---- signatures and binding ---------------------------------------------

inline constexpr std::size_t kMaxParameters = 12;

struct CallSignature {
    const char* class_name;  // null for module functions
    const char* function_name;
    std::array<const char*, kMaxParameters> parameters;
    std::size_t parameter_count;
    std::size_t required;

    // "{}()" or "{}.{}()".
    std::string display_name() const;
};

// Builds a signature from a parameter list; `required` leading ones.
constexpr CallSignature make_signature(const char* class_name, const char* function_name,
                                       std::initializer_list<const char*> parameters,
                                       std::size_t required) {
    CallSignature signature{class_name, function_name, {}, parameters.size(), required};
    std::size_t i = 0;
    for (const char* p : parameters) signature.parameters[i++] = p;
    return signature;
}

// Bound arguments: one owned slot per parameter, empty when not given.
class BoundArguments {
public:
    explicit BoundArguments(const CallSignature& signature) : signature_(&signature) {}
    PyObject* operator[](std::size_t i) const noexcept { return slots_[i].get(); }
    bool has(std::size_t i) const noexcept { return static_cast<bool>(slots_[i]); }
    // Given and not None.
    bool present(std::size_t i) const noexcept { return has(i) && slots_[i].get() != Py_None; }
    const char* name(std::size_t i) const noexcept { return signature_->parameters[i]; }
    const CallSignature& signature() const noexcept { return *signature_; }
    Ref& slot(std::size_t i) noexcept { return slots_[i]; }

private:
    const CallSignature* signature_;
    std::array<Ref, kMaxParameters> slots_{};
};

// Vector-call form.
PyResult<BoundArguments> parse_call_arguments(const CallSignature& signature, PyObject* const* args,
                                              Py_ssize_t nargs, PyObject* kwnames);
// Tuple and keyword-dict form (constructors).
PyResult<BoundArguments> parse_call_arguments(const CallSignature& signature, PyObject* args,
                                              PyObject* kwargs);

// Adds the note "while processing '{}'" and returns the same exception.
LazyException annotate_argument_error(LazyException error, const char* parameter);

// ---- conversions --------------------------------------------------------

// A UTF-8 view of a str; valid while the str lives.
PyResult<std::string_view> extract_str(PyObject* object);
// An owned UTF-8 copy of a str, counted in the thread's active
// HostTextTally when an exporter has one.
PyResult<std::string> extract_string(PyObject* object);
PyResult<bool> extract_bool(PyObject* object);
PyResult<std::uint64_t> extract_index(PyObject* object);
PyResult<std::int64_t> extract_int(PyObject* object);
// A read-only view of a bytes object.
PyResult<std::string_view> extract_bytes(PyObject* object);
// The bytes of a bytes or bytearray argument (or of a subclass). A bytes
// object cannot change, so it is read in place while the caller holds the
// argument; a bytearray could change while the lock is released, so it is
// copied.
class BytesInput {
public:
    static BytesInput borrowed(std::string_view bytes) { return BytesInput(bytes, {}, false); }
    static BytesInput copied(std::string bytes) { return BytesInput({}, std::move(bytes), true); }
    std::string_view view() const noexcept { return copied_ ? std::string_view(copy_) : borrowed_; }

private:
    BytesInput(std::string_view borrowed, std::string copy, bool copied)
        : borrowed_(borrowed), copy_(std::move(copy)), copied_(copied) {}
    std::string_view borrowed_;
    std::string copy_;
    bool copied_;
};
PyResult<BytesInput> extract_bytes_like(PyObject* object);
PyResult<std::vector<std::string>> extract_str_sequence(PyObject* object);
// A tuple of exactly `length` items (borrowed): TypeError for another type,
// ValueError "expected tuple of length {}, but got tuple of length {}".
PyResult<PyObject*> extract_tuple_of_length(PyObject* object, Py_ssize_t length);
// collections.abc.Sequence, imported once and kept for the process.
PyResult<PyObject*> sequence_type();
// A sequence that is not a str: list and tuple directly, anything else by
// isinstance against Sequence.
PyResult<void> check_sequence(PyObject* object);

// Converts argument i with `convert`, annotating a failure with its name.
template <class Convert>
auto convert_argument(const BoundArguments& arguments, std::size_t i, Convert convert)
    -> decltype(convert(std::declval<PyObject*>())) {
    auto result = convert(arguments[i]);
    if (!result) return std::unexpected(annotate_argument_error(std::move(result).error(), arguments.name(i)));
    return result;
}

// Converts argument i when given and not None; absent otherwise.
template <class Convert>
auto convert_optional_argument(const BoundArguments& arguments, std::size_t i, Convert convert)
    -> PyResult<std::optional<typename decltype(convert(std::declval<PyObject*>()))::value_type>> {
    using Value = typename decltype(convert(std::declval<PyObject*>()))::value_type;
    if (!arguments.present(i)) return std::optional<Value>{};
    auto result = convert_argument(arguments, i, convert);
    if (!result) return std::unexpected(std::move(result).error());
    return std::optional<Value>(std::move(*result));
}

// Converts argument i when given, else returns `fallback`.
template <class Convert, class Value>
auto convert_argument_or(const BoundArguments& arguments, std::size_t i, Convert convert, Value fallback)
    -> decltype(convert(std::declval<PyObject*>())) {
    if (!arguments.has(i)) return fallback;
    return convert_argument(arguments, i, convert);
}

// ---- borrow flag ----------------------------------------------------------

using BorrowFlag = std::atomic<std::int64_t>;

// Exclusive use by a method, for its whole run.
class MethodBorrow {
public:
    static PyResult<MethodBorrow> take(BorrowFlag& flag);
    MethodBorrow(MethodBorrow&& other) noexcept : flag_(std::exchange(other.flag_, nullptr)) {}
    MethodBorrow(const MethodBorrow&) = delete;
    ~MethodBorrow() {
        if (flag_ != nullptr) flag_->store(0, std::memory_order_release);
    }

private:
    explicit MethodBorrow(BorrowFlag& flag) : flag_(&flag) {}
    BorrowFlag* flag_;
};

// Shared use by a getter.
class GetterBorrow {
public:
    static PyResult<GetterBorrow> take(BorrowFlag& flag);
    GetterBorrow(GetterBorrow&& other) noexcept : flag_(std::exchange(other.flag_, nullptr)) {}
    GetterBorrow(const GetterBorrow&) = delete;
    ~GetterBorrow() {
        if (flag_ != nullptr) flag_->fetch_sub(1, std::memory_order_release);
    }

private:
    explicit GetterBorrow(BorrowFlag& flag) : flag_(&flag) {}
    BorrowFlag* flag_;
};

// ---- the lock -------------------------------------------------------------

// Runs native work with the interpreter lock released. The work must not
// touch Python objects; dropping a Ref inside it is deferred safely.
template <class Work>
decltype(auto) run_unlocked(Work&& work) {
    struct Relock {
        int saved_depth;
        PyThreadState* state;
        ~Relock() {
            lock_depth = saved_depth;
            PyEval_RestoreThread(state);
            apply_pending_releases();
        }
    };
    Relock relock{lock_depth, nullptr};
    lock_depth = 0;
    relock.state = PyEval_SaveThread();
    return std::forward<Work>(work)();
}

// ---- guards ---------------------------------------------------------------

// Host code that an entry calls (a host class, an attribute getter, a dict
// subclass, __str__) can call the module again, and each such level takes
// kilobytes of C stack that the interpreter's recursion limit does not
// count. Entries nested deeper than this on one thread are refused with
// RecursionError.
inline constexpr int kMaxEntryNesting = 64;
inline constexpr const char* kEntryNestingMessage =
    "maximum recursion depth exceeded while calling into zarno._tarvex (more than 64 nested calls)";

// Entries of this module the current thread is inside, refused ones
// included (each restores it on exit).
inline constinit thread_local int entry_nesting __attribute__((tls_model("initial-exec"))) = 0;

namespace detail {
struct NestingScope {
    NestingScope() noexcept { ++entry_nesting; }
    ~NestingScope() { --entry_nesting; }
    bool refused() const noexcept { return entry_nesting > kMaxEntryNesting; }
};
struct DepthScope {
    DepthScope() noexcept {
        ++lock_depth;
        apply_pending_releases();
    }
    ~DepthScope() { --lock_depth; }
};
void raise_fault(const InternalFault& fault) noexcept;
void raise_fault_message(const char* message) noexcept;
}  // namespace detail

// Runs one entry: returns a new reference or null with an exception set.
template <class Body>
PyObject* entry_guard(Body&& body) noexcept {
    detail::NestingScope nesting;
    if (nesting.refused()) [[unlikely]] {
        PyErr_SetString(PyExc_RecursionError, kEntryNestingMessage);
        return nullptr;
    }
    detail::DepthScope depth;
    try {
        PyResult<Ref> result = std::forward<Body>(body)();
        if (result) return result->release();
        result.error().restore();
        return nullptr;
    } catch (const InternalFault& fault) {
        detail::raise_fault(fault);
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& error) {
        detail::raise_fault_message(error.what());
    } catch (...) {
        detail::raise_fault_message(nullptr);
    }
    return nullptr;
}

// The same for finalisers: errors and faults go to the unraisable hook.
template <class Body>
void finalizer_guard(Body&& body) noexcept {
    detail::DepthScope depth;
    PyObject* saved = PyErr_GetRaisedException();
    try {
        std::forward<Body>(body)();
    } catch (const InternalFault& fault) {
        detail::raise_fault(fault);
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& error) {
        detail::raise_fault_message(error.what());
    } catch (...) {
        detail::raise_fault_message(nullptr);
    }
    if (PyErr_Occurred()) PyErr_WriteUnraisable(nullptr);
    PyErr_SetRaisedException(saved);
}

// ---- small result builders (lock held) ------------------------------------

Ref new_str(std::string_view text);
Ref new_int(std::int64_t value);
Ref new_uint(std::uint64_t value);
Ref new_bool(bool value);
Ref none();
// None for an absent text.
Ref new_optional_str(const std::optional<std::string>& text);
Ref new_str_list(const std::vector<std::string>& texts);

// ---- batch readers --------------------------------------------------------

inline constexpr std::uint64_t kDefaultBatchSize = 256;
inline constexpr std::uint64_t kMaxBatchSize = 16384;

// ValueError "batch_size must be between 1 and 16384" outside 1..16384.
PyResult<void> check_batch_size(std::uint64_t batch_size);
// Argument i as a batch size: 256 when not given, else an unsigned integer
// in 1..16384.
PyResult<std::uint64_t> batch_size_argument(const BoundArguments& bound, std::size_t i);

}  // namespace tarvex
