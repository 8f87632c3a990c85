#include "base/NotificationCenter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "base/Scheduler.h"

namespace base {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

TEST(NotificationCenterTest, NameAndObjectFiltersSelectObservers) {
  NotificationCenter center;
  int x = 0;
  int y = 0;
  std::vector<int> called;
  struct Observer {
    std::string name;
    const void* object;
  };
  const std::vector<Observer> observers = {
      {"A", nullptr}, {"A", &x}, {"", nullptr}, {"", &y}, {"B", nullptr}};
  std::vector<ObserverToken> tokens;
  for (size_t i = 0; i < observers.size(); ++i) {
    tokens.push_back(center.addObserver(observers[i].name, observers[i].object,
                                        [&, i](const Notification&) { called.push_back(i); }));
  }
  struct Post {
    std::string name;
    const void* object;
    std::vector<int> expected;
  };
  for (const Post& post : {Post{"A", &x, {0, 1, 2}}, Post{"A", &y, {0, 2, 3}},
                           Post{"B", nullptr, {2, 4}}, Post{"C", &x, {2}}}) {
    SCOPED_TRACE(post.name);
    called.clear();
    center.post(post.name, post.object);
    EXPECT_THAT(called, ElementsAreArray(post.expected));
  }
}

struct Sender {
  std::string id;
};

TEST(NotificationCenterTest, DeliversNameObjectAndUserInfo) {
  NotificationCenter center;
  auto sender = std::make_shared<Sender>(Sender{"controller-1"});
  std::string seenId;
  Value seenInfo;
  ObserverToken token = center.addObserver("connected", sender.get(), [&](const Notification& n) {
    EXPECT_EQ(n.name, "connected");
    EXPECT_EQ(n.sender(), sender.get());
    seenId = std::static_pointer_cast<Sender>(n.object)->id;
    seenInfo = n.userInfo;
  });
  center.post("connected", sender, Value{{"index", 2}});
  EXPECT_EQ(seenId, "controller-1");
  EXPECT_EQ(seenInfo, (Value{{"index", 2}}));
  EXPECT_EQ(sender.use_count(), 1);  // the notification did not keep it
}

TEST(NotificationCenterTest, TokenEndsTheObservation) {
  NotificationCenter center;
  int calls = 0;
  ObserverToken token = center.addObserver("n", nullptr, [&](const Notification&) { ++calls; });
  center.post("n");
  token.reset();
  center.post("n");
  {
    ObserverToken scoped = center.addObserver("n", nullptr, [&](const Notification&) { ++calls; });
    ObserverToken moved = std::move(scoped);
    center.post("n");
  }
  center.post("n");
  EXPECT_EQ(calls, 2);
}

TEST(NotificationCenterTest, RemovalDuringAPostSkipsTheRemovedObserver) {
  NotificationCenter center;
  std::vector<std::string> log;
  ObserverToken second;
  ObserverToken late;
  ObserverToken self;
  ObserverToken first = center.addObserver("n", nullptr, [&](const Notification&) {
    log.push_back("first");
    second.reset();
    // Added during the post: not called for it.
    if (!late) {
      late = center.addObserver("n", nullptr, [&](const Notification&) { log.push_back("late"); });
    }
  });
  second = center.addObserver("n", nullptr, [&](const Notification&) { log.push_back("second"); });
  self = center.addObserver("n", nullptr, [&](const Notification&) {
    log.push_back("self");
    self.reset();  // removing itself from inside its own call must not deadlock
  });
  center.post("n");
  center.post("n");
  EXPECT_THAT(log, ElementsAre("first", "self", "first", "late"));
}

// An observer owned by an object that dies: the callback touches the object, so a call after
// its destruction would be a use after free (caught by AddressSanitizer).
class Screen {
 public:
  explicit Screen(NotificationCenter& center) {
    token_ = center.addObserver("resign", nullptr, [this](const Notification&) { ++*count_; });
  }
  std::shared_ptr<int> count_ = std::make_shared<int>(0);

 private:
  ObserverToken token_;
};

TEST(NotificationCenterTest, DestroyedOwnerIsNeverCalled) {
  NotificationCenter center;
  auto screen = std::make_unique<Screen>(center);
  std::shared_ptr<int> count = screen->count_;
  center.post("resign");
  screen.reset();
  center.post("resign");
  EXPECT_EQ(*count, 1);
}

TEST(NotificationCenterTest, PostFromAnotherThreadIsDeliveredOnThatThread) {
  NotificationCenter& center = NotificationCenter::defaultCenter();
  std::thread::id deliveredOn;
  ObserverToken token = center.addObserver(
      "bg", nullptr, [&](const Notification&) { deliveredOn = std::this_thread::get_id(); });
  std::thread::id poster;
  std::thread t([&] {
    poster = std::this_thread::get_id();
    center.post("bg");
  });
  t.join();
  EXPECT_EQ(deliveredOn, poster);
}

TEST(NotificationCenterTest, RemovalWaitsForACallInProgressOnAnotherThread) {
  NotificationCenter center;
  std::atomic<bool> entered{false};
  std::atomic<bool> release{false};
  std::atomic<bool> callbackDone{false};
  std::atomic<bool> doneWhenRemoved{false};
  auto waitFor = [](std::atomic<bool>& flag) {
    return Scheduler::current().waitUntil([&] { return flag.load(); }, Clock::now() + 30);
  };
  ObserverToken token = center.addObserver("n", nullptr, [&](const Notification&) {
    entered = true;
    Scheduler::current().notifyAll();
    waitFor(release);
    callbackDone = true;
  });
  std::thread poster([&] { center.post("n"); });
  ASSERT_TRUE(waitFor(entered));
  std::thread remover([&] {
    token.reset();
    doneWhenRemoved = callbackDone.load();
  });
  release = true;
  Scheduler::current().notifyAll();
  poster.join();
  remover.join();
  EXPECT_TRUE(doneWhenRemoved);
  // Many threads posting while observers come and go.
  std::atomic<int> calls{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        ObserverToken mine =
            center.addObserver("m", nullptr, [&](const Notification&) { ++calls; });
        center.post("m");
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_GE(calls, 800);
}

}  // namespace
}  // namespace base
