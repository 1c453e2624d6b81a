// A stop request that long work asks between bounded pieces of itself:
// either empty (nothing can stop the work) or a callable that answers true
// once the work should end. The same type goes from the program down to
// the rasterizer, so one request is handed on unchanged; a copy costs what
// copying the callable's few captures costs.
#pragma once

#include <functional>
#include <type_traits>
#include <utility>

class StopCheck {
 public:
  StopCheck() = default;
  // Any callable that answers bool with no arguments; an empty one (a
  // null function pointer, an empty std::function, nullptr) leaves the
  // check empty.
  template <typename F, typename = std::enable_if_t<!std::is_same<std::decay_t<F>, StopCheck>::value &&
                                                    std::is_constructible<std::function<bool()>, F>::value>>
  StopCheck(F&& check) : answer(std::forward<F>(check)) {}

  bool isSet() const { return static_cast<bool>(answer); }
  // Whether to stop: false when empty.
  bool ask() const { return answer && answer(); }

 private:
  std::function<bool()> answer;
};
