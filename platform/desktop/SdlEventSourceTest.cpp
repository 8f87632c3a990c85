#include "desktop/SdlEventSource.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "base/Clock.h"

namespace desktop {
namespace {

using ::testing::ElementsAre;

// Generous: only a loop that never wakes takes this long, and the test then fails, not hangs.
constexpr double kEventDeadline = 30;

SDL_Event userEvent(int code) {
  SDL_Event e{};
  e.type = SDL_USEREVENT;
  e.user.code = code;
  return e;
}

class SdlEventSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  void TearDown() override {
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
  }

  std::shared_ptr<base::RunLoop> loop_ = base::RunLoop::create();
  std::vector<std::string> log_;
  std::shared_ptr<SdlEventSource> source_ = std::make_shared<SdlEventSource>(
      *loop_,
      [this](const SDL_Event& e) {
        if (e.type == SDL_USEREVENT) log_.push_back("event " + std::to_string(e.user.code));
        loop_->stop();  // for the tests that run the loop: it stops at the first event
      },
      [this] { log_.push_back("turn end"); });
};

TEST_F(SdlEventSourceTest, TakesWhatIsQueuedInOneTurnAndSleepsOnlyWhenNothingIs) {
  std::vector<pollfd> fds;
  EXPECT_EQ(source_->prepare(fds), base::RunLoop::kNoLimit) << "nothing queued, nothing polled";
  EXPECT_TRUE(fds.empty());
  EXPECT_FALSE(source_->dispatch({}));
  EXPECT_TRUE(log_.empty()) << "no turn without events";

  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  source_->setConnectionDescriptor(pipeFds[0]);
  source_->setPollPeriod(0.002);
  EXPECT_EQ(source_->prepare(fds), 0.002);
  ASSERT_EQ(fds.size(), 1u);
  EXPECT_EQ(fds[0].fd, pipeFds[0]);
  EXPECT_EQ(fds[0].events, POLLIN);

  for (int code : {1, 2, 3}) {
    SDL_Event e = userEvent(code);
    SDL_PushEvent(&e);
  }
  fds.clear();
  EXPECT_EQ(source_->prepare(fds), 0) << "events are waiting: no sleep";
  EXPECT_TRUE(source_->dispatch({}));
  EXPECT_THAT(log_, ElementsAre("event 1", "event 2", "event 3", "turn end"));
  EXPECT_EQ(source_->eventsHandled(), 3u);
  close(pipeFds[0]);
  close(pipeFds[1]);
}

TEST_F(SdlEventSourceTest, AnEventQueuedByAnotherThreadWakesTheSleepingLoop) {
  loop_->addSource(source_);
  std::thread pusher;
  // Pushed only once the loop is going to sleep with no time limit, so that only the watch can
  // wake it.
  auto token = loop_->addObserver(base::RunLoop::kBeforeWaiting, [&](base::RunLoop::Activity) {
    if (pusher.joinable()) return;
    pusher = std::thread([] {
      SDL_Event e = userEvent(42);
      SDL_PushEvent(&e);
    });
  });
  const double deadline = base::Clock::now() + kEventDeadline;
  loop_->runUntil(deadline);
  if (pusher.joinable()) pusher.join();
  EXPECT_LT(base::Clock::now(), deadline) << "the loop slept through the event";
  EXPECT_THAT(log_, ElementsAre("event 42", "turn end"));
  loop_->removeSource(source_);
}

}  // namespace
}  // namespace desktop
