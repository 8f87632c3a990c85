// A box holding an object weakly: it reads as null once the object is gone, so being kept in a
// list (of subscribers, say) never keeps an object alive.
#pragma once

#include <memory>

namespace zozod {

template <class T>
class ZZDWeakValue {
 public:
  ZZDWeakValue() = default;
  static ZZDWeakValue valueWithWeakObject(const std::shared_ptr<T>& object) {
    ZZDWeakValue value;
    value.weakObject_ = object;
    return value;
  }
  std::shared_ptr<T> weakObject() const { return weakObject_.lock(); }
  void setWeakObject(const std::shared_ptr<T>& object) { weakObject_ = object; }

 private:
  std::weak_ptr<T> weakObject_;
};

}  // namespace zozod
