// The three functions of the module, in the vectorcall-with-keywords form of METH_FASTCALL |
// METH_KEYWORDS, and their documentation texts (signature line first, for text signatures).
#pragma once

#include "python/python.h"

namespace vesk::python {

PyObject* analyze_path(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* autowrap_path(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* suggest_yaml_diff(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

extern const char kAnalyzePathDoc[];
extern const char kAutowrapPathDoc[];
extern const char kSuggestYamlDiffDoc[];

}  // namespace vesk::python
