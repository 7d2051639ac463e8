/*
 * Turns the arguments of a Python call into C++ values and C++ values into basic Python objects. A
 * call first goes through one of the two parse_call_arguments forms, which fill the slots of a
 * BoundArguments; the extract functions then check and convert single objects, and
 * batch_size_argument shows both steps joined. Failures travel back as a PyResult holding a
 * LazyException. Views returned by extract_str and extract_bytes point into the Python object, so
 * that object must outlive them. Apart from argument handling, two guards share an atomic flag
 * that keeps an exclusive method call apart from concurrent getters.
 */
#include "lib/call_frame.hpp"

#include <cstring>

#include "lib/host_text_tally.hpp"

namespace tarvex {

// Gives "Class.name()" when a class name is set and "name()" when it is null, the form that the
// argument errors below start with.
std::string CallSignature::display_name() const {
    std::string out;
    if (class_name != nullptr) {
        out += class_name;
        out += '.';
    }
    out += function_name;
    out += "()";
    return out;
}

namespace {

std::string were(Py_ssize_t n) { return n == 1 ? "was" : "were"; }

// With required 1, parameter_count 3 and 4 given, the text reads "takes from 1 to 3 positional
// arguments but 4 were given"; when nothing is optional the range shrinks to the single count.
LazyException too_many_positional(const CallSignature& signature, Py_ssize_t given) {
    std::string text = signature.display_name() + " takes ";
    if (signature.required == signature.parameter_count) {
        text += std::to_string(signature.parameter_count);
    } else {
        text += "from " + std::to_string(signature.required) + " to " + std::to_string(signature.parameter_count);
    }
    text += " positional arguments but " + std::to_string(given) + " " + were(given) + " given";
    return LazyException::message(PyExc_TypeError, std::move(text));
}

// The name goes into the message as the str it is, so that one holding a
// lone surrogate is shown too.
std::unexpected<LazyException> unexpected_keyword(const CallSignature& signature, PyObject* name) {
    // The temporary from display_name() lives until the end of this full expression, so its
    // c_str() stays valid while the message is formatted.
    PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%U'", signature.display_name().c_str(),
                 name);
    return fail_fetched();
}

// Binds one keyword; false with the error when it cannot.
PyResult<void> bind_keyword(const CallSignature& signature, BoundArguments& bound, PyObject* name,
                            PyObject* value) {
    // A dict passed as kwargs can hold keys of other types, so the type is checked before the key
    // is read as text.
    if (!PyUnicode_Check(name)) return fail(PyExc_TypeError, signature.display_name() + " keywords must be strings");
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(name, &size);
    if (utf8 == nullptr) {
        // A name that UTF-8 cannot hold (a lone surrogate) names no
        // parameter.
        PyErr_Clear();
        return unexpected_keyword(signature, name);
    }
    std::string_view key(utf8, static_cast<std::size_t>(size));
    // A linear search over the parameter names; the index found is also the slot index, since
    // slots follow the order of signature.parameters.
    for (std::size_t i = 0; i < signature.parameter_count; ++i) {
        if (key != signature.parameters[i]) continue;
        // The slot may have been filled by a positional argument, which is bound before any
        // keyword; overwriting it would silently drop that value.
        if (bound.has(i))
            return fail(PyExc_TypeError, signature.display_name() + " got multiple values for argument '" +
                                             std::string(key) + "'");
        bound.slot(i) = Ref::borrow(value);
        return {};
    }
    return unexpected_keyword(signature, name);
}

// Must run after both positional and keyword binding, as either can fill a slot. The required
// parameters are the first signature.required ones, so optional ones are not looked at.
PyResult<void> check_required(const CallSignature& signature, const BoundArguments& bound) {
    std::vector<const char*> missing;
    for (std::size_t i = 0; i < signature.required; ++i)
        if (!bound.has(i)) missing.push_back(signature.parameters[i]);
    if (missing.empty()) return {};
    std::string text = signature.display_name() + " missing " + std::to_string(missing.size()) +
                       " required positional " + (missing.size() == 1 ? "argument" : "arguments") + ": ";
    // Joins the names as prose: two give "'a' and 'b'", three give "'a', 'b', and 'c'".
    for (std::size_t i = 0; i < missing.size(); ++i) {
        if (i > 0) {
            if (missing.size() == 2) text += " and ";
            else if (i + 1 == missing.size()) text += ", and ";
            else text += ", ";
        }
        text += "'";
        text += missing[i];
        text += "'";
    }
    return fail(PyExc_TypeError, std::move(text));
}

}  // namespace

// The vectorcall form: args holds the positional values followed directly by the keyword values,
// and kwnames, which may be null, names the latter in order. For f(1, 2, x=3), args is 1, 2, 3 and
// kwnames is ("x",), so x is found at args[2 + 0].
PyResult<BoundArguments> parse_call_arguments(const CallSignature& signature, PyObject* const* args,
                                              Py_ssize_t nargs, PyObject* kwnames) {
    BoundArguments bound(signature);
    // nargs may carry the vectorcall offset flag in its top bit; the macro strips it, and the raw
    // value would be useless as a count.
    Py_ssize_t positional = PyVectorcall_NARGS(nargs);
    // Capped at the parameter count so that surplus arguments never index past the last slot; the
    // surplus is reported right after, before any keyword is looked at.
    Py_ssize_t taken = std::min<Py_ssize_t>(positional, static_cast<Py_ssize_t>(signature.parameter_count));
    for (Py_ssize_t i = 0; i < taken; ++i) bound.slot(static_cast<std::size_t>(i)) = Ref::borrow(args[i]);
    if (positional > static_cast<Py_ssize_t>(signature.parameter_count))
        return std::unexpected(too_many_positional(signature, positional));
    if (kwnames != nullptr) {
        Py_ssize_t count = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t k = 0; k < count; ++k)
            TRY(bind_keyword(signature, bound, PyTuple_GET_ITEM(kwnames, k), args[positional + k]));
    }
    TRY(check_required(signature, bound));
    return bound;
}

// The tuple and dict form, with the same order of binding and the same errors as the vectorcall
// form. Either pointer may be null, which counts as no arguments of that kind.
PyResult<BoundArguments> parse_call_arguments(const CallSignature& signature, PyObject* args, PyObject* kwargs) {
    BoundArguments bound(signature);
    Py_ssize_t positional = args != nullptr ? PyTuple_GET_SIZE(args) : 0;
    Py_ssize_t taken = std::min<Py_ssize_t>(positional, static_cast<Py_ssize_t>(signature.parameter_count));
    for (Py_ssize_t i = 0; i < taken; ++i)
        bound.slot(static_cast<std::size_t>(i)) = Ref::borrow(PyTuple_GET_ITEM(args, i));
    if (positional > static_cast<Py_ssize_t>(signature.parameter_count))
        return std::unexpected(too_many_positional(signature, positional));
    if (kwargs != nullptr) {
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        // PyDict_Next needs a position that starts at 0 and is otherwise left alone, and the dict
        // must not change size during the walk. The key and value it yields are borrowed.
        Py_ssize_t position = 0;
        while (PyDict_Next(kwargs, &position, &key, &value)) TRY(bind_keyword(signature, bound, key, value));
    }
    TRY(check_required(signature, bound));
    return bound;
}

// Adds a note naming the parameter while leaving the error's type and message as they are. The
// error is materialized first because add_note is called on the exception object. A failure to add
// the note is cleared, so the caller still gets the original error.
LazyException annotate_argument_error(LazyException error, const char* parameter) {
    error.materialize();
    std::string note = std::string("while processing '") + parameter + "'";
    Ref text = Ref::steal(PyUnicode_FromStringAndSize(note.data(), static_cast<Py_ssize_t>(note.size())));
    if (text) {
        Ref result = Ref::steal(PyObject_CallMethod(error.object(), "add_note", "O", text.get()));
        if (!result) PyErr_Clear();
    } else {
        PyErr_Clear();
    }
    return error;
}

// The view points at the UTF-8 form that the interpreter caches inside the str, so it is valid
// only while the object lives. A lone surrogate makes the encoding fail, and that error is
// returned.
PyResult<std::string_view> extract_str(PyObject* object) {
    if (!PyUnicode_Check(object)) return std::unexpected(type_mismatch_error(object, "str"));
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(object, &size);
    if (utf8 == nullptr) return fail_fetched();
    return std::string_view(utf8, static_cast<std::size_t>(size));
}

namespace {

// The UTF-8 form of a str's code points of one width. False at a surrogate,
// which UTF-8 cannot carry.
template <class Unit>
bool encode_utf8(const Unit* units, std::size_t length, std::string& out) {
    // Sizing first keeps the string's capacity exact; the pass has no
    // branches, so the compiler vectorises it.
    std::size_t size = length;
    // Gathered with |= over the whole text and tested once after the loop, so the loop needs no
    // early exit.
    bool surrogate = false;
    for (std::size_t i = 0; i < length; ++i) {
        const char32_t c = units[i];
        // One byte per code point is already counted in the starting size; each threshold reached
        // adds one more. U+20AC passes 0x80 and 0x800, giving 3 bytes.
        size += (c >= 0x80) + (c >= 0x800) + (c >= 0x10000);
        // The subtraction is unsigned, so values below 0xD800 wrap to huge numbers and one
        // comparison covers exactly 0xD800 to 0xDFFF.
        surrogate |= c - 0xD800 < 0x800;
    }
    if (surrogate) return false;
    out.resize(size);
    // The writes below are unchecked and rely on the sizing pass using the same thresholds. U+20AC
    // becomes E2 82 AC, the three bytes counted for it.
    char* p = out.data();
    for (std::size_t i = 0; i < length; ++i) {
        const char32_t c = units[i];
        if (c < 0x80) {
            *p++ = static_cast<char>(c);
        } else if (c < 0x800) {
            *p++ = static_cast<char>(0xC0 | (c >> 6));
            *p++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *p++ = static_cast<char>(0xE0 | (c >> 12));
            *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *p++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *p++ = static_cast<char>(0xF0 | (c >> 18));
            *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *p++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return true;
}

}  // namespace

namespace {

PyResult<std::string> copy_string(PyObject* object) {
    if (!PyUnicode_Check(object)) return std::unexpected(type_mismatch_error(object, "str"));
    const auto length = static_cast<std::size_t>(PyUnicode_GET_LENGTH(object));
    const void* data = PyUnicode_DATA(object);
    // ASCII text is its own UTF-8 form, so the stored bytes are copied without encoding.
    if (PyUnicode_IS_ASCII(object)) return std::string(static_cast<const char*>(data), length);
    // Encoded here rather than through the interpreter, which would keep a
    // UTF-8 copy inside every str read once: a document read for export
    // would grow by its text for the rest of its life.
    std::string text;
    bool encoded = false;
    // A str stores all its code points at one width, 1, 2 or 4 bytes, and the data must be read at
    // that width.
    switch (PyUnicode_KIND(object)) {
        case PyUnicode_1BYTE_KIND:
            encoded = encode_utf8(static_cast<const Py_UCS1*>(data), length, text);
            break;
        case PyUnicode_2BYTE_KIND:
            encoded = encode_utf8(static_cast<const Py_UCS2*>(data), length, text);
            break;
        default:
            encoded = encode_utf8(static_cast<const Py_UCS4*>(data), length, text);
            break;
    }
    if (encoded) return text;
    // A lone surrogate: the interpreter's own encoding error.
    TRY(extract_str(object));
    // Reached only if the interpreter encodes a str that encode_utf8 refused; otherwise the TRY
    // above has already returned.
    return fail(PyExc_SystemError, "a str with a surrogate was encoded as UTF-8");
}

}  // namespace

// Adds the UTF-8 byte size, not the number of code points, to the tally if one is active. Failed
// conversions are not counted.
PyResult<std::string> extract_string(PyObject* object) {
    PyResult<std::string> text = copy_string(object);
    if (HostTextTally* tally = active_host_text_tally(); tally != nullptr && text) tally->add(text->size());
    return text;
}

PyResult<bool> extract_bool(PyObject* object) {
    if (PyBool_Check(object)) return object == Py_True;
    // NumPy's bool scalar is accepted through its __bool__.
    PyTypeObject* type = Py_TYPE(object);
    // A type name may include its module: "numpy.bool_" splits into the name "bool_" and the
    // module "numpy". Without a dot, the module is read from the type's __module__ attribute
    // instead.
    const char* dot = std::strrchr(type->tp_name, '.');
    std::string_view name = dot != nullptr ? std::string_view(dot + 1) : std::string_view(type->tp_name);
    if (name != "bool_" && name != "bool") return std::unexpected(type_mismatch_error(object, "bool"));
    std::string module;
    if (dot != nullptr) {
        module.assign(type->tp_name, dot);
    } else if (Ref attribute = Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__module__"))) {
        Py_ssize_t size = 0;
        if (const char* utf8 = PyUnicode_Check(attribute.get()) ? PyUnicode_AsUTF8AndSize(attribute.get(), &size) : nullptr)
            module.assign(utf8, static_cast<std::size_t>(size));
    }
    // Reading or encoding __module__ may have left an error set. It only means that the module is
    // unknown, so it is dropped and the ordinary type mismatch follows.
    PyErr_Clear();
    if (module == "numpy") {
        if (type->tp_as_number == nullptr || type->tp_as_number->nb_bool == nullptr)
            return fail(PyExc_TypeError,
                        "object of type '" + std::string(name) + "' does not define a '__bool__' conversion");
        int truth = type->tp_as_number->nb_bool(object);
        // nb_bool returns -1 with an exception set when the conversion itself fails.
        if (truth < 0) return fail_fetched();
        return truth != 0;
    }
    return std::unexpected(type_mismatch_error(object, "bool"));
}

// Accepts an int or any object with __index__, so a float is refused. Negative values and those
// above 64 bits fail with the interpreter's overflow error.
PyResult<std::uint64_t> extract_index(PyObject* object) {
    Ref number;
    if (PyLong_Check(object)) {
        number = Ref::borrow(object);
    } else {
        number = Ref::steal(PyNumber_Index(object));
        if (!number) return fail_fetched();
    }
    unsigned long long value = PyLong_AsUnsignedLongLong(number.get());
    // The error return equals the largest 64-bit value, which is also a valid result, so only a
    // pending exception tells the two apart.
    if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return fail_fetched();
    return static_cast<std::uint64_t>(value);
}

PyResult<std::int64_t> extract_int(PyObject* object) {
    Ref number = Ref::steal(PyNumber_Index(object));
    if (!number) return fail_fetched();
    long long value = PyLong_AsLongLong(number.get());
    // -1 is both the error marker and an ordinary value, hence the second test.
    if (value == -1 && PyErr_Occurred()) return fail_fetched();
    return static_cast<std::int64_t>(value);
}

PyResult<std::string_view> extract_bytes(PyObject* object) {
    if (!PyBytes_Check(object)) return std::unexpected(type_mismatch_error(object, "bytes"));
    return std::string_view(PyBytes_AS_STRING(object), static_cast<std::size_t>(PyBytes_GET_SIZE(object)));
}

// A bytes object cannot change, so its buffer is only borrowed and the object must outlive the
// result. A bytearray can be changed or resized by Python code later, so its content is copied.
PyResult<BytesInput> extract_bytes_like(PyObject* object) {
    if (PyBytes_Check(object)) {
        return BytesInput::borrowed(
            std::string_view(PyBytes_AS_STRING(object), static_cast<std::size_t>(PyBytes_GET_SIZE(object))));
    }
    if (PyByteArray_Check(object)) {
        return BytesInput::copied(
            std::string(PyByteArray_AS_STRING(object), static_cast<std::size_t>(PyByteArray_GET_SIZE(object))));
    }
    return std::unexpected(type_mismatch_error(object, "bytes | bytearray"));
}

// Returns a borrowed pointer to collections.abc.Sequence, looked up on first use; callers must not
// release it.
PyResult<PyObject*> sequence_type() {
    static PyObject* cached = nullptr;
    if (cached != nullptr) return cached;
    Ref module = Ref::steal(PyImport_ImportModule("collections.abc"));
    if (!module) return fail_fetched();
    PyObject* type = PyObject_GetAttrString(module.get(), "Sequence");
    if (type == nullptr) return fail_fetched();
    // The import can run Python code and let another thread in, so the cache may have been filled
    // meanwhile. The first type stored stays and the extra reference is released.
    if (cached == nullptr) cached = type;  // kept for the process
    else Py_DECREF(type);
    return cached;
}

// Returns the same pointer it was given, without a new reference.
PyResult<PyObject*> extract_tuple_of_length(PyObject* object, Py_ssize_t length) {
    if (!PyTuple_Check(object)) return std::unexpected(type_mismatch_error(object, "tuple"));
    Py_ssize_t actual = PyTuple_GET_SIZE(object);
    if (actual != length) {
        return fail(PyExc_ValueError, "expected tuple of length " + std::to_string(length) +
                                          ", but got tuple of length " + std::to_string(actual));
    }
    return object;
}

PyResult<void> check_sequence(PyObject* object) {
    // A str is itself a Sequence and would otherwise pass, to be taken apart into single
    // characters.
    if (PyUnicode_Check(object)) return fail(PyExc_TypeError, "Can't extract `str` to `Vec`");
    // The common types are let through without importing the abstract class or running an instance
    // check.
    if (PyList_Check(object) || PyTuple_Check(object)) return {};
    TRY_ASSIGN(PyObject * sequence, sequence_type());
    int is_sequence = PyObject_IsInstance(object, sequence);
    if (is_sequence < 0) return fail_fetched();
    if (is_sequence == 0) return std::unexpected(type_mismatch_error(object, "Sequence"));
    return {};
}

PyResult<std::vector<std::string>> extract_str_sequence(PyObject* object) {
    TRY(check_sequence(object));
    std::vector<std::string> items;
    Ref iterator = Ref::steal(PyObject_GetIter(object));
    if (!iterator) return fail_fetched();
    while (Ref item = Ref::steal(PyIter_Next(iterator.get()))) {
        TRY_ASSIGN(std::string_view text, extract_str(item.get()));
        // The view dies with item at the end of each pass, so the text is copied into the vector.
        items.emplace_back(text);
    }
    // PyIter_Next returns null both at the end and on an error; without this test a failing
    // iterator would yield a shortened list as if complete.
    if (PyErr_Occurred()) return fail_fetched();
    return items;
}

// Takes exclusive use by moving the flag from 0 to -1. Any other value, whether another method or
// one or more getters, fails at once without waiting. The strong exchange matters because there is
// no retry: a spurious failure would be reported as a borrow.
PyResult<MethodBorrow> MethodBorrow::take(BorrowFlag& flag) {
    std::int64_t expected = 0;
    if (!flag.compare_exchange_strong(expected, -1, std::memory_order_acquire))
        return fail(PyExc_RuntimeError, "Already borrowed");
    return MethodBorrow(flag);
}

// Shared use: the flag counts the getters, so several may hold it together, and only -1 refuses
// them.
PyResult<GetterBorrow> GetterBorrow::take(BorrowFlag& flag) {
    std::int64_t current = flag.load(std::memory_order_relaxed);
    while (current != -1) {
        // A failed exchange reloads current, so the loop retries with the fresh count and tests
        // again for -1. That also makes the weak form's spurious failures harmless.
        if (flag.compare_exchange_weak(current, current + 1, std::memory_order_acquire)) return GetterBorrow(flag);
    }
    return fail(PyExc_RuntimeError, "Already mutably borrowed");
}

namespace detail {
void raise_fault(const InternalFault& fault) noexcept {
    report_internal_fault(fault.what(), fault.where());
    raise_internal_fault(fault.what());
}
// A null message is treated as empty text. The location reported is this function, since a bare
// message carries none of its own.
void raise_fault_message(const char* message) noexcept {
    std::string text = message != nullptr ? message : "";
    report_internal_fault(text, std::source_location::current());
    raise_internal_fault(text);
}
}  // namespace detail

// The text must be UTF-8. Its length is passed along, so embedded null characters are kept.
Ref new_str(std::string_view text) {
    return Ref::checked(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}
Ref new_int(std::int64_t value) { return Ref::checked(PyLong_FromLongLong(value)); }
Ref new_uint(std::uint64_t value) { return Ref::checked(PyLong_FromUnsignedLongLong(value)); }
Ref new_bool(bool value) { return Ref::borrow(value ? Py_True : Py_False); }
Ref none() { return Ref::borrow(Py_None); }
Ref new_optional_str(const std::optional<std::string>& text) { return text ? new_str(*text) : none(); }

Ref new_str_list(const std::vector<std::string>& texts) {
    Ref list = Ref::checked(PyList_New(static_cast<Py_ssize_t>(texts.size())));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // PyList_SET_ITEM takes over the reference, so release() gives it up; otherwise both the
        // list and the temporary would drop it.
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), new_str(texts[i]).release());
    }
    return list;
}

// Both ends of the range are allowed; 0 is refused.
PyResult<void> check_batch_size(std::uint64_t batch_size) {
    if (batch_size >= 1 && batch_size <= kMaxBatchSize) return {};
    return fail(PyExc_ValueError, "batch_size must be between 1 and " + std::to_string(kMaxBatchSize));
}

// The range check covers whatever value comes back, the default included. A negative argument
// never gets that far: extract_index fails first with its own error.
PyResult<std::uint64_t> batch_size_argument(const BoundArguments& bound, std::size_t i) {
    TRY_ASSIGN(std::uint64_t size, convert_argument_or(bound, i, extract_index, kDefaultBatchSize));
    TRY(check_batch_size(size));
    return size;
}

}  // namespace tarvex
