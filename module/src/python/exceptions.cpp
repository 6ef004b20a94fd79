// Raising the RuntimeError of a failure that reached the module as an error value.
#include "python/exceptions.h"

namespace vesk::python {

void raise_runtime_error(std::string_view message) {
  PyObject* text = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace");
  if (text == nullptr) return;  // MemoryError is pending instead
  // Set as the exception state itself: an exception the caller is handling is not made its
  // context, as PyErr_SetObject would.
  PyErr_Restore(Py_NewRef(PyExc_RuntimeError), text, nullptr);
}

}  // namespace vesk::python
