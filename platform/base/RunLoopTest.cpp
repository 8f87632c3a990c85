/*
 * Checks the event loop through its public calls: the order of activities observers see, fairness
 * between tasks and timers, waking from other threads, and the serving of host sources. Most tests
 * first create a test::TaskEnvironment, whose loop then is the main loop, and drive it by set
 * spans of time. The two that involve a second thread use the process's main loop instead, with a
 * 30 second bound on the run. Small sources defined between the tests offer a descriptor, a time
 * limit or work that is ready at once.
 */
#include "base/RunLoop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "base/DispatchQueue.h"
#include "base/Timer.h"
#include "base/test/TaskEnvironment.h"

namespace base {
namespace {

using ::testing::ElementsAre;

// Turns an activity into a short label for the expected sequences. An unlisted value becomes "?",
// so it shows up as a mismatch instead of vanishing.
std::string name(RunLoop::Activity activity) {
  switch (activity) {
    case RunLoop::kEntry:
      return "entry";
    case RunLoop::kBeforeTimers:
      return "timers";
    case RunLoop::kBeforeSources:
      return "sources";
    case RunLoop::kBeforeWaiting:
      return "waiting";
    case RunLoop::kAfterWaiting:
      return "woke";
    case RunLoop::kExit:
      return "exit";
    default:
      return "?";
  }
}

TEST(RunLoopTest, ObserversSeeEachPassInOrder) {
  test::TaskEnvironment env;
  RunLoop& loop = RunLoop::main();
  std::vector<std::string> seen;
  ObserverToken token = loop.addObserver(RunLoop::kAllActivities,
                                         [&](RunLoop::Activity a) { seen.push_back(name(a)); });
  loop.post([&] { seen.push_back("task"); });
  Timer::scheduledTimer(1, false, [&](Timer&) { seen.push_back("timer"); });

  // Two passes are expected: the first runs the task and sleeps until the timer at 1 s, the second
  // fires the timer and sleeps until the date at 2 s. Entry and exit frame the whole run, not each
  // pass.
  loop.runUntil(Clock::now() + 2);

  EXPECT_THAT(seen, ElementsAre("entry", "timers", "sources", "task", "waiting", "woke",  //
                                "timers", "sources", "timer", "waiting", "woke", "exit"));

  // A mask selects activities; a reset token ends the observation.
  std::vector<std::string> waits;
  ObserverToken waiting = loop.addObserver(RunLoop::kBeforeWaiting | RunLoop::kAfterWaiting,
                                           [&](RunLoop::Activity a) { waits.push_back(name(a)); });
  token.reset();
  seen.clear();
  // With no work left, a single pass sleeps straight to the date, hence one "waiting" and one
  // "woke".
  loop.runUntil(Clock::now() + 1);
  EXPECT_TRUE(seen.empty());
  EXPECT_THAT(waits, ElementsAre("waiting", "woke"));
}

TEST(RunLoopTest, ObserverMayRemoveItselfWhileCalled) {
  test::TaskEnvironment env;
  int calls = 0;
  // Declared before the observer is added, because the callback resets this same variable while
  // the loop is calling it.
  ObserverToken token;
  token = RunLoop::main().addObserver(RunLoop::kBeforeTimers, [&](RunLoop::Activity) {
    ++calls;
    token.reset();
  });
  env.fastForwardBy(1);
  EXPECT_EQ(calls, 1);
}

TEST(RunLoopTest, TaskThatKeepsRepostingDoesNotStarveTimers) {
  test::TaskEnvironment env;
  bool timerFired = false;
  int runs = 0;
  // The first run asks for a block after 0 s and posts itself again. The repost waits for the next
  // pass, where the due block comes first, so run 2 sees the flag and stops. The limit of 1000
  // ends the test if the block is starved.
  std::function<void()> spin = [&] {
    if (++runs == 1) DispatchQueue::main().after(0, [&] { timerFired = true; });
    if (!timerFired && runs < 1000) RunLoop::main().post(spin);
  };
  RunLoop::main().post(spin);
  env.runUntilIdle();
  EXPECT_TRUE(timerFired);
  EXPECT_EQ(runs, 2);
}

TEST(RunLoopTest, StopAndPostsFromAnotherThreadWakeASleepingLoop) {
  RunLoop& loop = RunLoop::main();
  ASSERT_TRUE(RunLoop::isMainThread());
  std::atomic<bool> running{false};
  std::thread other;
  // The thread is started from inside a task, so stop() arrives while the loop is running; before
  // that it would have no effect.
  loop.post([&] {
    running = true;
    other = std::thread([&] {
      // The loop is asleep or about to be: a post must wake it, and then stop must end it.
      loop.post([] {});
      loop.stop();
    });
  });
  const double start = Clock::now();
  loop.runUntil(start + 30);  // the bound only guards against a hang
  // The task assigned this thread during the run, on the thread that now joins it.
  other.join();
  EXPECT_TRUE(running);
  EXPECT_LT(Clock::now() - start, 30);
}

// A source backed by a pipe: what one thread writes, the loop's thread reads.
class PipeSource : public RunLoop::Source {
 public:
  PipeSource() { EXPECT_EQ(pipe(fds_), 0); }
  ~PipeSource() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  double prepare(std::vector<pollfd>& fds) override {
    fds.push_back({fds_[0], POLLIN, 0});
    return RunLoop::kNoLimit;
  }
  bool dispatch(std::span<const pollfd> fds) override {
    // prepare() appends one descriptor, so exactly one poll result must come back.
    EXPECT_EQ(fds.size(), 1u);
    if (!(fds[0].revents & POLLIN)) return false;
    char c;
    // Takes one byte per dispatch. With "ok" in the pipe, the first call leaves "k" unread, poll
    // reports the descriptor readable again, and the next pass completes the word and stops the
    // loop.
    if (read(fds_[0], &c, 1) == 1) received += c;
    if (received == "ok") RunLoop::current().stop();
    return true;
  }
  int writeEnd() const { return fds_[1]; }
  std::string received;

 private:
  int fds_[2];
};

TEST(RunLoopTest, SourceDescriptorWakesTheLoopAndIsDispatched) {
  RunLoop& loop = RunLoop::main();
  auto source = std::make_shared<PipeSource>();
  loop.addSource(source);
  std::thread writer([&] { ASSERT_EQ(write(source->writeEnd(), "ok", 2), 2); });
  const double start = Clock::now();
  loop.runUntil(start + 30);
  writer.join();
  // No environment replaces the loop here, so it would keep its shared reference to the source
  // after the test.
  loop.removeSource(source);
  EXPECT_EQ(source->received, "ok");
  EXPECT_LT(Clock::now() - start, 30);
}

// A source without a descriptor that has work at a given time: it shortens the loop's wait.
class DueSource : public RunLoop::Source {
 public:
  explicit DueSource(double due) : due_(due) {}
  double prepare(std::vector<pollfd>&) override {
    // A nonzero handledAt doubles as the "done" mark. Until then the limit is the time left: 0.25
    // at the start, 0 once due.
    return handledAt ? RunLoop::kNoLimit : due_ - Clock::now();
  }
  bool dispatch(std::span<const pollfd> fds) override {
    EXPECT_TRUE(fds.empty());
    // A wait can end for other reasons, so the due time is checked again before anything counts as
    // handled.
    if (handledAt || Clock::now() < due_) return false;
    handledAt = Clock::now();
    return true;
  }
  double handledAt = 0;

 private:
  double due_;
};

TEST(RunLoopTest, SourceTimeLimitShortensTheWait) {
  test::TaskEnvironment env;
  auto source = std::make_shared<DueSource>(Clock::now() + 0.25);
  RunLoop::main().addSource(source);
  const double start = Clock::now();
  // Moving on by 1 s must not skip the source's limit: the loop has to wake at 0.25 s for the
  // exact comparison below to hold.
  env.fastForwardBy(1);
  EXPECT_DOUBLE_EQ(source->handledAt - start, 0.25);
}

// A source with work ready at once (no wait before its dispatch) or after a time.
class ReadySource : public RunLoop::Source {
 public:
  ReadySource(double due, std::function<void()> work) : due_(due), work_(std::move(work)) {}
  double prepare(std::vector<pollfd>&) override {
    // An overdue time is clamped to 0, which means work is ready now.
    return done_ ? RunLoop::kNoLimit : std::max(0.0, due_ - Clock::now());
  }
  bool dispatch(std::span<const pollfd>) override {
    if (done_ || Clock::now() < due_) return false;
    // Set before the work is called, so a pass nested inside the work could not start it twice.
    done_ = true;
    work_();
    return true;
  }

 private:
  double due_;
  std::function<void()> work_;
  bool done_ = false;
};

// A stall watcher times the busy part of a pass from "before sources" or "after waiting": every
// kind of work must run after one of them, never under "before timers" alone.
TEST(RunLoopTest, AllWorkRunsAfterBeforeSourcesOrAfterWaiting) {
  test::TaskEnvironment env;
  RunLoop& loop = RunLoop::main();
  // Starts with a value the final check rejects, so work that ran before any activity was reported
  // would fail.
  RunLoop::Activity last = RunLoop::kExit;
  ObserverToken token =
      loop.addObserver(RunLoop::kAllActivities, [&](RunLoop::Activity a) { last = a; });
  std::vector<std::pair<std::string, RunLoop::Activity>> ran;
  // The activity is captured by reference and read when the work runs, not when the closure is
  // made.
  auto record = [&](const char* what) { return [&ran, &last, what] { ran.emplace_back(what, last); }; };
  loop.post(record("task"));
  Timer::scheduledTimer(0.5, false, [work = record("timer")](Timer&) { work(); });
  auto now = std::make_shared<ReadySource>(Clock::now(), record("ready source"));
  auto later = std::make_shared<ReadySource>(Clock::now() + 0.25, record("due source"));
  loop.addSource(now);
  loop.addSource(later);
  env.fastForwardBy(1);
  loop.removeSource(now);
  loop.removeSource(later);
  // One entry each for the task, the timer and the two sources; without this, work that never ran
  // would pass the loop below unnoticed.
  ASSERT_EQ(ran.size(), 4u);
  for (const auto& [what, activity] : ran) {
    EXPECT_TRUE(activity == RunLoop::kBeforeSources || activity == RunLoop::kAfterWaiting)
        << what << " ran under activity " << activity;
  }
}

}  // namespace
}  // namespace base
