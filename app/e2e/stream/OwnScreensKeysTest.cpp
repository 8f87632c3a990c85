// Over a live stream, what the user types on our own screens stays ours: the plan library, its
// alerts and the key-layout editor opened from it take the keyboard from the stream, and the
// stand-in host's record shows nothing of it. A key held when they came up still comes up at the
// host, and nothing typed on them arrives later. One-button alerts answer Return and Escape.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "stream/editor/StreamKeyboardLayoutEditorViewController.h"
#include "stream/editor/VirtualControlLayoutLibraryViewController.h"
#include "stream/editor/VirtualControlLayoutPlanCardCell.h"
#include "stream/plans/VirtualControlLayoutStore.h"

// Last: it brings Xlib's macros (None, True, Status...).
#include "StreamProgram.h"

namespace farview {
namespace {

using stream_e2e::inChild;
using stream_e2e::Program;

class OwnScreensKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!stream_e2e::haveDisplay()) GTEST_SKIP() << "no X display: install Xvfb (scripts/setup does)";
  }
};

// The top of what the stream screen presents (inside a navigation controller, its top).
std::shared_ptr<ui::ViewController> topOf(const Program& p) {
  std::shared_ptr<ui::ViewController> c = p.screen();
  while (c && c->presentedViewController()) c = c->presentedViewController();
  if (auto n = std::dynamic_pointer_cast<ui::NavigationController>(c)) return n->topViewController();
  return c;
}

// What the host has had of the keyboard: its key record and the text typed into it.
base::Value keyboardRecord(const Program& p) {
  return base::Value{{"keys", p.state("keys", base::Value())},
                     {"text", p.state("text", std::string())}};
}

// Types "lib" on the library, on its alert and on the editor, with Return and Escape: the host's
// record stays as it was, before, during and after.
TEST_F(OwnScreensKeysTest, KeysTypedOnTheLibraryItsAlertAndTheEditorNeverReachTheHost) {
  inChild(
      [] {
        base::test::ScopedTempContainer container;
        Program p("");
        p.run([&] {
          ASSERT_TRUE(p.waitForPage()) << "the page did not load";
          ASSERT_TRUE(p.connectAndWatch("e2e-pc")) << p.describe();
          p.focusWindow();
          auto type = [&](const std::vector<KeySym>& syms) {
            for (KeySym sym : syms) {
              p.key(sym, true);
              p.key(sym, false);
            }
          };

          // "h" held on the stream while the library opens over it.
          p.key(XK_h, true);
          ASSERT_TRUE(p.serveUntil([&] { return p.state("heldKeys", base::Value()).size() == 1; }))
              << p.hostState().dump();
          ASSERT_TRUE(p.openOverlay()) << p.describe();
          auto settings = std::dynamic_pointer_cast<StreamSettingsViewController>(
              p.screen()->presentedViewController());
          ASSERT_TRUE(settings);
          ASSERT_TRUE(p.serveUntil([&] { return p.click(settings->keyboardSelectButton()); }));
          std::shared_ptr<VirtualControlLayoutLibraryViewController> library;
          ASSERT_TRUE(p.serveUntil([&] {
            library = std::dynamic_pointer_cast<VirtualControlLayoutLibraryViewController>(topOf(p));
            return library && library->view()->window() && !library->isBeingPresented();
          })) << p.describe();
          p.serve(0.5);
          p.key(XK_h, false);
          EXPECT_TRUE(p.serveUntil([&] { return Program::nothingHeld(p.hostState()); }))
              << "the key held before the library stayed down: " << p.hostState().dump();
          p.serve(0.3);
          const base::Value before = keyboardRecord(p);

          SCOPED_TRACE("the library");
          type({XK_l, XK_i, XK_b, XK_Return, XK_Escape});
          p.serve(0.3);
          EXPECT_EQ(keyboardRecord(p), before);

          // The import's one-button alert: Return closes it, and so does Escape.
          const auto plan = p.folder() / "plan.json";
          std::ofstream(plan) << R"({"schemaVersion": 1, "planInfo": {"planId": "e2e-keys",
              "planName": "键盘"}, "virtualKeys": [{"keyId": "key_a", "keyType": "keyboard_key",
              "binding": {"androidKeyCode": 29}}]})";
          setenv("FARVIEW_CHOOSER_FILE", plan.c_str(), 1);
          for (KeySym answer : {XK_Return, XK_Escape}) {
            SCOPED_TRACE(answer == XK_Return ? "the alert, Return" : "the alert, Escape");
            p.serve(0.6);  // the buttons' double-tap guard
            ASSERT_TRUE(p.serveUntil([&] { return p.click(library->importButton()); }));
            std::shared_ptr<ui::AlertController> alert;
            ASSERT_TRUE(p.serveUntil([&] {
              alert = std::dynamic_pointer_cast<ui::AlertController>(topOf(p));
              return alert && !alert->isBeingPresented() && p.find("知道了");
            })) << p.describe();
            EXPECT_EQ(alert->title(), "导入成功");
            type({XK_l, XK_i, XK_b});
            type({answer});
            EXPECT_TRUE(p.serveUntil([&] { return topOf(p) == library; }))
                << "the alert stayed; " << p.describe();
            p.serve(0.3);
            EXPECT_EQ(keyboardRecord(p), before);
          }
          unsetenv("FARVIEW_CHOOSER_FILE");

          // The key-layout editor from the current plan's "编辑".
          const std::string current = VirtualControlLayoutStore::currentPlan()->identifier();
          const auto card = p.currentPlanCard(*library);
          ASSERT_TRUE(card) << "no card for " << current;
          p.serve(0.6);
          ASSERT_TRUE(p.serveUntil([&] { return p.click(card->editButton()); }));
          std::shared_ptr<StreamKeyboardLayoutEditorViewController> editor;
          ASSERT_TRUE(p.serveUntil([&] {
            editor = std::dynamic_pointer_cast<StreamKeyboardLayoutEditorViewController>(topOf(p));
            if (!editor || !editor->view()->window() || editor->isBeingPresented()) return false;
            const auto navigation = editor->navigationController();
            return !navigation || !navigation->isBeingPresented();
          })) << p.describe();
          p.serve(0.5);
          {
            SCOPED_TRACE("the editor");
            type({XK_e, XK_d, XK_Return, XK_Escape});
            p.serve(0.3);
            EXPECT_EQ(keyboardRecord(p), before);
          }
          // "取消", and "不保存" if it asks.
          ASSERT_TRUE(p.serveUntil([&] {
            if (!editor->view()->window()) return true;
            auto prompt = std::dynamic_pointer_cast<ui::AlertController>(topOf(p));
            if (prompt && !prompt->isBeingPresented()) {
              if (p.click(p.find("不保存"))) p.serve(0.6);
            } else if (!prompt && p.click(editor->cancelToolbarButton())) {
              p.serve(0.6);
            }
            return false;
          })) << "the editor did not close; " << p.describe();
          ASSERT_TRUE(p.serveUntil([&] { return topOf(p) == library; })) << p.describe();

          // Closed: nothing typed on our screens comes late, and the stream has the keyboard again.
          p.serve(0.6);
          ASSERT_TRUE(p.serveUntil([&] { return p.click(library->closeButton()); }));
          ASSERT_TRUE(p.serveUntil([&] { return !p.screen()->presentedViewController(); }));
          p.serve(0.5);
          EXPECT_EQ(keyboardRecord(p), before);
          EXPECT_TRUE(p.serveUntil([&] { return p.screen()->streamView()->isFirstResponder(); }));
          type({XK_z});
          EXPECT_TRUE(p.serveUntil([&] {
            const std::string text = p.state("text", std::string());
            return !text.empty() && text.back() == 'z';
          })) << "the stream did not get the keyboard back: " << p.hostState().dump();

          p.screen()->exitStreamRequested();
          ASSERT_TRUE(p.backOnThePage()) << p.describe();
          EXPECT_TRUE(Program::nothingHeld(p.hostState())) << p.hostState().dump();
        });
      },
      300);
}

// The host closes the session: "Connect Status" says so, and Escape (its one button's way out)
// leaves to the page as its "OK" does, with nothing of it sent to the host.
TEST_F(OwnScreensKeysTest, EscapeOnConnectStatusLeavesToThePage) {
  inChild(
      [] {
        base::test::ScopedTempContainer container;
        Program p("[service kelvo018e2e-closing]\nclose_after = 1\n");
        p.run([&] {
          ASSERT_TRUE(p.waitForPage());
          p.forgetHostState();
          p.connectThroughBridge("e2e-closing", "1234");
          std::shared_ptr<ui::AlertController> alert;
          ASSERT_TRUE(p.serveUntil([&] {
            auto screen = p.screen();
            alert = screen ? screen->failureAlert() : nullptr;
            return alert && !alert->isBeingPresented() && p.find("Closed By Host.");
          })) << "no alert; " << p.describe();
          p.focusWindow();
          p.key(XK_Escape, true);
          p.key(XK_Escape, false);
          ASSERT_TRUE(p.backOnThePage()) << "Escape left the user on the stream; " << p.describe();
          EXPECT_FALSE(alert->presentingViewController()) << "the alert stayed";
          EXPECT_TRUE(Program::nothingHeld(p.hostState())) << p.hostState().dump();
        });
      },
      240);
}

}  // namespace
}  // namespace farview
