// Lets a timer (or anything else that keeps what it calls) reach an object without keeping it
// alive: calls go to the target while it lives and come back empty once it is gone. The target is
// held strongly only for the length of one call, so the proxy may be used from any thread.
#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "base/Timer.h"

namespace farview {

template <typename T>
class WeakProxy {
 public:
  explicit WeakProxy(const std::shared_ptr<T>& target) : target_(target) {}
  static WeakProxy proxyWithTarget(const std::shared_ptr<T>& target) { return WeakProxy(target); }

  std::shared_ptr<T> target() const { return target_.lock(); }

  // Calls `method` on the target with `args`; once the target is gone nothing is called and the
  // answer is the result type's zero value.
  template <typename R, typename... Params, typename... Args>
  R call(R (T::*method)(Params...), Args&&... args) const {
    if (auto target = target_.lock()) return ((*target).*method)(std::forward<Args>(args)...);
    if constexpr (!std::is_void_v<R>) return R{};
  }
  template <typename R, typename... Params, typename... Args>
  R call(R (T::*method)(Params...) const, Args&&... args) const {
    if (auto target = target_.lock()) return ((*target).*method)(std::forward<Args>(args)...);
    if constexpr (!std::is_void_v<R>) return R{};
  }

  // A timer on the current run loop that calls `method` on the target each time it fires (with
  // the timer, for methods that take it). It keeps only the proxy; once the target is gone a
  // firing does nothing, and a repeating timer stops itself rather than firing for nobody for
  // ever.
  std::shared_ptr<base::Timer> scheduledTimer(double interval, bool repeats,
                                              void (T::*method)()) const {
    return scheduledTimer(interval, repeats,
                          [method](T& target, base::Timer&) { (target.*method)(); });
  }
  std::shared_ptr<base::Timer> scheduledTimer(double interval, bool repeats,
                                              void (T::*method)(base::Timer&)) const {
    return scheduledTimer(interval, repeats,
                          [method](T& target, base::Timer& timer) { (target.*method)(timer); });
  }

 private:
  std::shared_ptr<base::Timer> scheduledTimer(double interval, bool repeats,
                                              std::function<void(T&, base::Timer&)> fire) const {
    return base::Timer::scheduledTimer(
        interval, repeats, [target = target_, fire = std::move(fire)](base::Timer& timer) {
          if (auto strong = target.lock()) {
            fire(*strong, timer);
          } else {
            timer.invalidate();
          }
        });
  }

  std::weak_ptr<T> target_;
};

}  // namespace farview
