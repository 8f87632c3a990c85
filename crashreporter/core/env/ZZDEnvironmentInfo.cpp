/*
 * Listens to the application's notifications and to network reachability, and keeps the latest
 * picture for reports. A life cycle notification arrives as a code in handleLifecycleEvent, which
 * records it, calls the subscribed block and posts the SDK's own notification. Memory warnings are
 * counted at once and announced later on the main queue. Reachability states pass through
 * setReachabilityState, which turns them into the network text. Enabling connects these sources
 * and disabling cuts them off, while the values collected so far stay.
 */
#include "core/env/ZZDEnvironmentInfo.h"

#include "base/DispatchQueue.h"
#include "base/NotificationCenter.h"

namespace zozod {
namespace {

std::mutex gSharedEnvironmentInfoMutex;
// Never destroyed: background queues may still reach it while the process exits.
std::shared_ptr<ZZDEnvironmentInfo>& gSharedEnvironmentInfo =
    *new std::shared_ptr<ZZDEnvironmentInfo>;

}  // namespace

std::shared_ptr<ZZDEnvironmentInfo> ZZDEnvironmentInfo::sharedInfo() {
  std::lock_guard lock(gSharedEnvironmentInfoMutex);
  if (!gSharedEnvironmentInfo) gSharedEnvironmentInfo = std::make_shared<ZZDEnvironmentInfo>();
  return gSharedEnvironmentInfo;
}

std::shared_ptr<ZZDEnvironmentInfo> ZZDEnvironmentInfo::exchangeShared(
    std::shared_ptr<ZZDEnvironmentInfo> shared) {
  std::lock_guard lock(gSharedEnvironmentInfoMutex);
  std::swap(gSharedEnvironmentInfo, shared);
  return shared;
}

bool ZZDEnvironmentInfo::enableModule() {
  if (isEnabled()) return true;
  setJobFinished(false);
  auto& center = base::NotificationCenter::defaultCenter();
  // The callbacks hold the object weakly, so a registered observer does not keep it alive, and one
  // that fires after its destruction does nothing.
  std::weak_ptr<ZZDEnvironmentInfo> weak = weak_from_this();
  const std::pair<const char*, int64_t> events[] = {
      {kAppDidEnterBackgroundNotification, 1}, {kAppWillEnterForegroundNotification, 2},
      {kAppDidFinishLaunchingNotification, 3}, {kAppDidBecomeActiveNotification, 4},
      {kAppWillResignActiveNotification, 5},   {kAppWillTerminateNotification, 6}};
  {
    std::lock_guard lock(mutex_);
    for (const auto& event : events) {
      // Copied into the lambda by value, because the events table is gone once this method
      // returns.
      const int64_t code = event.second;
      observers_.push_back(center.addObserver(event.first, nullptr, [weak, code](const auto&) {
        if (auto self = weak.lock()) self->handleLifecycleEvent(code);
      }));
    }
    observers_.push_back(
        center.addObserver(kAppDidReceiveMemoryWarningNotification, nullptr, [weak](const auto&) {
          if (auto self = weak.lock()) self->handleMemoryWarning();
        }));
  }
  auto reachability = ZZDReachability::sharedReachability();
  // Takes over the state already known, so the network text need not wait for the next change. The
  // line after it needs the object to be owned by a shared_ptr, as shared_from_this throws
  // otherwise.
  setReachabilityState(reachability->currentState());
  reachability->addSubscriber(shared_from_this());
  setEnable(true);
  setJobFinished(true);
  return true;
}

bool ZZDEnvironmentInfo::disableModule() {
  if (!isEnabled()) return true;
  {
    std::lock_guard lock(mutex_);
    // Dropping the tokens ends the observations, and enabling again registers new ones.
    observers_.clear();
  }
  ZZDReachability::sharedReachability()->removeSubscriber(this);
  setEnable(false);
  return true;
}

std::string ZZDEnvironmentInfo::networkAPN() const {
  std::lock_guard lock(mutex_);
  return networkAPN_;
}

void ZZDEnvironmentInfo::subscribeForApplicationLifecycleEvents(std::function<void(int64_t)> block) {
  std::lock_guard lock(mutex_);
  // There is one slot: a new block replaces the previous one, and an empty function turns the
  // calls off.
  lifecycleEventBlock_ = std::move(block);
}

void ZZDEnvironmentInfo::setReachabilityState(uint64_t state) {
  // The exchange stores the new state and returns the old one in a single step, so a repeated
  // state stops here. Going from WiFi to unknown changes the number but leaves the text at "wifi".
  if (reachabilityState_.exchange(state) == state) return;
  const char* kind = nullptr;
  switch (state) {
    case ZZDReachability::kStateNotReachable:
      kind = "notreach";
      break;
    case ZZDReachability::kStateWiFi:
      kind = "wifi";
      break;
    case ZZDReachability::kStateWWAN:
      kind = "XG";
      break;
    default:
      return;  // unknown leaves the text as it is
  }
  std::lock_guard lock(mutex_);
  networkAPN_ = kind;
}

void ZZDEnvironmentInfo::reachabilityDidChangeReachabilityState(ZZDReachability&, uint64_t state) {
  setReachabilityState(state);
}

void ZZDEnvironmentInfo::handleLifecycleEvent(int64_t event) {
  // Stored first, so the block and the observers already read the new code from lastEvent.
  lastEvent_.store(event);
  std::function<void(int64_t)> block;
  {
    std::lock_guard lock(mutex_);
    // The block is copied and then called without the lock, so it may call networkAPN or subscribe
    // another block without deadlocking.
    block = lifecycleEventBlock_;
  }
  if (block) block(event);
  base::NotificationCenter::defaultCenter().post(ZZDApplicationLifecycleChangedNotification,
                                                 static_cast<const void*>(this));
}

void ZZDEnvironmentInfo::handleMemoryWarning() {
  // Flag and count change right away, before the notification is posted, so observers find them
  // already updated.
  didReceiveMemoryWarning_.store(true);
  receivedMemoryWarningCount_.fetch_add(1);
  std::weak_ptr<ZZDEnvironmentInfo> weak = weak_from_this();
  base::DispatchQueue::main().async([weak] {
    if (auto self = weak.lock()) {
      base::NotificationCenter::defaultCenter().post(
          ZZDApplicationDidReceivedMemoryWarningNotification, static_cast<const void*>(self.get()));
    }
  });
}

}  // namespace zozod
