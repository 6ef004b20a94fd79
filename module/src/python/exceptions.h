// Where failures become Python exceptions. The libraries return error values, and only
// std::bad_alloc crosses them (detect/error.h); here is the boundary that no C++ exception
// crosses: every entry point of the module runs its body through `guarded`, which turns an
// exhausted allocation into MemoryError and anything else that escapes into RuntimeError, so the
// interpreter keeps running. An error value becomes a RuntimeError through `raise_runtime_error`.
#pragma once

#include <exception>
#include <new>
#include <string_view>

#include "python/python.h"

namespace vesk::python {

// Raises RuntimeError with `message` as its one argument; bytes of `message` that are not UTF-8
// (none are expected) become U+FFFD rather than a second failure.
void raise_runtime_error(std::string_view message);

template <typename Result, typename Body>
Result guarded(Result failure, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& error) {
    PyErr_Format(PyExc_RuntimeError, "internal error: %s", error.what());
  } catch (...) {
    PyErr_SetString(PyExc_RuntimeError, "internal error");
  }
  return failure;
}

}  // namespace vesk::python
