/*
 * Drives a real DesktopHost and an interface window through the binding and checks what comes out
 * at the other end. Changes enter from either side: view controllers ask for an orientation or
 * pointer lock, while the lifecycle and SDL text events stand for what the system would send. The
 * fixture builds the host first and attaches the binding last, so each test starts with the two
 * already connected. The UTF-16 conversion is static and is tested without a host.
 */
#include "desktop/ApplicationBinding.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/NotificationCenter.h"
#include "desktop/DesktopHost.h"
#include "desktop/HostWindow.h"
#include "desktop/InputTranslator.h"
#include "ui/control/TextField.h"
#include "ui/controller/ViewController.h"

namespace desktop {
namespace {

using ::testing::ElementsAre;

// A screen whose wishes the test sets. Its orientations are fixed when it is made, but locked may
// change at any time; the window learns of that only when setNeedsUpdateOfPrefersPointerLocked is
// called.
class ScreenController : public ui::ViewController {
 public:
  explicit ScreenController(unsigned orientations) : orientations_(orientations) {}
  unsigned supportedInterfaceOrientations() const override { return orientations_; }
  bool prefersPointerLocked() const override { return locked; }
  bool locked = false;

 private:
  unsigned orientations_;
};

// On SDL's dummy driver, with a fresh application.
class ApplicationBindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Keeps the application that was shared before, so that TearDown can put it back and other
    // tests are not affected.
    previous_ = ui::Application::exchangeShared(application_);
    HostOptions options;
    // The two sizes are each other's transpose, so a turn shows up as swapped width and height.
    options.portraitSize = {200, 300};
    options.landscapeSize = {300, 200};
    host_ = std::make_unique<DesktopHost>(options);
    std::string error;
    // A failed start ends the set-up here, before the binding is attached to a host that is not
    // running.
    ASSERT_TRUE(host_->start(&error)) << error;
    binding_ = ApplicationBinding::attach(*host_, window_, application_);
  }
  void TearDown() override {
    // The binding holds a plain reference to the host, so the fixture gives it up before
    // destroying the host.
    binding_.reset();
    host_.reset();
    ui::Application::exchangeShared(previous_);
  }

  // Asks SDL for the size instead of the host, so the tests see what really happened to the
  // window.
  gfx::Size sdlWindowSize() const {
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(host_->hostWindow().sdlWindow(), &w, &h);
    return {double(w), double(h)};
  }

  std::shared_ptr<ui::Application> application_ = std::make_shared<ui::Application>();
  std::shared_ptr<ui::Application> previous_;
  std::shared_ptr<ui::Window> window_ = std::make_shared<ui::Window>();
  std::unique_ptr<DesktopHost> host_;
  std::shared_ptr<ApplicationBinding> binding_;
};

TEST_F(ApplicationBindingTest, TheWindowTurnsAndLocksThePointerAsTheScreenInFrontAsks) {
  // With no controller set the window is portrait, so the landscape size below can only come from
  // a turn.
  EXPECT_EQ(sdlWindowSize(), gfx::Size(200, 300));
  auto stream = std::make_shared<ScreenController>(ui::kInterfaceOrientationMaskLandscape);
  window_->setRootViewController(stream);
  window_->makeKeyAndVisible();
  EXPECT_EQ(sdlWindowSize(), gfx::Size(300, 200));
  EXPECT_EQ(window_->bounds().size, gfx::Size(300, 200));

  stream->locked = true;
  stream->setNeedsUpdateOfPrefersPointerLocked();
  EXPECT_EQ(host_->input().pointerLock(), InputTranslator::PointerLock::kLocked);

  // A portrait screen in front: the window turns back and lets the pointer go.
  window_->setRootViewController(
      std::make_shared<ScreenController>(ui::kInterfaceOrientationMaskPortrait));
  EXPECT_EQ(sdlWindowSize(), gfx::Size(200, 300));
  EXPECT_EQ(window_->bounds().size, gfx::Size(200, 300));
  EXPECT_EQ(host_->input().pointerLock(), InputTranslator::PointerLock::kOff);
}

TEST_F(ApplicationBindingTest, TheApplicationsStateFollowsTheHost) {
  std::vector<std::string> posted;
  auto& center = base::NotificationCenter::defaultCenter();
  // The empty name matches any notification this application posts, so an extra or misplaced one
  // would fail the exact list below.
  auto token = center.addObserver("", application_.get(),
                                  [&](const base::Notification& n) { posted.push_back(n.name); });
  host_->lifecycle().setWindowFocused(true);
  EXPECT_EQ(application_->applicationState(), ui::ApplicationState::kActive);
  // Minimising an active window takes the application through inactive on its way to background,
  // which is why a resign-active notification comes first in the list.
  host_->lifecycle().setMinimized(true);
  EXPECT_EQ(application_->applicationState(), ui::ApplicationState::kBackground);
  host_->terminate();
  EXPECT_THAT(posted, ElementsAre(ui::Application::kDidBecomeActiveNotification,
                                  ui::Application::kWillResignActiveNotification,
                                  ui::Application::kDidEnterBackgroundNotification,
                                  ui::Application::kWillTerminateNotification));
}

TEST_F(ApplicationBindingTest, CompositionsReachTheTextFieldBeingEdited) {
  window_->makeKeyAndVisible();
  auto field = std::make_shared<ui::TextField>(gfx::Rect{0, 0, 200, 40});
  window_->addSubview(field);
  ASSERT_TRUE(field->becomeFirstResponder());
  SDL_Event e{};
  e.type = SDL_TEXTEDITING;
  std::snprintf(e.edit.text, sizeof e.edit.text, "%s", "😀ni");
  // The caret is in code points, as SDL gives it: start 2 lies after "😀n", and length 1 covers the
  // "i". The binding has to turn this into UTF-16 location 3.
  e.edit.start = 2;
  e.edit.length = 1;
  host_->input().handleEvent(e);
  EXPECT_EQ(field->markedText(), "😀ni");
  EXPECT_TRUE(field->text().empty()) << "not committed yet";

  // Committed text arrives as a different event type. It goes into the field's text and takes the
  // place of the composition, so no marked text may remain.
  SDL_Event commit{};
  commit.type = SDL_TEXTINPUT;
  std::snprintf(commit.text.text, sizeof commit.text.text, "%s", "你");
  host_->input().handleEvent(commit);
  EXPECT_EQ(field->text(), "你");
  EXPECT_FALSE(field->hasMarkedText());
}

TEST(ApplicationBindingUtf16Test, CountsCodePointsAsUtf16Units) {
  struct Case {
    const char* text;
    int codePoints;
    size_t units;
  };
  // The cases cover characters of one to four bytes: "你" takes three bytes but one unit, and the
  // emoji four bytes and two units. "ab" with 5 code points checks that counting stops at the end
  // of the text, and the empty string that it gives 0.
  const Case cases[] = {{"abc", 2, 2}, {"你好", 1, 1}, {"😀a", 1, 2}, {"😀a", 2, 3},
                        {"é", 1, 1},   {"ab", 5, 2},   {"", 1, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(ApplicationBinding::utf16Offset(c.text, c.codePoints), c.units)
        << c.text << " " << c.codePoints;
  }
}

}  // namespace
}  // namespace desktop
