// The key-layout editor end to end: from the stream's settings overlay through the plan library
// into the editor, a key added and dragged with the mouse through the X server, saved, and then
// used on the stream's panel against the stand-in host.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "stream/editor/StreamKeyboardLayoutEditorViewController.h"
#include "stream/editor/VirtualControlLayoutControlView.h"
#include "stream/editor/VirtualControlLayoutLibraryViewController.h"
#include "stream/editor/VirtualControlLayoutPlanCardCell.h"
#include "stream/overlay/VirtualGameButton.h"
#include "stream/plans/VirtualControlLayoutBuilder.h"
#include "stream/plans/VirtualControlLayoutStore.h"

// Last: it brings Xlib's macros (None, True, Status...).
#include "StreamProgram.h"

namespace farview {
namespace {

class KeyEditorEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!stream_e2e::haveDisplay()) GTEST_SKIP() << "no X display: install Xvfb (scripts/setup does)";
  }
};

// Every view of type T under `root`, front to back as the walk meets them.
template <typename T>
std::vector<std::shared_ptr<T>> keyEditorViewsOf(const std::shared_ptr<ui::View>& root) {
  std::vector<std::shared_ptr<T>> found;
  std::function<void(const std::shared_ptr<ui::View>&)> walk = [&](const auto& view) {
    if (!view || view->isHidden()) return;
    if (auto t = std::dynamic_pointer_cast<T>(view)) found.push_back(t);
    for (const auto& child : view->subviews()) walk(child);
  };
  walk(root);
  return found;
}

gfx::Point keyEditorCentreInWindow(const std::shared_ptr<ui::View>& view) {
  return view->convertPoint(view->bounds().center(), nullptr);
}

// The settings overlay's control overlay "开关" on, then "选择"; "编辑" on the current plan's card
// opens the editor over the stream with the panel and the library gone. "按键" and "q" add a
// selected "q" control; the mouse drags it 200 points; "保存" and the prompt's "保存" bring the
// library back with the plan "当前使用". After "关闭" the panel has "q" where it was dropped,
// pressing it holds the key on the host until the button comes up, and the store holds the
// built-in plan's override with the control at that place.
TEST_F(KeyEditorEndToEndTest, AKeyAddedDraggedAndSavedIsOnThePanelWhereItWasDropped) {
  stream_e2e::inChild(
      [] {
        base::test::ScopedTempContainer container;
        stream_e2e::Program p("");
        p.run([&] {
          ASSERT_TRUE(p.waitForPage()) << "the page did not load";
          ASSERT_TRUE(p.connectAndWatch("e2e-pc")) << p.describe();
          const gfx::Size windowSize = p.window()->bounds().size;

          // The top of what the stream screen presents.
          auto top = [&]() -> std::shared_ptr<ui::ViewController> {
            std::shared_ptr<ui::ViewController> c = p.screen();
            while (c && c->presentedViewController()) c = c->presentedViewController();
            if (auto n = std::dynamic_pointer_cast<ui::NavigationController>(c))
              return n->topViewController();
            return c;
          };

          ASSERT_TRUE(p.openOverlay()) << p.describe();
          auto settings = std::dynamic_pointer_cast<StreamSettingsViewController>(
              p.screen()->presentedViewController());
          ASSERT_TRUE(settings);
          if (!settings->keyboardToggleButton()->isSelected()) {
            ASSERT_TRUE(p.serveUntil([&] { return p.click(settings->keyboardToggleButton()); }));
          }
          ASSERT_TRUE(p.serveUntil([&] { return settings->keyboardToggleButton()->isSelected(); }))
              << "the control overlay did not come on";
          ASSERT_TRUE(p.serveUntil([&] { return p.click(settings->keyboardSelectButton()); }));

          std::shared_ptr<VirtualControlLayoutLibraryViewController> library;
          ASSERT_TRUE(p.serveUntil([&] {
            library = std::dynamic_pointer_cast<VirtualControlLayoutLibraryViewController>(top());
            return library && library->view()->window() && !library->isBeingPresented();
          })) << p.describe();
          p.serve(1.0);  // the overlay's leave and the library's arrival settle

          // The current plan's card, scrolled into view.
          const std::string current = VirtualControlLayoutStore::currentPlan()->identifier();
          auto currentCard = [&] { return p.currentPlanCard(*library); };
          auto card = currentCard();
          ASSERT_TRUE(card) << "no card for " << current;
          EXPECT_FALSE(card->currentBadgeLabel()->isHidden());
          ASSERT_TRUE(p.serveUntil([&] { return p.click(card->editButton()); }));

          std::shared_ptr<StreamKeyboardLayoutEditorViewController> editor;
          ASSERT_TRUE(p.serveUntil([&] {
            editor = std::dynamic_pointer_cast<StreamKeyboardLayoutEditorViewController>(top());
            if (!editor || !editor->view()->window() || editor->isBeingPresented()) return false;
            const auto navigation = editor->navigationController();
            return !navigation || !navigation->isBeingPresented();
          })) << p.describe();
          p.serve(0.5);
          EXPECT_FALSE(p.screen()->isGamePanelVisible()) << "the panel stayed over the editor";
          EXPECT_FALSE(library->view()->isUserInteractionEnabled() &&
                       library->view()->alpha() > 0)
              << "the library stayed over the editor";
          // The default set: a canvas view for each control the plan shows.
          size_t shown = 0;
          const auto plan = VirtualControlLayoutStore::currentPlan();
          for (const auto& item : VirtualControlLayoutBuilder::controlItemsForPlan(
                   plan.get(), editor->view()->bounds()))
            shown += item->isHidden() ? 0 : 1;
          EXPECT_GT(shown, 0u);
          EXPECT_EQ(keyEditorViewsOf<VirtualControlLayoutControlView>(editor->view()).size(), shown);

          // "按键", then the keyboard's "q": a new control named "q", selected.
          ASSERT_TRUE(p.clickWhenThere("按键")) << "no reachable 按键";
          std::shared_ptr<VirtualControlLayoutControlView> added;
          ASSERT_TRUE(p.serveUntil([&] {
            for (const auto& view : keyEditorViewsOf<VirtualControlLayoutControlView>(
                     editor->view())) {
              if (view->item()->displayName() == std::optional<std::string>("q")) added = view;
            }
            if (added) return true;
            if (p.click(p.find("q"))) p.serve(0.6);  // the keys' double-tap guard
            return false;
          })) << "no q control on the canvas";
          EXPECT_TRUE(added->editingSelected());
          const std::string identifier = added->item()->identifier();

          // A drag with the mouse, 200 points across towards the roomier side.
          const gfx::Point from = keyEditorCentreInWindow(added);
          const double dx = from.x + 200 + added->bounds().width() / 2 < windowSize.width ? 200 : -200;
          p.movePointer(from);
          p.button(1, true);
          for (int step = 1; step <= 10; ++step) p.movePointer({from.x + dx * step / 10, from.y});
          p.button(1, false);
          p.serve(0.3);
          ASSERT_TRUE(added->window()) << "the dragged control's view went away";
          const gfx::Point dropped = keyEditorCentreInWindow(added);
          // It went with the pointer along the row, the movement that started the pan included.
          EXPECT_NEAR(dropped.x, from.x + dx, 1);
          EXPECT_NEAR(dropped.y, from.y, 1);

          // "保存", then "保存" in the name prompt (the plan's own name suggested).
          ASSERT_TRUE(p.clickWhenThere("保存")) << "no reachable 保存";
          ASSERT_TRUE(p.serveUntil([&] {
            auto alert = std::dynamic_pointer_cast<ui::AlertController>(top());
            return alert && !alert->isBeingPresented();
          })) << "no name prompt; " << p.describe();
          ASSERT_TRUE(p.clickWhenThere("保存")) << "no reachable 保存 in the prompt";
          ASSERT_TRUE(p.serveUntil([&] {
            return top() == library && !library->presentedViewController() &&
                   library->view()->alpha() == 1;
          })) << "the library did not come back; " << p.describe();
          EXPECT_EQ(VirtualControlLayoutStore::currentPlan()->identifier(), current);
          card = currentCard();
          ASSERT_TRUE(card);
          EXPECT_FALSE(card->currentBadgeLabel()->isHidden()) << "the saved plan is not 当前使用";
          EXPECT_TRUE(p.find("当前使用"));

          p.serve(0.6);  // the buttons' double-tap guard
          ASSERT_TRUE(p.serveUntil([&] { return p.click(library->closeButton()); }));
          ASSERT_TRUE(p.serveUntil([&] { return !p.screen()->presentedViewController(); }))
              << p.describe();

          // The panel's "q" where it was dropped.
          std::shared_ptr<VirtualGameButton> key;
          ASSERT_TRUE(p.serveUntil([&] {
            auto panel = p.screen()->gamePanelVC();
            key = panel->buttonForIdentifier(identifier);
            return key && key->window() && !key->isHidden() && p.screen()->isGamePanelVisible();
          })) << "the panel shows no " << identifier;
          const auto& resolved = p.screen()->gamePanelVC()->resolvedControlItemMap();
          ASSERT_TRUE(resolved.count(identifier));
          EXPECT_EQ(resolved.at(identifier)->displayName(), std::optional<std::string>("q"));
          p.serve(0.5);
          const gfx::Point onPanel = keyEditorCentreInWindow(key);
          EXPECT_NEAR(onPanel.x, dropped.x, 1);
          EXPECT_NEAR(onPanel.y, dropped.y, 1);

          // Pressing it holds "q" (81) on the host until the button comes up.
          p.movePointer(onPanel);
          p.button(1, true);
          EXPECT_TRUE(p.serveUntil([&] {
            return p.state("heldKeys", base::Value()) == base::Value::array({81});
          })) << p.hostState().dump();
          p.button(1, false);
          EXPECT_TRUE(p.serveUntil([&] { return p.state("heldKeys", base::Value()).empty(); }))
              << p.hostState().dump();

          // The store: the built-in plan's override, with the control at that normalised place.
          std::shared_ptr<VirtualControlLayoutPlan> override;
          for (const auto& [key, plan] : VirtualControlLayoutStore::rawBuiltInOverridePlans()) {
            if (key == StreamKeyboardCanonicalBuiltInIdentifier(current)) override = plan;
          }
          ASSERT_TRUE(override && override->controlItems()) << "no override for " << current;
          std::shared_ptr<VirtualControlItem> saved;
          for (const auto& item : *override->controlItems())
            if (item->identifier() == identifier) saved = item;
          ASSERT_TRUE(saved) << "the override lacks " << identifier;
          EXPECT_FALSE(saved->isHidden());
          const gfx::Rect frame = saved->normalizedFrame();
          EXPECT_NEAR(frame.center().x * windowSize.width, dropped.x, 1);
          EXPECT_NEAR(frame.center().y * windowSize.height, dropped.y, 1);

          p.screen()->exitStreamRequested();
          ASSERT_TRUE(p.backOnThePage()) << p.describe();
          EXPECT_TRUE(stream_e2e::Program::nothingHeld(p.hostState())) << p.hostState().dump();
        });
      },
      300);
}

}  // namespace
}  // namespace farview
