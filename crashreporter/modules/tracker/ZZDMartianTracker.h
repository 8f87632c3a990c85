// Breadcrumbs: the last 21 pages shown and life-cycle events, each a time-stamped line, kept on a
// serial queue (writes asynchronous, reads synchronous). Their text becomes the crash record's
// "martianlog.txt", and is copied into the crash context after each change so that a record built
// at the next launch carries the crashed run's lines.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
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
  // Within a burst of lines, how long after a drain the queue looks for more.
  static constexpr double kBurstWindow = 0.001;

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

  // When a line was tracked: the CPU's tick count, turned into wall time on the queue between two
  // wall-clock reads that bracket it (reading the wall clock costs more than the rest of the
  // hand-off); or the wall time itself, read directly.
  struct Stamp {
    uint64_t ticks = 0;
    double wallTime = std::numeric_limits<double>::quiet_NaN();  // NaN: found from ticks
  };
  // The wall time of `ticks` read between `from` and `to` (both read directly), as far as the two
  // clocks keep pace; never outside the bracket.
  static double wallTimeAt(uint64_t ticks, const Stamp& from, const Stamp& to);

 private:
  void startTrack();
  // Under the tracker lock; true when the caller must schedule a drain.
  bool enqueue(std::string_view text, bool isPage);
  void scheduleDrain();
  void drainBurst();  // on queue_
  // On queue_: moves the lines handed over into the trail; false when there were none (and then,
  // with `endBurstWhenEmpty`, the next line schedules a drain again).
  bool drainPending(bool endBurstWhenEmpty);

  struct Pending {
    Stamp stamp;
    std::string text;
    bool isPage = false;
  };

  // Follows enable and disable: the caller's cheap check (the queue checks isEnabled again).
  std::atomic<bool> autoTracking_{false};
  std::shared_ptr<base::DispatchQueue> queue_;
  std::deque<std::string> messages_;  // on queue_ only
  // The five below are guarded by the tracker lock, one for every tracker, so that a page view
  // takes one lock for finding the shared tracker and handing its line over.
  std::array<Pending, kMaxLines> pending_{};  // a ring, its texts' storage reused
  size_t pendingStart_ = 0;
  size_t pendingCount_ = 0;
  bool drainScheduled_ = false;  // a drain is queued, or looks again within kBurstWindow
  Stamp bracketStart_;  // read directly: by the burst's first line, then by each drain
  std::array<Pending, kMaxLines> draining_{};  // on queue_ only; swapped with pending_'s slots
  base::ObserverToken lifecycleObserver_;
};

}  // namespace zozod
