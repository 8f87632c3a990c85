// An array whose every operation takes one recursive lock; lock()/unlock() hold it across several.
// Out-of-range indexes and ranges are ignored (or clipped) instead of failing.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

#include "base/RecursiveLock.h"

namespace zozod {

template <class T>
class ZZDSafeMutableArray {
 public:
  static constexpr size_t kNotFound = static_cast<size_t>(-1);

  size_t count() const {
    std::lock_guard guard(lock_);
    return items_.size();
  }
  std::optional<T> objectAtIndex(size_t index) const {
    std::lock_guard guard(lock_);
    return index < items_.size() ? std::optional<T>(items_[index]) : std::nullopt;
  }
  void addObject(T object) {
    std::lock_guard guard(lock_);
    items_.push_back(std::move(object));
  }
  // An index past the end appends.
  void insertObject(T object, size_t index) {
    std::lock_guard guard(lock_);
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(std::min(index, items_.size())),
                  std::move(object));
  }
  void removeLastObject() {
    std::lock_guard guard(lock_);
    if (!items_.empty()) items_.pop_back();
  }
  void removeFirstObject() {
    std::lock_guard guard(lock_);
    if (!items_.empty()) items_.pop_front();
  }
  void removeObjectAtIndex(size_t index) {
    std::lock_guard guard(lock_);
    if (index < items_.size()) items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
  }
  void replaceObjectAtIndex(size_t index, T object) {
    std::lock_guard guard(lock_);
    if (index < items_.size()) items_[index] = std::move(object);
  }
  std::optional<T> firstObject() const { return objectAtIndex(0); }
  std::optional<T> lastObject() const {
    std::lock_guard guard(lock_);
    return items_.empty() ? std::nullopt : std::optional<T>(items_.back());
  }
  void removeAllObjects() {
    std::lock_guard guard(lock_);
    items_.clear();
  }
  // The range is clipped to the count; nothing happens when it starts at or past the end.
  void removeObjectsInRange(size_t location, size_t length) {
    std::lock_guard guard(lock_);
    if (location >= items_.size() || length == 0) return;
    size_t end = location + std::min(length, items_.size() - location);
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(location),
                 items_.begin() + static_cast<std::ptrdiff_t>(end));
  }
  size_t indexOfObject(const T& object) const {
    std::lock_guard guard(lock_);
    for (size_t i = 0; i < items_.size(); ++i) {
      if (items_[i] == object) return i;
    }
    return kNotFound;
  }
  // Visits every object in order under the lock.
  template <class F>
  void forEach(F&& visit) const {
    std::lock_guard guard(lock_);
    for (const auto& item : items_) visit(item);
  }

  void lock() const { lock_.lock(); }
  void unlock() const { lock_.unlock(); }

 private:
  mutable base::RecursiveLock lock_{"ZZDSafeMutableArray"};
  std::deque<T> items_;
};

}  // namespace zozod
