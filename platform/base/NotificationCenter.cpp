#include "base/NotificationCenter.h"

#include <algorithm>
#include <utility>

#include "base/CallGate.h"

namespace base {

struct NotificationCenter::Entry {
  std::string name;
  const void* object;
  Callback callback;
  CallGate gate;
};

struct NotificationCenter::State {
  std::mutex mutex;
  std::vector<std::shared_ptr<Entry>> entries;
};

NotificationCenter::NotificationCenter() : state_(std::make_shared<State>()) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
  // Leaked so that observers removed during static destruction still find it.
  static NotificationCenter* center = new NotificationCenter;
  return *center;
}

ObserverToken NotificationCenter::addObserver(std::string name, const void* object,
                                              Callback callback) {
  auto entry = std::make_shared<Entry>();
  entry->name = std::move(name);
  entry->object = object;
  entry->callback = std::move(callback);
  {
    std::lock_guard lock(state_->mutex);
    state_->entries.push_back(entry);
  }
  std::weak_ptr<State> weakState = state_;
  return ObserverToken([weakState, entry] {
    entry->gate.close();
    if (auto state = weakState.lock()) {
      std::lock_guard lock(state->mutex);
      std::erase(state->entries, entry);
    }
  });
}

void NotificationCenter::post(std::string name, std::shared_ptr<void> object, Value userInfo) {
  post(Notification{std::move(name), std::move(object), std::move(userInfo)});
}

void NotificationCenter::post(std::string name, const void* object, Value userInfo) {
  // Aliasing constructor: points at the object, owns nothing.
  std::shared_ptr<void> pointer(std::shared_ptr<void>(), const_cast<void*>(object));
  post(Notification{std::move(name), std::move(pointer), std::move(userInfo)});
}

void NotificationCenter::post(const Notification& notification) {
  std::vector<std::shared_ptr<Entry>> matching;
  {
    std::lock_guard lock(state_->mutex);
    for (auto& entry : state_->entries) {
      if (!entry->name.empty() && entry->name != notification.name) continue;
      if (entry->object && entry->object != notification.object.get()) continue;
      matching.push_back(entry);
    }
  }
  for (auto& entry : matching) {
    // The gate skips observers removed meanwhile, also by an earlier observer of this post.
    if (CallGate::Call call(entry->gate); call) entry->callback(notification);
  }
}

}  // namespace base
