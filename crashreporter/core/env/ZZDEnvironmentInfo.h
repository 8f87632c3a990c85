// The SDK's picture of the app's environment: the network kind for reports (from reachability)
// and the application's life cycle and memory warnings, turned into small event codes and posted
// again under the SDK's own notification names.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/ObserverToken.h"
#include "core/env/ZZDReachability.h"
#include "core/manager/ZZDAbstractModule.h"

namespace zozod {

// The application's notification names (posted by the platform's application object).
inline constexpr const char* kAppDidEnterBackgroundNotification =
    "ApplicationDidEnterBackgroundNotification";
// These strings must equal the ones the application object posts, or the observers would never
// fire. The unit test compares each pair at compile time.
inline constexpr const char* kAppWillEnterForegroundNotification =
    "ApplicationWillEnterForegroundNotification";
inline constexpr const char* kAppDidFinishLaunchingNotification =
    "ApplicationDidFinishLaunchingNotification";
inline constexpr const char* kAppDidBecomeActiveNotification =
    "ApplicationDidBecomeActiveNotification";
inline constexpr const char* kAppWillResignActiveNotification =
    "ApplicationWillResignActiveNotification";
inline constexpr const char* kAppWillTerminateNotification = "ApplicationWillTerminateNotification";
inline constexpr const char* kAppDidReceiveMemoryWarningNotification =
    "ApplicationDidReceiveMemoryWarningNotification";

// Posted with the ZZDEnvironmentInfo object as the sender, so an observer can limit itself to one
// instance.
inline constexpr const char* ZZDApplicationLifecycleChangedNotification =
    "com.duvuzar.zozod.applicationLifecycleChangedNotification";
inline constexpr const char* ZZDApplicationDidReceivedMemoryWarningNotification =
    "com.duvuzar.zozod.applicationDidReceivedMemoryWarningNotification";

// Enabling needs an instance owned by a shared_ptr, because it registers itself with reachability
// and gives weak references to its callbacks. A plain object is enough for setReachabilityState
// and the getters.
class ZZDEnvironmentInfo : public ZZDAbstractModule,
                           public ZZDReachabilitySubscription,
                           public std::enable_shared_from_this<ZZDEnvironmentInfo> {
 public:
  static std::shared_ptr<ZZDEnvironmentInfo> sharedInfo();
  // Swaps the shared instance and returns the old one; after a null, sharedInfo creates a fresh
  // one. The modules are neither enabled nor disabled by the swap.
  static std::shared_ptr<ZZDEnvironmentInfo> exchangeShared(
      std::shared_ptr<ZZDEnvironmentInfo> shared);

  std::string moduleClassName() const override { return "ZZDEnvironmentInfo"; }
  // Calling it again while enabled returns true at once, so observers are not registered twice.
  bool enableModule() override;
  // Stops listening but resets nothing: the last event, the warning count and the network text
  // remain readable.
  bool disableModule() override;

  // 1 background, 2 foreground, 3 launched, 4 active, 5 resigning active, 6 terminating; 0 none.
  int64_t lastEvent() const { return lastEvent_.load(); }
  // "unknown", then "notreach", "wifi" or "XG".
  std::string networkAPN() const;
  // 0 is unknown, 1 not reachable, 2 WiFi and 3 WWAN.
  uint64_t reachabilityState() const { return reachabilityState_.load(); }
  bool isWIFIAvailable() const { return reachabilityState() == ZZDReachability::kStateWiFi; }
  bool isNetworkReachable() const {
    // The unknown state 0 counts as reachable, so this is true before the first reading.
    return reachabilityState() != ZZDReachability::kStateNotReachable;
  }
  // Stays true once set; no method here clears it, and the count only grows.
  bool didReceiveMemoryWarning() const { return didReceiveMemoryWarning_.load(); }
  uint64_t receivedMemoryWarningCount() const { return receivedMemoryWarningCount_.load(); }
  void subscribeForApplicationLifecycleEvents(std::function<void(int64_t event)> block);

  // Changes the text just for a new and known state; state 0 leaves the previous text in place.
  void setReachabilityState(uint64_t state);
  void reachabilityDidChangeReachabilityState(ZZDReachability& reachability,
                                              uint64_t state) override;

 private:
  void handleLifecycleEvent(int64_t event);
  void handleMemoryWarning();

  // The atomics are read without mutex_, so two getters called in a row may reflect different
  // moments.
  std::atomic<int64_t> lastEvent_{0};
  std::atomic<uint64_t> reachabilityState_{0};
  std::atomic<bool> didReceiveMemoryWarning_{false};
  std::atomic<uint64_t> receivedMemoryWarningCount_{0};
  // Guards the three members below. It is never held while the subscribed block runs.
  mutable std::mutex mutex_;
  std::string networkAPN_ = "unknown";
  std::function<void(int64_t)> lifecycleEventBlock_;
  // Owning these tokens keeps the notification observers registered; clearing the vector removes
  // them.
  std::vector<base::ObserverToken> observers_;
};

}  // namespace zozod
