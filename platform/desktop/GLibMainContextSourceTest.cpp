#include "desktop/GLibMainContextSource.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "base/Clock.h"
#include "base/RunLoop.h"
#include "base/Timer.h"

namespace desktop {
namespace {

using base::RunLoop;

// Generous: only a broken loop takes this long, and the test then fails instead of hanging.
constexpr double kSourceDeadline = 30;

// A GLib callback that runs a std::function once.
gboolean runOnce(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

guint addIdle(std::function<void()>* callback) { return g_idle_add(runOnce, callback); }

guint addTimeout(guint ms, std::function<void()>* callback) {
  return g_timeout_add(ms, runOnce, callback);
}

class GLibMainContextSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GLib reports misuse of a context (recursive prepare, release without acquire, removing a
    // source twice) as warnings and criticals; make them fail the test.
    previousFatal_ =
        g_log_set_always_fatal(GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL));
    loop_ = RunLoop::create();
    loop_->addSource(source_);
  }
  void TearDown() override {
    loop_->removeSource(source_);
    EXPECT_FALSE(g_main_context_is_owner(g_main_context_default()))
        << "the context is still held after the loop finished its passes";
    g_log_set_always_fatal(previousFatal_);
  }

  // Runs the loop until stop() or the deadline; true if stopped in time.
  bool runUntilStopped() {
    const double deadline = base::Clock::now() + kSourceDeadline;
    loop_->runUntil(deadline);
    return base::Clock::now() < deadline;
  }

  GLogLevelFlags previousFatal_{};
  std::shared_ptr<RunLoop> loop_;
  std::shared_ptr<GLibMainContextSource> source_ = std::make_shared<GLibMainContextSource>();
};

TEST_F(GLibMainContextSourceTest, PrepareOffersGLibsDescriptorsAndWaitLimit) {
  struct Case {
    const char* what;
    std::function<guint()> add;
    double minWait, maxWait;
  };
  static std::function<void()> nothing = [] {};
  const Case cases[] = {
      {"nothing attached: sleep until a descriptor or wake-up", nullptr, RunLoop::kNoLimit,
       RunLoop::kNoLimit},
      {"an idle callback: do not sleep", [] { return addIdle(&nothing); }, 0, 0},
      {"a timeout an hour away: sleep that long", [] { return addTimeout(3600 * 1000, &nothing); },
       3599, 3600.001},
  };
  GLibMainContextSource source;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const guint id = c.add ? c.add() : 0;
    std::vector<pollfd> fds;
    const double wait = source.prepare(fds);
    if (id) g_source_remove(id);
    EXPECT_GE(wait, c.minWait);
    EXPECT_LE(wait, c.maxWait);
    // At least GLib's wake-up descriptor, through which other threads reach a sleeping loop.
    EXPECT_FALSE(fds.empty());
    for (auto& fd : fds) fd.revents = 0;
    source.dispatch(fds);
  }
}

TEST_F(GLibMainContextSourceTest, IdleAndTimeoutFireWhileTheLoopSleepsInBetween) {
  int wakeUps = 0;
  auto token = loop_->addObserver(RunLoop::kAfterWaiting, [&](RunLoop::Activity) { ++wakeUps; });
  bool idleRan = false;
  std::function<void()> idle = [&] { idleRan = true; };
  std::function<void()> timeout = [&] { loop_->stop(); };
  addIdle(&idle);
  addTimeout(30, &timeout);

  ASSERT_TRUE(runUntilStopped()) << "the GLib timeout never fired";
  EXPECT_TRUE(idleRan);
  // One sleep until the timeout is due, perhaps one more if the wait ended a hair early; a loop
  // that polled GLib without sleeping would count thousands.
  EXPECT_LE(wakeUps, 3);
}

TEST_F(GLibMainContextSourceTest, SourceAttachedFromAnotherThreadWakesTheSleepingLoop) {
  std::thread other;
  bool ranOnLoopThread = false;
  std::function<void()> callback = [&] {
    ranOnLoopThread = loop_->isOwnerThread();
    loop_->stop();
  };
  // The other thread attaches its callback only once the loop is about to sleep with nothing due,
  // so that only GLib's wake-up descriptor can end the wait.
  auto token = loop_->addObserver(RunLoop::kBeforeTimers, [&](RunLoop::Activity) {
    if (!other.joinable()) other = std::thread([&] { addIdle(&callback); });
  });

  const bool stopped = runUntilStopped();
  other.join();
  ASSERT_TRUE(stopped) << "the loop slept through a source attached from another thread";
  EXPECT_TRUE(ranOnLoopThread);
}

TEST_F(GLibMainContextSourceTest, CallbackMayRunTheLoopAgain) {
  bool innerTimeoutRan = false, laterIdleRan = false;
  std::function<void()> innerTimeout = [&] {
    innerTimeoutRan = true;
    loop_->stop();
  };
  std::function<void()> laterIdle = [&] {
    laterIdleRan = true;
    loop_->stop();
  };
  std::function<void()> outerIdle = [&] {
    addTimeout(10, &innerTimeout);
    // A nested run inside a GLib dispatch, as a modal wait on the main thread would do.
    ASSERT_TRUE(runUntilStopped()) << "the nested run never saw the GLib timeout";
    addIdle(&laterIdle);
  };
  addIdle(&outerIdle);

  ASSERT_TRUE(runUntilStopped());
  EXPECT_TRUE(innerTimeoutRan);
  EXPECT_TRUE(laterIdleRan) << "GLib stopped being served after the nested run";
}

// A GLib loop run inside a GLib callback (a modal GTK dialog's) keeps the served loop going:
// its tasks and timers run, and its own GLib source stays out of the nested loop's way.
TEST_F(GLibMainContextSourceTest, ANestedGLibLoopKeepsServingTheLoop) {
  loop_->removeSource(source_);
  auto serving = std::make_shared<GLibMainContextSource>(loop_.get());
  loop_->addSource(serving);

  GMainLoop* nested = g_main_loop_new(nullptr, FALSE);
  int passesInside = 0;
  bool taskRan = false, timedOut = false, glibServedInside = false, laterIdleRan = false;
  std::function<void()> glibInside = [&] { glibServedInside = true; };
  std::function<void()> deadline = [&] {
    timedOut = true;
    g_main_loop_quit(nested);
  };
  std::function<void()> laterIdle = [&] {
    laterIdleRan = true;
    loop_->stop();
  };
  std::function<void()> dialog = [&] {
    const guint guard = addTimeout(guint(kSourceDeadline * 1000), &deadline);
    auto observer =
        loop_->addObserver(RunLoop::kBeforeTimers, [&](RunLoop::Activity) { ++passesInside; });
    loop_->post([&] {
      taskRan = true;
      addIdle(&glibInside);
      // The box stays up a few more passes, then the user closes it.
      loop_->addTimer(
          base::Timer::create(0.05, false, [&](base::Timer&) { g_main_loop_quit(nested); }));
    });
    g_main_loop_run(nested);
    if (!timedOut) g_source_remove(guard);
    addIdle(&laterIdle);
  };
  addIdle(&dialog);

  ASSERT_TRUE(runUntilStopped());
  EXPECT_FALSE(timedOut) << "the loop was not served while GLib ran its own";
  EXPECT_TRUE(taskRan);
  EXPECT_TRUE(glibServedInside) << "GLib's sources still run inside the nested loop";
  EXPECT_GT(passesInside, 1);
  EXPECT_TRUE(laterIdleRan);
  g_main_loop_unref(nested);
  loop_->removeSource(serving);
  loop_->addSource(source_);
}

// A source placed before the GLib one whose dispatch runs the loop again: a nested run between the
// GLib source's prepare() and dispatch() of the outer pass.
class NestingSource : public RunLoop::Source {
 public:
  explicit NestingSource(std::function<void()> nested) : nested_(std::move(nested)) {}
  double prepare(std::vector<pollfd>&) override { return done_ ? RunLoop::kNoLimit : 0; }
  bool dispatch(std::span<const pollfd>) override {
    if (done_) return false;
    done_ = true;
    nested_();
    return true;
  }

 private:
  std::function<void()> nested_;
  bool done_ = false;
};

TEST_F(GLibMainContextSourceTest, NestedRunBetweenPrepareAndDispatchLeavesTheContextConsistent) {
  auto nesting = std::make_shared<NestingSource>([&] { ASSERT_TRUE(runUntilStopped()); });
  loop_->removeSource(source_);
  loop_->addSource(nesting);
  loop_->addSource(source_);

  int firstRuns = 0;
  bool secondRan = false;
  std::function<void()> second = [&] {
    secondRan = true;
    loop_->stop();
  };
  std::function<void()> first = [&] {
    ++firstRuns;
    loop_->stop();
  };
  addIdle(&first);
  // Ends the nested run, then one outer pass that must drop its stale GLib iteration and release
  // the context it acquired.
  ASSERT_TRUE(loop_->runOnce(0));
  EXPECT_EQ(firstRuns, 1);
  EXPECT_FALSE(g_main_context_is_owner(g_main_context_default()));

  addIdle(&second);
  ASSERT_TRUE(runUntilStopped());
  EXPECT_TRUE(secondRan);
  loop_->removeSource(nesting);
}

TEST_F(GLibMainContextSourceTest, ContextOwnedByAnotherThreadIsRetriedUntilReleased) {
  std::mutex mutex;
  std::condition_variable changed;
  enum { kStarting, kOwned, kRelease } state = kStarting;
  std::thread owner([&] {
    std::unique_lock lock(mutex);
    EXPECT_TRUE(g_main_context_acquire(g_main_context_default()));
    state = kOwned;
    changed.notify_all();
    changed.wait(lock, [&] { return state == kRelease; });
    g_main_context_release(g_main_context_default());
  });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return state == kOwned; });
  }

  GLibMainContextSource source;
  std::vector<pollfd> fds;
  const double wait = source.prepare(fds);
  EXPECT_GT(wait, 0);
  EXPECT_LT(wait, 1) << "must look again soon, not sleep past the release";
  EXPECT_TRUE(fds.empty());
  EXPECT_FALSE(source.dispatch(fds));

  {
    std::lock_guard lock(mutex);
    state = kRelease;
    changed.notify_all();
  }
  owner.join();

  bool ran = false;
  std::function<void()> idle = [&] {
    ran = true;
    loop_->stop();
  };
  addIdle(&idle);
  ASSERT_TRUE(runUntilStopped());
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace desktop
