// The manifest's JSON text handed back as the str that analyze_path returns.
#pragma once

#include "python/python.h"

#include "vesk/json_buffer.h"

namespace vesk::python {

// The str of a JSON text, as CPython's UTF-8 decoder would make it; the text is spent.
PyObject* json_to_str(JsonText&& json);

}  // namespace vesk::python
