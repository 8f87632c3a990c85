// Prompts over a live stream, with real X input and the stand-in host's record. Whatever prompt
// or text field had the keyboard (the key-layout editor's name prompt saved with Return, with its
// button or cancelled with Escape, the editor's key-name field), once the stream is in front
// again what the user types reaches the host, and nothing stays held there. On the overlay's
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

template <typename T>
std::shared_ptr<T> settledFront(const Program& p) {
  auto c = std::dynamic_pointer_cast<T>(p.front());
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

// Each way a prompt or field over the stream can end, on a stream of its own: the fault it guards
// against lasted for the rest of the stream.
TEST_F(PromptKeysTest, AfterAnyPromptOrFieldTheStreamsKeysReachTheHostAgain) {
  enum class Way { kPromptReturn, kPromptButton, kPromptEscape, kKeyNameField };
  struct Case {
    const char* what;
    bool newPlan;  // "新建" rather than the current plan's "编辑"
    Way way;
  };
  const Case cases[] = {
      {"编辑, the name prompt saved with Return", false, Way::kPromptReturn},
      {"新建, a name typed and saved with the prompt's button", true, Way::kPromptButton},
      {"编辑, the name prompt cancelled with Escape", false, Way::kPromptEscape},
      {"编辑, a key's name field typed in, the editor left unsaved", false, Way::kKeyNameField},
  };
  inChild(
      [&] {
        base::test::ScopedTempContainer container;
        Program p("");
        p.run([&] {
          ASSERT_TRUE(p.waitForPage()) << "the page did not load";
          for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            ASSERT_TRUE(p.connectAndWatch("e2e-pc")) << p.describe();
            p.focusWindow();
            ASSERT_TRUE(p.openOverlay()) << p.describe();
            auto settings = std::dynamic_pointer_cast<StreamSettingsViewController>(
                p.screen()->presentedViewController());
            ASSERT_TRUE(settings);
            ASSERT_TRUE(p.serveUntil([&] { return p.click(settings->keyboardSelectButton()); }));
            std::shared_ptr<VirtualControlLayoutLibraryViewController> library;
            ASSERT_TRUE(p.serveUntil([&] {
              return (library = settledFront<VirtualControlLayoutLibraryViewController>(p)) !=
                     nullptr;
            })) << p.describe();
            p.serve(0.6);  // the buttons' double-tap guard
            const base::Value keysBefore = p.state("keys", base::Value());

            if (c.newPlan) {
              ASSERT_TRUE(p.serveUntil([&] { return p.click(library->addButton()); }));
            } else {
              const auto card = p.currentPlanCard(*library);
              ASSERT_TRUE(card);
              ASSERT_TRUE(p.serveUntil([&] { return p.click(card->editButton()); }));
            }
            std::shared_ptr<StreamKeyboardLayoutEditorViewController> editor;
            ASSERT_TRUE(p.serveUntil([&] {
              return (editor = settledFront<StreamKeyboardLayoutEditorViewController>(p)) !=
                     nullptr;
            })) << p.describe();
            p.serve(0.5);

            if (c.way == Way::kKeyNameField) {
              // "按键" and "q" add a selected control; its name pill opens the field.
              ASSERT_TRUE(p.clickWhenThere("按键")) << "no reachable 按键";
              ASSERT_TRUE(p.serveUntil([&] {
                if (!editor->selectedPropertyNamePill()->isHidden() &&
                    p.click(editor->selectedPropertyNamePill())) {
                  p.serve(0.3);
                  return editor->selectedPropertyNameField()->isFirstResponder();
                }
                if (p.click(p.find("q"))) p.serve(0.6);
                return false;
              })) << "the key's name field did not take the keyboard";
              type(p, {XK_w});
            } else {
              ASSERT_TRUE(p.serveUntil([&] { return p.click(editor->saveToolbarButton()); }));
              std::shared_ptr<ui::AlertController> prompt;
              ASSERT_TRUE(p.serveUntil([&] {
                prompt = settledFront<ui::AlertController>(p);
                return prompt && !prompt->textFields().empty() &&
                       prompt->textFields().front()->isFirstResponder();
              })) << "no name prompt with the keyboard; " << p.describe();
              switch (c.way) {
                case Way::kPromptReturn:
                  type(p, {XK_Return});
                  break;
                case Way::kPromptButton:
                  type(p, {XK_m, XK_i, XK_n, XK_e});
                  p.serve(0.6);
                  ASSERT_TRUE(p.serveUntil([&] { return p.click(p.find("保存")); }));
                  break;
                default:
                  type(p, {XK_x, XK_Escape});
                  break;
              }
              ASSERT_TRUE(p.serveUntil([&] { return !prompt->presentingViewController(); }))
                  << "the prompt stayed; " << p.describe();
            }
            // Saved, the library takes the editor away by itself; otherwise "取消" (and "不保存").
            const bool saved = c.way == Way::kPromptReturn || c.way == Way::kPromptButton;
            ASSERT_TRUE(p.serveUntil([&] {
              if (!editor->view()->window()) return true;
              if (saved) return false;
              auto question = settledFront<ui::AlertController>(p);
              if (question) {
                if (p.click(p.find("不保存"))) p.serve(0.6);
              } else if (p.front() == editor && p.click(editor->cancelToolbarButton())) {
                p.serve(0.6);
              }
              return false;
            })) << "the editor did not close; " << p.describe();
            ASSERT_TRUE(p.serveUntil([&] {
              return p.front() == library && !library->presentedViewController() &&
                     library->view()->alpha() == 1;
            })) << p.describe();
            p.serve(0.6);
            ASSERT_TRUE(p.serveUntil([&] { return p.click(library->closeButton()); }));
            ASSERT_TRUE(p.serveUntil([&] { return !p.screen()->presentedViewController(); }));
            p.serve(0.3);
            EXPECT_EQ(p.state("keys", base::Value()), keysBefore)
                << "what was typed on our screens reached the host";

            // The stream is in front: typed keys reach the host and come up there.
            type(p, {XK_z});
            EXPECT_TRUE(p.serveUntil([&] {
              const std::string text = p.state("text", std::string());
              return !text.empty() && text.back() == 'z';
            })) << "the stream did not get the keyboard back: " << p.hostState().dump();
            EXPECT_TRUE(p.serveUntil([&] { return Program::nothingHeld(p.hostState()); }))
                << p.hostState().dump();

            p.screen()->exitStreamRequested();
            ASSERT_TRUE(p.backOnThePage()) << p.describe();
            EXPECT_TRUE(Program::nothingHeld(p.hostState())) << p.hostState().dump();
          }
        });
      },
      500);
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
