// The manifest's JSON text as the returned str, built at its final length and kind and filled
// directly (vesk/json_to_units.h), instead of decoded from UTF-8 by CPython: with one character
// above U+00FF anywhere, CPython's decoder goes character by character over the whole text.
#include "python/json_str.h"

#include <cstdint>

#include "python/exceptions.h"
#include "vesk/json_to_units.h"

namespace vesk::python {
namespace {

bool fill(PyObject* str, JsonText& json) {
  void* data = PyUnicode_DATA(str);
  const char32_t max_code_point = PyUnicode_MAX_CHAR_VALUE(str);
  switch (PyUnicode_KIND(str)) {
    case PyUnicode_1BYTE_KIND: return decode_to_units(json, static_cast<std::uint8_t*>(data), max_code_point);
    case PyUnicode_2BYTE_KIND: return decode_to_units(json, static_cast<std::uint16_t*>(data), max_code_point);
    case PyUnicode_4BYTE_KIND: return decode_to_units(json, static_cast<std::uint32_t*>(data), max_code_point);
    default: return false;
  }
}

}  // namespace

PyObject* json_to_str(JsonText&& json) {
  // Text that is not UTF-8 (no manifest holds any) fails with CPython's own error.
  if (!json.well_formed()) return PyUnicode_FromStringAndSize(json.data(), static_cast<Py_ssize_t>(json.size()));
  PyObject* str = PyUnicode_New(static_cast<Py_ssize_t>(json.code_points()), json.max_non_ascii());
  if (str == nullptr) return nullptr;  // MemoryError is pending
  if (!fill(str, json)) {
    Py_DECREF(str);
    raise_runtime_error("internal error: the manifest's text does not decode to what its writer counted");
    return nullptr;
  }
  return str;
}

}  // namespace vesk::python
