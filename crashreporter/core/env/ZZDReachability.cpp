#include "core/env/ZZDReachability.h"

#include <algorithm>

#include "core/manager/ZZDConstants.h"

namespace zozod {
namespace {

std::mutex gSharedReachabilityMutex;
std::shared_ptr<ZZDReachability> gSharedReachability;

}  // namespace

std::shared_ptr<ZZDReachability> ZZDReachability::sharedReachability() {
  std::lock_guard lock(gSharedReachabilityMutex);
  if (!gSharedReachability) gSharedReachability = initWithURL(ZZDConstants::defaultTLSRequestUrl());
  return gSharedReachability;
}

std::shared_ptr<ZZDReachability> ZZDReachability::exchangeShared(
    std::shared_ptr<ZZDReachability> shared) {
  std::lock_guard lock(gSharedReachabilityMutex);
  std::swap(gSharedReachability, shared);
  return shared;
}

ZZDReachability::ZZDReachability()
    : queue_(base::DispatchQueue::createSerial("com.vorazeze.zozod.reachabilityQueue")) {}

ZZDReachability::~ZZDReachability() {
  if (monitor_) monitor_->stop();
}

std::shared_ptr<ZZDReachability> ZZDReachability::initWithURL(const std::string& url) {
  auto reachability = std::make_shared<ZZDReachability>();
  const std::string host = hostOfUrl(url);
  std::weak_ptr<ZZDReachability> weak = reachability;
  reachability->queue_->async([weak, host] {
    auto self = weak.lock();
    if (!self) return;
    self->setFlags(sys::NetworkMonitor::currentFlags(host));
    self->didInited_.store(true);
    // The monitor's thread never holds the object itself, so the object is never destroyed
    // (and the monitor never joined) on that thread.
    self->monitor_ = std::make_unique<sys::NetworkMonitor>(
        host, [weak, queue = self->queue_](uint32_t flags) {
          queue->async([weak, flags] {
            if (auto self = weak.lock()) self->setFlags(flags);
          });
        });
    if (!self->monitor_->start()) {
      ZZDConstants::consoleLog(
          "[Zozod][Debug] Unable to start listening for network connectivity status.");
    }
  });
  return reachability;
}

std::string ZZDReachability::hostOfUrl(const std::string& url) {
  auto scheme = url.find("://");
  if (scheme == std::string::npos) return "";
  std::string rest = url.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = rest.rfind('@'); at != std::string::npos) rest = rest.substr(at + 1);
  if (!rest.empty() && rest.front() == '[') return rest.substr(0, rest.find(']') + 1);
  return rest.substr(0, rest.find(':'));
}

bool ZZDReachability::enableModule() {
  setEnable(true);
  return true;
}

bool ZZDReachability::disableModule() {
  setEnable(false);
  return true;
}

uint64_t ZZDReachability::reachabilityStateForFlags(uint32_t flags) {
  using M = sys::NetworkMonitor;
  if (!(flags & M::kReachable)) return kStateNotReachable;
  uint64_t state = kStateWiFi;
  if ((flags & M::kConnectionRequired) &&
      ((flags & M::kInterventionRequired) ||
       !(flags & (M::kConnectionOnTraffic | M::kConnectionOnDemand)))) {
    state = kStateNotReachable;
  }
  if (!(flags & M::kIsWWAN)) return state;
  return (flags & M::kConnectionRequired) ? state : kStateWWAN;
}

uint32_t ZZDReachability::flags() const { return flags_.load(); }

uint64_t ZZDReachability::currentState() const {
  return didInited_.load() ? reachabilityStateForFlags(flags_.load()) : kStateUnknown;
}

void ZZDReachability::setFlags(uint32_t flags) {
  flags_.store(flags);
  didInited_.store(true);
  notifyAllListeners();
}

void ZZDReachability::notifyAllListeners() {
  std::weak_ptr<ZZDReachability> weak = weak_from_this();
  queue_->async([weak] {
    auto self = weak.lock();
    if (!self) return;
    const uint64_t state = reachabilityStateForFlags(self->flags_.load());
    std::vector<std::shared_ptr<ZZDReachabilitySubscription>> live;
    {
      std::lock_guard lock(self->mutex_);
      for (const auto& box : self->listeners_) {
        if (auto listener = box.weakObject()) live.push_back(std::move(listener));
      }
      std::erase_if(self->listeners_, [](const auto& box) { return !box.weakObject(); });
    }
    for (const auto& listener : live) listener->reachabilityDidChangeReachabilityState(*self, state);
  });
}

void ZZDReachability::addSubscriber(const std::shared_ptr<ZZDReachabilitySubscription>& subscriber) {
  if (!subscriber) return;
  std::lock_guard lock(mutex_);
  listeners_.push_back(ZZDWeakValue<ZZDReachabilitySubscription>::valueWithWeakObject(subscriber));
}

void ZZDReachability::removeSubscriber(const ZZDReachabilitySubscription* subscriber) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [subscriber](const auto& box) {
    auto listener = box.weakObject();
    return !listener || listener.get() == subscriber;
  });
}

void ZZDReachability::removeAllSubscribers() {
  std::lock_guard lock(mutex_);
  listeners_.clear();
}

}  // namespace zozod
