// Breadcrumbs: the last 21 pages shown and life-cycle events, each a time-stamped line, kept on a
// serial queue (writes asynchronous, reads synchronous). Their text becomes the crash record's
// "martianlog.txt", and is copied into the crash context after each change so that a record built
// at the next launch carries the crashed run's lines.
#pragma once

#include <array>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/DispatchQueue.h"
#include "base/ObserverToken.h"
#include "core/manager/ZZDAbstractModule.h"

namespace ui {
class ViewController;
}

namespace zozod {

class ZZDMartianTracker : public ZZDAbstractModule,
                          public std::enable_shared_from_this<ZZDMartianTracker> {
 public:
  static constexpr size_t kMaxLines = 21;
  // UTF-16 units of one message; longer ones are cut between whole characters.
  static constexpr size_t kMaxMessageUnits = 256;

  static std::shared_ptr<ZZDMartianTracker> sharedTracker();
  static std::shared_ptr<ZZDMartianTracker> exchangeShared(std::shared_ptr<ZZDMartianTracker> tracker);
  // Makes the module known by class name and its text known to the crash context.
  static void registerModule();

  ZZDMartianTracker();

  std::string moduleClassName() const override { return "ZZDMartianTracker"; }
  bool enableModule() override;
  bool disableModule() override;

  // The breadcrumb text while the shared tracker is enabled, else "".
  static std::string trackLog();
  static void trackPageView(const std::string& pageName);
  void trackAppLifeCycleEvent(const std::string& text);
  // Appends one line stamped with the current wall time (nothing while disabled).
  void trackMessage(std::string message);
  // The lines joined with "\n".
  std::string allLogs();
  bool autoTrackingEnable() const { return autoTracking_.load(); }

  // The breadcrumb name of a controller about to appear; none for containers.
  static std::optional<std::string> pageName(ui::ViewController& controller);
  // The line of a life-cycle event code; "" for an unknown one.
  static std::string lifecycleLine(int64_t event);
  // "MM-dd HH:mm:ss.SSS message" in local time.
  static std::string formatLine(double wallTime, const std::string& message);

 private:
  void startTrack();
  void track(std::string_view text, bool isPage);
  void drainPending();  // on queue_

  struct Pending {
    double time = 0;
    std::string text;
    bool isPage = false;
  };

  // Follows enable and disable: the caller's cheap check (the queue checks isEnabled again).
  std::atomic<bool> autoTracking_{false};
  std::shared_ptr<base::DispatchQueue> queue_;
  std::deque<std::string> messages_;  // on queue_ only
  std::mutex pendingMutex_;  // guards the four below
  std::array<Pending, kMaxLines> pending_{};  // a ring, its texts' storage reused
  size_t pendingStart_ = 0;
  size_t pendingCount_ = 0;
  bool drainScheduled_ = false;
  base::ObserverToken lifecycleObserver_;
};

}  // namespace zozod
