#include "modules/tracker/ZZDMartianTracker.h"

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <utility>

#include "base/Clock.h"
#include "base/NotificationCenter.h"
#include "base/Runtime.h"
#include "base/Strings.h"
#include "core/env/ZZDEnvironmentInfo.h"
#include "core/manager/ZZDModule.h"
#include "modules/crash/ZZDCrashContext.h"
#include "modules/tracker/ZZDConsoleLog.h"
#include "ui/controller/NavigationController.h"
#include "ui/controller/SplitViewController.h"
#include "ui/controller/TabBarController.h"
#include "ui/controller/ViewController.h"

namespace zozod {
namespace {

// The tracker lock: guards gSharedMartianTracker and every tracker's pending lines.
std::mutex gTrackerMutex;
// Never destroyed: background queues may still reach it while the process exits.
std::shared_ptr<ZZDMartianTracker>& gSharedMartianTracker = *new std::shared_ptr<ZZDMartianTracker>;

// The CPU's time-stamp counter: a fraction of the cost of a wall-clock read in a virtual machine.
uint64_t readTicks() {
#if defined(__x86_64__) || defined(__i386__)
  return __rdtsc();
#else
  return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

ZZDMartianTracker::Stamp directStamp() { return {readTicks(), base::Clock::wallTime()}; }

// The registered class name, else the C++ type name without its namespaces or template arguments.
std::string shortClassName(const ui::ViewController& controller) {
  std::string name = base::runtime::className(controller);
  if (const size_t angle = name.find('<'); angle != std::string::npos) name.resize(angle);
  if (const size_t colon = name.rfind("::"); colon != std::string::npos) name.erase(0, colon + 2);
  return name;
}

}  // namespace

std::shared_ptr<ZZDMartianTracker> ZZDMartianTracker::sharedTracker() {
  std::lock_guard lock(gTrackerMutex);
  if (!gSharedMartianTracker) gSharedMartianTracker = std::make_shared<ZZDMartianTracker>();
  return gSharedMartianTracker;
}

std::shared_ptr<ZZDMartianTracker> ZZDMartianTracker::exchangeShared(
    std::shared_ptr<ZZDMartianTracker> tracker) {
  std::lock_guard lock(gTrackerMutex);
  std::swap(gSharedMartianTracker, tracker);
  return tracker;
}

void ZZDMartianTracker::registerModule() {
  auto& registry = ZZDModuleRegistry::shared();
  if (registry.contains("ZZDMartianTracker")) return;
  registry.registerModule("ZZDMartianTracker", [] { return sharedTracker(); });
  ZZDCrashContext::setProvider(ZZDCrashContext::kMartianLog, [] { return trackLog(); });
  ZZDConsoleLog::startRecording();
}

ZZDMartianTracker::ZZDMartianTracker()
    : queue_(base::DispatchQueue::createSerial("com.duvuzar.zozod.MartianTrackerQueue")) {}

bool ZZDMartianTracker::enableModule() {
  if (isEnabled()) return true;
  autoTracking_.store(true);
  setEnable(true);
  startTrack();
  return true;
}

bool ZZDMartianTracker::disableModule() {
  autoTracking_.store(false);
  setEnable(false);
  return true;
}

void ZZDMartianTracker::startTrack() {
  if (lifecycleObserver_) return;
  std::weak_ptr<ZZDMartianTracker> weak = weak_from_this();
  lifecycleObserver_ = base::NotificationCenter::defaultCenter().addObserver(
      ZZDApplicationLifecycleChangedNotification, nullptr, [weak](const base::Notification&) {
        auto self = weak.lock();
        if (!self) return;
        const std::string line = lifecycleLine(ZZDEnvironmentInfo::sharedInfo()->lastEvent());
        if (!line.empty()) self->trackAppLifeCycleEvent(line);
      });
  // Pages are seen through the controllers' appearance, which the platform reports to one
  // observer; it always asks for the tracker current at that moment.
  ui::ViewController::setWillAppearObserver([](ui::ViewController& controller) {
    {
      std::lock_guard lock(gTrackerMutex);
      if (!gSharedMartianTracker || !gSharedMartianTracker->autoTrackingEnable()) return;
    }
    if (auto name = pageName(controller)) trackPageView(*name);
  });
}

std::string ZZDMartianTracker::trackLog() {
  auto tracker = sharedTracker();
  return tracker->isEnabled() ? tracker->allLogs() : std::string();
}

void ZZDMartianTracker::trackPageView(const std::string& pageName) {
  // Pages are shown on the main thread: one lock finds the shared tracker and hands the text over,
  // without a reference taken on it; the queue is woken once for a burst.
  std::shared_ptr<ZZDMartianTracker> wake;
  {
    std::lock_guard lock(gTrackerMutex);
    if (!gSharedMartianTracker || !gSharedMartianTracker->enqueue(pageName, true)) return;
    wake = gSharedMartianTracker;
  }
  wake->scheduleDrain();
}

void ZZDMartianTracker::trackAppLifeCycleEvent(const std::string& text) { trackMessage(text); }

void ZZDMartianTracker::trackMessage(std::string message) {
  bool schedule = false;
  {
    std::lock_guard lock(gTrackerMutex);
    schedule = enqueue(message, false);
  }
  if (schedule) scheduleDrain();
}

bool ZZDMartianTracker::enqueue(std::string_view text, bool isPage) {
  if (!autoTracking_.load(std::memory_order_relaxed)) return false;
  // Taken under the lock, so that every line of a batch is stamped before the drain's own reads.
  Stamp stamp;
  const bool first = !std::exchange(drainScheduled_, true);
  if (first) {
    // The burst's first line gets the wall time itself: it starts the bracket of the lines after it.
    stamp = bracketStart_ = directStamp();
  } else if (base::Clock::source()) {
    stamp.wallTime = base::Clock::wallTime();  // a replaced clock does not follow the CPU's ticks
  } else {
    stamp.ticks = readTicks();
  }
  // When full the oldest slot is overwritten: it would only be pushed out of the trail again.
  const size_t index = (pendingStart_ + pendingCount_) % kMaxLines;
  if (pendingCount_ == kMaxLines) {
    pendingStart_ = (pendingStart_ + 1) % kMaxLines;
  } else {
    ++pendingCount_;
  }
  Pending& slot = pending_[index];
  slot.stamp = stamp;
  slot.text.assign(text);
  slot.isPage = isPage;
  return first;
}

void ZZDMartianTracker::scheduleDrain() {
  queue_->async([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->drainBurst();
  });
}

void ZZDMartianTracker::drainBurst() {
  if (!drainPending(true)) return;
  // More lines of a burst are taken by one more look shortly after, instead of each line waking
  // the queue; the first line after a quiet spell is taken at once.
  queue_->after(kBurstWindow, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->drainBurst();
  });
}

bool ZZDMartianTracker::drainPending(bool endBurstWhenEmpty) {
  size_t count = 0;
  Stamp from, to;
  {
    std::lock_guard lock(gTrackerMutex);
    count = pendingCount_;
    if (count == 0) {
      if (endBurstWhenEmpty) drainScheduled_ = false;
      return false;
    }
    // Read under the lock: every line taken here was stamped before it, every later one after.
    to = directStamp();
    from = std::exchange(bracketStart_, to);
    for (size_t i = 0; i < count; ++i) {
      Pending& slot = pending_[(pendingStart_ + i) % kMaxLines];
      Pending& item = draining_[i];
      item.stamp = slot.stamp;
      item.isPage = slot.isPage;
      item.text.swap(slot.text);  // both keep their storage: nothing allocated under the lock
    }
    pendingStart_ = 0;
    pendingCount_ = 0;
  }
  if (!isEnabled()) return true;
  for (size_t i = 0; i < count; ++i) {
    const Pending& item = draining_[i];
    const double time = std::isnan(item.stamp.wallTime) ? wallTimeAt(item.stamp.ticks, from, to)
                                                        : item.stamp.wallTime;
    std::string message = item.isPage ? "[ " + item.text + " ] WillAppear" : item.text;
    // A fixed-size buffer holds the text at a crash: one message never takes much of it.
    std::string line = formatLine(time, base::utf16Length(message) > kMaxMessageUnits
                                            ? base::truncateUtf16(message, kMaxMessageUnits)
                                            : message);
    while (messages_.size() >= kMaxLines) messages_.pop_front();
    messages_.push_back(std::move(line));
  }
  zzdScheduleCrashContextPublish();
  return true;
}

double ZZDMartianTracker::wallTimeAt(uint64_t ticks, const Stamp& from, const Stamp& to) {
  if (to.ticks <= from.ticks || ticks <= from.ticks) return from.wallTime;
  if (ticks >= to.ticks) return to.wallTime;
  const double share =
      static_cast<double>(ticks - from.ticks) / static_cast<double>(to.ticks - from.ticks);
  return from.wallTime + share * (to.wallTime - from.wallTime);
}

std::string ZZDMartianTracker::allLogs() {
  std::string text;
  queue_->sync([&] {
    drainPending(false);  // lines of a burst not yet taken
    for (const auto& line : messages_) {
      if (!text.empty()) text += '\n';
      text += line;
    }
  });
  return text;
}

std::optional<std::string> ZZDMartianTracker::pageName(ui::ViewController& controller) {
  if (dynamic_cast<ui::NavigationController*>(&controller) ||
      dynamic_cast<ui::TabBarController*>(&controller) ||
      dynamic_cast<ui::SplitViewController*>(&controller)) {
    return std::nullopt;
  }
  std::string name = shortClassName(controller);
  if (!controller.title().empty()) name += " " + controller.title();
  return name;
}

std::string ZZDMartianTracker::lifecycleLine(int64_t event) {
  switch (event) {
    case 1:
      return "UIApplication DidEnterBackground";
    case 2:
      return "UIApplication WillEnterForeground";
    case 3:
      return "UIApplication DidFinishLaunching";
    case 4:
      return "UIApplication DidBecomeActive";
    case 5:
      return "UIApplication WillResignActive";
    case 6:
      return "UIApplication WillTerminate";
    default:
      return {};
  }
}

std::string ZZDMartianTracker::formatLine(double wallTime, const std::string& message) {
  double whole = 0;
  const double fraction = std::modf(wallTime, &whole);
  auto seconds = static_cast<time_t>(whole);
  const long millis = std::clamp(static_cast<long>(fraction * 1000), 0L, 999L);
  std::tm local{};
  localtime_r(&seconds, &local);
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, "%.2d-%.2d %.2d:%.2d:%.2d.%.3ld ", local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millis);
  return stamp + message;
}

}  // namespace zozod
