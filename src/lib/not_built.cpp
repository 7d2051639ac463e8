/*
 * Checks arguments for callables that have no operation yet, then reports NotImplementedError. The
 * template entries run convert_all before not_implemented, so a bad argument is reported ahead of
 * the missing operation. Entries without arguments go directly to not_implemented.
 */
#include "lib/not_built.hpp"

namespace tarvex {

PyResult<void> convert_all(const BoundArguments& bound, std::initializer_list<Conv> conversions) {
    std::size_t i = 0;
    for (Conv conv : conversions) {
        // Advances even when the argument is skipped, so conversion n stays paired with argument
        // n.
        std::size_t index = i++;
        if (!bound.has(index)) continue;
        bool none_means_absent = conv == Conv::OptAny || conv == Conv::OptStr || conv == Conv::OptIndex ||
                                 conv == Conv::OptStrSeq;
        // None skips conversion just for the Opt kinds; for Str it still reaches extract_str.
        if (none_means_absent && !bound.present(index)) continue;
        switch (conv) {
            case Conv::Any:
            case Conv::OptAny: break;
            case Conv::Str:
            case Conv::OptStr: TRY(convert_argument(bound, index, extract_str)); break;
            case Conv::Bool: TRY(convert_argument(bound, index, extract_bool)); break;
            case Conv::Index:
            case Conv::OptIndex: TRY(convert_argument(bound, index, extract_index)); break;
            case Conv::Bytes: TRY(convert_argument(bound, index, extract_bytes)); break;
            case Conv::BytesLike: TRY(convert_argument(bound, index, extract_bytes_like)); break;
            case Conv::StrSeq:
            case Conv::OptStrSeq: TRY(convert_argument(bound, index, extract_str_sequence)); break;
        }
    }
    return {};
}

PyResult<Ref> not_implemented(const char* name) {
    return fail(PyExc_NotImplementedError, std::string(name) + " is not implemented yet");
}

PyObject* not_built_noargs(PyObject* self, PyObject*) noexcept {
    return entry_guard([&]() -> PyResult<Ref> { return not_implemented(Py_TYPE(self)->tp_name); });
}

PyObject* not_built_getter(PyObject* self, void*) noexcept {
    return entry_guard([&]() -> PyResult<Ref> { return not_implemented(Py_TYPE(self)->tp_name); });
}

void not_built_dealloc(PyObject* self) noexcept {
    // Read before tp_free, since self is gone afterwards; the type's reference is dropped last
    // because tp_free is reached through the type.
    PyTypeObject* type = Py_TYPE(self);
    type->tp_free(self);
    Py_DECREF(type);
}

}  // namespace tarvex
