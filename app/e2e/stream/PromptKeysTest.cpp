// Prompts over a live stream, with real X input and the stand-in host's record. On the overlay's
// "关机" / "重启" confirms, Return takes the bold button (取消) as Escape does.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "stream/editor/StreamKeyboardLayoutEditorViewController.h"
#include "stream/editor/VirtualControlLayoutControlView.h"
#include "stream/editor/VirtualControlLayoutLibraryViewController.h"
#include "stream/editor/VirtualControlLayoutPlanCardCell.h"
#include "ui/control/TextField.h"

// Last: it brings Xlib's macros (None, True, Status...).
#include "StreamProgram.h"

namespace farview {
namespace {

using stream_e2e::inChild;
using stream_e2e::Program;

class PromptKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!stream_e2e::haveDisplay()) GTEST_SKIP() << "no X display: install Xvfb (scripts/setup does)";
  }
};

// The top of what the stream screen presents (inside a navigation controller, its top).
std::shared_ptr<ui::ViewController> frontOf(const Program& p) {
  std::shared_ptr<ui::ViewController> c = p.screen();
  while (c && c->presentedViewController()) c = c->presentedViewController();
  if (auto n = std::dynamic_pointer_cast<ui::NavigationController>(c)) return n->topViewController();
  return c;
}

template <typename T>
std::shared_ptr<T> settledFront(const Program& p) {
  auto c = std::dynamic_pointer_cast<T>(frontOf(p));
  if (!c || !c->view()->window() || c->isBeingPresented()) return nullptr;
  const auto navigation = c->navigationController();
  return navigation && navigation->isBeingPresented() ? nullptr : c;
}

void type(Program& p, const std::vector<KeySym>& syms) {
  for (KeySym sym : syms) {
    p.key(sym, true);
    p.key(sym, false);
  }
}

// "关机" and "重启" ask first, with 取消 in bold: Return takes it, as Escape does, and the host
// stays up; the overlay is still there to use.
TEST_F(PromptKeysTest, ReturnOnThePowerConfirmsTakesTheBoldCancel) {
  inChild(
      [] {
        base::test::ScopedTempContainer container;
        Program p("");
        p.run([&] {
          ASSERT_TRUE(p.waitForPage()) << "the page did not load";
          ASSERT_TRUE(p.connectAndWatch("e2e-pc")) << p.describe();
          p.focusWindow();
          ASSERT_TRUE(p.openOverlay()) << p.describe();
          auto settings = std::dynamic_pointer_cast<StreamSettingsViewController>(
              p.screen()->presentedViewController());
          ASSERT_TRUE(settings);
          using Overlay = StreamSettingsViewController;
          const std::pair<int64_t, KeySym> cases[] = {{Overlay::kFunctionShutdown, XK_Return},
                                                      {Overlay::kFunctionReboot, XK_Return},
                                                      {Overlay::kFunctionShutdown, XK_Escape}};
          for (const auto& [function, answer] : cases) {
            SCOPED_TRACE(std::string(function == Overlay::kFunctionShutdown ? "关机" : "重启") +
                         (answer == XK_Return ? ", Return" : ", Escape"));
            p.serve(0.6);  // the buttons' double-tap guard
            const auto button = settings->functionButtons()[size_t(function - 1)];
            ASSERT_TRUE(p.serveUntil([&] { return p.click(button); }));
            std::shared_ptr<ui::AlertController> confirm;
            ASSERT_TRUE(p.serveUntil([&] {
              confirm = settledFront<ui::AlertController>(p);
              return confirm != nullptr;
            })) << p.describe();
            type(p, {answer});
            EXPECT_TRUE(p.serveUntil([&] { return !confirm->presentingViewController(); }))
                << "the confirm stayed; " << p.describe();
            p.serve(0.5);
            EXPECT_EQ(p.state("mode", std::string()), "desktop") << "the host was told to go down";
            EXPECT_EQ(p.screen()->presentedViewController(), settings) << "the overlay went";
          }
          p.screen()->exitStreamRequested();
          ASSERT_TRUE(p.backOnThePage()) << p.describe();
          EXPECT_TRUE(Program::nothingHeld(p.hostState())) << p.hostState().dump();
        });
      },
      240);
}

}  // namespace
}  // namespace farview
