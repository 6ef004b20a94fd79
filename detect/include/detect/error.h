// The error value shared by every subsystem (a chain of context messages, outermost first, of
// which only the outermost is ever shown) and `Result`, a value or an error.
//
// The project's one rule on exceptions: inside the libraries (pysyntax, detect, vesk_core) every
// failure is a value, a `Result` or a record of its own (a parse error, a `WalkError`, a pack
// reading error, a warning). The only exception that crosses a library is std::bad_alloc, thrown
// wherever memory or address space runs out (an allocation, a mapping, ENOMEM from a system
// call, ICU's U_MEMORY_ALLOCATION_ERROR) and left to unwind whatever the call had built; the
// Python module catches it at its boundary and raises MemoryError (module/src/python/
// exceptions.h). Nothing else is thrown, and no library swallows std::bad_alloc (where it must
// not unwind through a C library's frames, as in ICU's callbacks, it is noted and thrown again
// once the C library has returned).
#pragma once

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace detect {

class Error {
 public:
  explicit Error(std::string message) { chain_.push_back(std::move(message)); }

  // Wraps this error under a new outermost message; the old messages stay as causes.
  [[nodiscard]] Error context(std::string message) && {
    chain_.insert(chain_.begin(), std::move(message));
    return std::move(*this);
  }

  // The only text an error shows.
  [[nodiscard]] const std::string& message() const { return chain_.front(); }
  // Outermost first; kept for tests and debugging, never shown to users.
  [[nodiscard]] const std::vector<std::string>& chain() const { return chain_; }

 private:
  std::vector<std::string> chain_;
};

// A value or an error: `Error` unless a step has an error record of its own. Small on purpose:
// construct from either, test with ok(), then take one.
template <typename T, typename E = Error>
class [[nodiscard]] Result {
  static_assert(!std::is_same_v<T, E>, "a value and an error of one type cannot be told apart");

 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}

  [[nodiscard]] bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(state_); }
  const T& value() const& { assert(ok()); return std::get<0>(state_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }

  const E& error() const& { assert(!ok()); return std::get<1>(state_); }
  E&& error() && { assert(!ok()); return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, E> state_;
};

// For operations that succeed with nothing to return.
struct Unit {};
using Status = Result<Unit>;
inline Status ok_status() { return Unit{}; }

}  // namespace detect
