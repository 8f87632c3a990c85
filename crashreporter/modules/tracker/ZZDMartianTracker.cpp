#include "modules/tracker/ZZDMartianTracker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <utility>
#include <vector>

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

std::mutex gSharedMutex;
std::shared_ptr<ZZDMartianTracker> gShared;

// The registered class name, else the C++ type name without its namespaces or template arguments.
std::string shortClassName(const ui::ViewController& controller) {
  std::string name = base::runtime::className(controller);
  if (const size_t angle = name.find('<'); angle != std::string::npos) name.resize(angle);
  if (const size_t colon = name.rfind("::"); colon != std::string::npos) name.erase(0, colon + 2);
  return name;
}

}  // namespace

std::shared_ptr<ZZDMartianTracker> ZZDMartianTracker::sharedTracker() {
  std::lock_guard lock(gSharedMutex);
  if (!gShared) gShared = std::make_shared<ZZDMartianTracker>();
  return gShared;
}

std::shared_ptr<ZZDMartianTracker> ZZDMartianTracker::exchangeShared(
    std::shared_ptr<ZZDMartianTracker> tracker) {
  std::lock_guard lock(gSharedMutex);
  std::swap(gShared, tracker);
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
    std::shared_ptr<ZZDMartianTracker> tracker;
    {
      std::lock_guard lock(gSharedMutex);
      tracker = gShared;
    }
    if (!tracker || !tracker->autoTrackingEnable()) return;
    if (auto name = pageName(controller)) trackPageView(*name);
  });
}

std::string ZZDMartianTracker::trackLog() {
  auto tracker = sharedTracker();
  return tracker->isEnabled() ? tracker->allLogs() : std::string();
}

void ZZDMartianTracker::trackPageView(const std::string& pageName) {
  sharedTracker()->track(pageName, true);
}

void ZZDMartianTracker::trackAppLifeCycleEvent(const std::string& text) { trackMessage(text); }

void ZZDMartianTracker::trackMessage(std::string message) { track(message, false); }

void ZZDMartianTracker::track(std::string_view text, bool isPage) {
  // Pages are shown on the main thread: it only takes the time and copies the text into a slot
  // whose storage is reused, waking the queue once for a burst.
  if (!autoTracking_.load(std::memory_order_relaxed)) return;
  const double now = base::Clock::wallTime();
  bool schedule = false;
  {
    std::lock_guard lock(pendingMutex_);
    // When full the oldest slot is overwritten: it would only be pushed out of the trail again.
    const size_t index = (pendingStart_ + pendingCount_) % kMaxLines;
    if (pendingCount_ == kMaxLines) {
      pendingStart_ = (pendingStart_ + 1) % kMaxLines;
    } else {
      ++pendingCount_;
    }
    Pending& slot = pending_[index];
    slot.time = now;
    slot.text.assign(text);
    slot.isPage = isPage;
    schedule = !std::exchange(drainScheduled_, true);
  }
  if (schedule) {
    queue_->async([weak = weak_from_this()] {
      if (auto self = weak.lock()) self->drainPending();
    });
  }
}

void ZZDMartianTracker::drainPending() {
  std::vector<Pending> batch;
  {
    std::lock_guard lock(pendingMutex_);
    batch.reserve(pendingCount_);
    for (size_t i = 0; i < pendingCount_; ++i) {
      batch.push_back(pending_[(pendingStart_ + i) % kMaxLines]);
    }
    pendingStart_ = 0;
    pendingCount_ = 0;
    drainScheduled_ = false;
  }
  if (!isEnabled()) return;
  for (auto& item : batch) {
    std::string message = item.isPage ? "[ " + item.text + " ] WillAppear" : std::move(item.text);
    // A fixed-size buffer holds the text at a crash: one message never takes much of it.
    std::string line = formatLine(
        item.time, base::utf16Length(message) > kMaxMessageUnits
                       ? base::truncateUtf16(message, kMaxMessageUnits)
                       : message);
    while (messages_.size() >= kMaxLines) messages_.pop_front();
    messages_.push_back(std::move(line));
  }
  zzdScheduleCrashContextPublish();
}

std::string ZZDMartianTracker::allLogs() {
  std::string text;
  queue_->sync([&] {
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
