// analyze_path and autowrap_path: convert the arguments, run the worker, hand back its text.
#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "python/arguments.h"
#include "python/exceptions.h"
#include "python/functions.h"
#include "python/json_str.h"
#include "vesk/analyze.h"

namespace vesk::python {

// The signature line and the `--` line after it give the function its text signature. This file
// passes a left-out `pack_dir` or `pattern_dir` on as an empty optional and applies none of the
// defaults described here itself.
const char kAnalyzePathDoc[] =
    "analyze_path(path, pack_dir=None, pattern_dir=None)\n"
    "--\n"
    "\n"
    "Analyze a Python source tree and return a JSON-serialised BuildManifest.\n"
    "\n"
    "Arguments\n"
    "---------\n"
    "* `path` \u2014 root directory to scan (typically the project directory).\n"
    "* `pack_dir` \u2014 optional directory of YAML framework packs. If None,\n"
    "  defaults to `<path>/packs/frameworks/`. Falls back to an empty pack\n"
    "  set (no detection) if the directory does not exist.\n"
    "* `pattern_dir` \u2014 optional directory of YAML pattern packs. If None,\n"
    "  defaults to `<path>/packs/patterns/`.";

// The stub checks that its one argument is text and returns 0.
const char kAutowrapPathDoc[] =
    "autowrap_path(_path)\n"
    "--\n"
    "\n"
    "Auto-wrap stub \u2014 lands in PR-D with the decorator runtime.";

namespace {

constexpr const char* kAnalyzePathParameters[] = {"path", "pack_dir", "pattern_dir"};
// The slots of `bound` follow this order of names: 0 is `path`, 1 is `pack_dir` and 2 is
// `pattern_dir`.
constexpr ArgumentSpec kAnalyzePathSpec{"analyze_path", kAnalyzePathParameters, 1};

constexpr const char* kAutowrapPathParameters[] = {"_path"};
constexpr ArgumentSpec kAutowrapPathSpec{"autowrap_path", kAutowrapPathParameters, 1};

// An optional text parameter: absent when left out or None.
bool convert_optional_text(const char* parameter, PyObject* object, std::optional<std::string_view>& out) {
  // A slot left null by binding and an explicit None both leave `out` empty and count as success.
  if (object == nullptr || object == Py_None) return true;
  std::string_view text;
  // On a failed conversion `out` stays empty and the false goes back to the caller.
  if (!convert_parameter(parameter, object, text, convert_text)) return false;
  out = text;
  return true;
}

}  // namespace

PyObject* analyze_path(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    // Value-initialised, so any parameter the call leaves out stays nullptr.
    std::array<PyObject*, 3> bound{};
    if (!bind_arguments(kAnalyzePathSpec, args, nargs, kwnames, bound)) return nullptr;
    std::string_view path;
    std::optional<std::string_view> pack_dir;
    std::optional<std::string_view> pattern_dir;
    // Conversion stops at the first parameter that fails, so only that parameter's error is
    // reported.
    if (!convert_parameter("path", bound[0], path, convert_text) ||
        !convert_optional_text("pack_dir", bound[1], pack_dir) ||
        !convert_optional_text("pattern_dir", bound[2], pattern_dir)) {
      return nullptr;
    }
    auto json = analyze_path_impl(path, pack_dir, pattern_dir);
    // A failure from the core comes back as an error value, not an exception, and is raised here
    // as RuntimeError with its message.
    if (!json.ok()) {
      raise_runtime_error(json.error().message());
      return nullptr;
    }
    // `json_to_str` takes the manifest text by rvalue and uses it up in building the returned str.
    return json_to_str(std::move(json.value()));
  });
}

PyObject* autowrap_path(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
    std::array<PyObject*, 1> bound{};
    if (!bind_arguments(kAutowrapPathSpec, args, nargs, kwnames, bound)) return nullptr;
    std::string_view unused;
    if (!convert_parameter("_path", bound[0], unused, convert_text)) return nullptr;
    // Whatever the path, the result is the int 0.
    return PyLong_FromUnsignedLongLong(0);
  });
}

}  // namespace vesk::python
