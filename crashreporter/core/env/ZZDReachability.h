// Whether the upload endpoint's host can be reached, and over what: the network monitor's flags
// turned into a state, told to weakly held subscribers on the reachability queue after every
// change of flags. Monitoring starts with the shared instance and runs for the process.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/DispatchQueue.h"
#include "core/manager/ZZDAbstractModule.h"
#include "core/util/ZZDWeakValue.h"
#include "sys/NetworkMonitor.h"

namespace zozod {

class ZZDReachability;

class ZZDReachabilitySubscription {
 public:
  virtual ~ZZDReachabilitySubscription() = default;
  virtual void reachabilityDidChangeReachabilityState(ZZDReachability& reachability,
                                                      uint64_t state) = 0;
};

class ZZDReachability : public ZZDAbstractModule,
                        public std::enable_shared_from_this<ZZDReachability> {
 public:
  // 0 not known yet, 1 not reachable, 2 reachable (not cellular), 3 cellular.
  static constexpr uint64_t kStateUnknown = 0;
  static constexpr uint64_t kStateNotReachable = 1;
  static constexpr uint64_t kStateWiFi = 2;
  static constexpr uint64_t kStateWWAN = 3;

  static std::shared_ptr<ZZDReachability> sharedReachability();
  static std::shared_ptr<ZZDReachability> exchangeShared(std::shared_ptr<ZZDReachability> shared);

  // Monitors the URL's host; the first flags are read on the reachability queue.
  static std::shared_ptr<ZZDReachability> initWithURL(const std::string& url);
  // Monitors nothing: the state stays unknown until someone sets flags.
  ZZDReachability();
  ~ZZDReachability() override;

  std::string moduleClassName() const override { return "ZZDReachability"; }
  bool enableModule() override;
  bool disableModule() override;

  void addSubscriber(const std::shared_ptr<ZZDReachabilitySubscription>& subscriber);
  void removeSubscriber(const ZZDReachabilitySubscription* subscriber);
  void removeAllSubscribers();

  uint64_t currentState() const;
  uint32_t flags() const;
  // Stores the flags and tells every live subscriber, in subscription order.
  void setFlags(uint32_t flags);
  bool didInited() const { return didInited_.load(); }

  static uint64_t reachabilityStateForFlags(uint32_t flags);
  // The host part of a URL ("" when there is none).
  static std::string hostOfUrl(const std::string& url);

 private:
  void notifyAllListeners();

  std::shared_ptr<base::DispatchQueue> queue_;
  std::atomic<bool> didInited_{false};
  std::atomic<uint32_t> flags_{0};
  std::mutex mutex_;
  std::vector<ZZDWeakValue<ZZDReachabilitySubscription>> listeners_;
  std::unique_ptr<sys::NetworkMonitor> monitor_;
};

}  // namespace zozod
