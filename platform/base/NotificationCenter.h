// Broadcasts named notifications to the observers registered for them.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/Notification.h"
#include "base/ObserverToken.h"
#include "base/Value.h"

namespace base {

// Thread-safe. Notifications are delivered synchronously on the posting thread, to the observers
// registered when the post began, in the order they were registered.
class NotificationCenter {
 public:
  using Callback = std::function<void(const Notification&)>;

  static NotificationCenter& defaultCenter();

  NotificationCenter();
  ~NotificationCenter();
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  // Observes notifications called `name` (every name when empty) posted by `object` (by anyone
  // when null; compared by address, never dereferenced). The observer lives as long as the token:
  // once the token is reset or destroyed the callback is never called again, even by a post in
  // progress, and is not running on another thread.
  [[nodiscard]] ObserverToken addObserver(std::string name, const void* object, Callback callback);

  void post(std::string name, std::shared_ptr<void> object = nullptr, Value userInfo = {});
  // For posters that are not held in a shared_ptr: the notification points at `object` without
  // owning it.
  void post(std::string name, const void* object, Value userInfo = {});
  void post(const Notification& notification);

 private:
  struct Entry;
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace base
