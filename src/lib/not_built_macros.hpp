/*
 * Builds method and getter table entries that point at the not_built handlers, with each docstring
 * assembled at compile time.
 */
#pragma once
// Table entries for callables whose operation is not built yet.
#include "lib/module_setup.hpp"
#include "lib/not_built.hpp"

// With scan as `name` this defines scan_def, exposed to Python as "scan". `doc` must be a string
// literal to join the suffix.
#define NOT_BUILT_FUNCTION_DEF(name, signature, doc, ...)                                          \
    PyMethodDef name##_def = {#name, ::tarvex::as_cfunction(&::tarvex::not_built_function<signature, __VA_ARGS__>), \
                              METH_FASTCALL | METH_KEYWORDS, doc "\n--\n\n"}
#define NOT_BUILT_METHOD(name, signature, doc, ...)                                                \
    {name, ::tarvex::as_cfunction(&::tarvex::not_built_function<signature, __VA_ARGS__>),            \
     METH_FASTCALL | METH_KEYWORDS, doc "\n--\n\n"}
#define NOT_BUILT_NOARGS(name, doc) {name, ::tarvex::not_built_noargs, METH_NOARGS, doc "\n--\n\n"}
#define NOT_BUILT_GETTER(name) {name, ::tarvex::not_built_getter, nullptr, nullptr, nullptr}
