#include "ui/app/Application.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/NotificationCenter.h"
#include "base/test/TaskEnvironment.h"
#include "ui/app/ApplicationDelegate.h"
#include "ui/controller/ViewController.h"
#include "ui/testing/ScopedApplication.h"
#include "ui/view/Window.h"

namespace ui {
namespace {

class ApplicationTest : public ::testing::Test {
 protected:
  Application& application() { return app.application(); }

  base::test::TaskEnvironment env;
  testing::ScopedApplication app;
};

const char* stateName(ApplicationState state) {
  switch (state) {
    case ApplicationState::kActive:
      return "active";
    case ApplicationState::kInactive:
      return "inactive";
    case ApplicationState::kBackground:
      return "background";
  }
  return "?";
}

TEST_F(ApplicationTest, StateChangesPostEveryStepInBetweenInOrder) {
  using S = ApplicationState;
  struct Case {
    S from, to;
    std::vector<std::string> posted;  // name, then the state seen while it is posted
  } cases[] = {
      {S::kActive, S::kInactive, {"ApplicationWillResignActiveNotification active"}},
      {S::kInactive, S::kActive, {"ApplicationDidBecomeActiveNotification active"}},
      {S::kActive,
       S::kBackground,
       {"ApplicationWillResignActiveNotification active",
        "ApplicationDidEnterBackgroundNotification background"}},
      {S::kBackground,
       S::kActive,
       {"ApplicationWillEnterForegroundNotification background",
        "ApplicationDidBecomeActiveNotification active"}},
      {S::kBackground, S::kInactive, {"ApplicationWillEnterForegroundNotification background"}},
      {S::kActive, S::kActive, {}},
  };
  EXPECT_EQ(application().applicationState(), S::kInactive) << "it starts inactive";
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(stateName(c.from)) + " to " + stateName(c.to));
    application().setApplicationState(c.from);
    std::vector<std::string> posted;
    auto token = base::NotificationCenter::defaultCenter().addObserver(
        "", &application(), [&](const base::Notification& n) {
          posted.push_back(n.name + " " + stateName(application().applicationState()));
        });
    application().setApplicationState(c.to);
    EXPECT_EQ(posted, c.posted);
    EXPECT_EQ(application().applicationState(), c.to);
  }
}

TEST_F(ApplicationTest, TerminationIsPostedOnceAndMemoryWarningsEachTime) {
  std::vector<std::string> posted;
  auto token = base::NotificationCenter::defaultCenter().addObserver(
      "", &application(), [&](const base::Notification& n) { posted.push_back(n.name); });
  application().receiveMemoryWarning();
  application().terminate();
  application().terminate();
  application().receiveMemoryWarning();
  EXPECT_EQ(posted, (std::vector<std::string>{Application::kDidReceiveMemoryWarningNotification,
                                              Application::kWillTerminateNotification,
                                              Application::kDidReceiveMemoryWarningNotification}));
}

class LaunchDelegate : public Responder, public ApplicationDelegate {
 public:
  int launches = 0;
  base::Value options;
  bool didFinishLaunching(Application&, const base::Value& o) override {
    ++launches;
    options = o;
    return true;
  }
};

TEST_F(ApplicationTest, LaunchingAsksTheDelegateOnce) {
  auto delegate = std::make_shared<LaunchDelegate>();
  application().setDelegate(delegate);
  int launchesSeenByObserver = -1;
  int posts = 0;
  auto token = base::NotificationCenter::defaultCenter().addObserver(
      Application::kDidFinishLaunchingNotification, &application(),
      [&](const base::Notification&) {
        ++posts;
        launchesSeenByObserver = delegate->launches;
      });
  EXPECT_TRUE(application().finishLaunching({{"mode", "stream"}}));
  EXPECT_TRUE(application().finishLaunching());
  EXPECT_EQ(delegate->launches, 1);
  EXPECT_EQ(posts, 1);
  EXPECT_EQ(launchesSeenByObserver, 1);  // posted after the delegate's launch
  EXPECT_EQ(base::getString(delegate->options, "mode"), "stream");
}

TEST_F(ApplicationTest, OpenURLGoesToTheOpenerAndAnswersOnALaterTurn) {
  std::vector<bool> answers;
  auto record = [&](bool ok) { answers.push_back(ok); };
  application().openURL("mailto:someone@example.com", {}, record);
  EXPECT_TRUE(answers.empty()) << "never inside the call";
  env.runUntilIdle();
  EXPECT_EQ(answers, std::vector<bool>{false}) << "headless: nothing opens";

  std::vector<std::string> opened;
  application().setURLOpener([&](const std::string& url) {
    opened.push_back(url);
    return url.starts_with("mailto:");
  });
  application().openURL("mailto:someone@example.com", {}, record);
  application().openURL("custom://x", {}, record);
  env.runUntilIdle();
  EXPECT_EQ(opened, (std::vector<std::string>{"mailto:someone@example.com", "custom://x"}));
  EXPECT_EQ(answers, (std::vector<bool>{false, true, false}));
}

TEST_F(ApplicationTest, WindowsAreListedWhileTheyLiveAndOneIsKey) {
  auto first = std::make_shared<Window>(gfx::Rect{0, 0, 100, 100});
  auto second = std::make_shared<Window>(gfx::Rect{0, 0, 100, 100});
  first->makeKeyAndVisible();
  EXPECT_TRUE(first->isKeyWindow());
  second->makeKeyAndVisible();
  EXPECT_FALSE(first->isKeyWindow());
  EXPECT_EQ(application().keyWindow(), second);
  EXPECT_EQ(application().windows(), (std::vector<std::shared_ptr<Window>>{first, second}));
  second.reset();
  EXPECT_EQ(application().windows(), (std::vector<std::shared_ptr<Window>>{first}));
  EXPECT_EQ(application().keyWindow(), nullptr);
}

TEST_F(ApplicationTest, ResponderChainRunsFromARootViewThroughItsControllerAndWindowToTheDelegate) {
  auto controller = std::make_shared<ViewController>();
  auto window = std::make_shared<Window>(gfx::Rect{0, 0, 100, 100});
  window->setRootViewController(controller);
  window->makeKeyAndVisible();
  EXPECT_EQ(application().nextResponder(), nullptr) << "no delegate";
  auto delegate = std::make_shared<LaunchDelegate>();
  application().setDelegate(delegate);

  std::vector<Responder*> chain;
  for (std::shared_ptr<Responder> r = controller->view(); r; r = r->nextResponder()) {
    chain.push_back(r.get());
  }
  EXPECT_EQ(chain, (std::vector<Responder*>{controller->view().get(), controller.get(),
                                            window.get(), &application(), delegate.get()}));

  // Covered by a full-screen presentation, the root still leads to its window.
  auto cover = std::make_shared<ViewController>();
  cover->setModalPresentationStyle(ModalPresentationStyle::kFullScreen);
  controller->present(cover, false);
  env.runUntilIdle();
  ASSERT_EQ(controller->view()->window(), nullptr);
  EXPECT_EQ(cover->nextResponder(), controller);
  EXPECT_EQ(controller->nextResponder(), window);
}

}  // namespace
}  // namespace ui
