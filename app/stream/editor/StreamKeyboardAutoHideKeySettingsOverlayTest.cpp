// The auto-hide key sheet on a stand-in editor root view, driven by taps.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/Bundle.h"
#include "base/test/TaskEnvironment.h"
#include "stream/editor/StreamKeyboardAutoHideKeySettingsOverlay.h"
#include "ui/test/GoldenImage.h"
#include "ui/testing/EventDriver.h"
#include "ui/testing/ScopedApplication.h"
#include "ui/view/Window.h"

namespace farview {
namespace {

// Makes an item with the flags a test needs. Its rectangle is the same for all of them, as the
// overlay reads only the identifier and the auto-hide flag.
std::shared_ptr<VirtualControlItem> autoHideItem(const std::string& identifier, bool follows,
                                                 bool hidden = false) {
  auto item = VirtualControlItem::itemWithIdentifier(identifier, 0, std::nullopt, {0, 0, 0.1, 0.1});
  item->setFollowAutoHide(follows);
  item->setHidden(hidden);
  return item;
}

// One keyToggled call. Keeping the pointer lets a test tell apart two items that share an
// identifier.
struct ToggleReport {
  std::shared_ptr<VirtualControlItem> item;
  bool on;
};

// Puts the overlay on a root view in a real window and logs what it reports: button names in
// reports_, switch changes in toggles_, and calls of the kit's own switch action in
// settingsSwitchReports_. A test calls open() first, since the window, overlay and driver are null
// until then.
class AutoHideKeyOverlayTest : public ::testing::Test {
 protected:
  // The kit gets a counting action, so a row switch still wired to the general settings action
  // would show up as a count above zero.
  AutoHideKeyOverlayTest()
      : kit_({.settingsSwitchChanged = [this](ui::Control&) { ++settingsSwitchReports_; }}) {}

  // A window of `size` whose root view stands for the editor's, with a control already on it.
  void open(gfx::Size size = {844, 390}) {
    // May be called again within one test: the window, root, overlay and driver are all replaced,
    // but the logs keep their entries.
    window_ = std::make_shared<ui::Window>(gfx::Rect{{0, 0}, size});
    window_->setBackgroundColor(gfx::Color::fromWhite(0.3));
    window_->makeKeyAndVisible();
    root_ = std::make_shared<ui::View>();
    window_->addSubview(root_);
    root_->makeConstraints([&](ui::layout::ConstraintMaker& make) { make.edges.equalTo(window_); });
    // Gives the root a subview from the start, so being in front of the others can be checked.
    underneath_ = std::make_shared<ui::View>(gfx::Rect{0, 0, 60, 60});
    root_->addSubview(underneath_);
    overlay_ = std::make_unique<StreamKeyboardAutoHideKeySettingsOverlay>(
        root_, kit_,
        StreamKeyboardAutoHideKeySettingsOverlayActions{
            .displayName =
                [this](std::string_view id) {
                  // Looked up when a row is made, so names_ may be filled after open() as long as
                  // it is before show(). The prefix on unlisted names makes a row that showed the
                  // bare identifier fail the test.
                  auto found = names_.find(std::string(id));
                  return found != names_.end() ? found->second : "名" + std::string(id);
                },
            .closeTapped = [this] { reports_.push_back("close"); },
            .confirmTapped = [this] { reports_.push_back("confirm"); },
            .keyToggled =
                [this](const std::shared_ptr<VirtualControlItem>& item, bool on) {
                  toggles_.push_back({item, on});
                }});
    driver_ = std::make_unique<ui::testing::EventDriver>(window_);
  }

  void show(const VirtualControlItemList& items) {
    overlay_->show(items);
    // Lays out at once, because the tests read frames and tap right after showing.
    window_->layoutIfNeeded();
  }

  gfx::Rect frameInWindow(const std::shared_ptr<ui::View>& view) const {
    // A frame is in its superview's coordinates, so the conversion starts there; the view must
    // have a superview.
    return view->superview()->convertRect(view->frame(), window_.get());
  }

  void tap(const std::shared_ptr<ui::View>& view) {
    // Aimed at a point of the window and not at the view itself, so the view has to be laid out
    // where its frame says.
    driver_->tap(frameInWindow(view).center());
    window_->layoutIfNeeded();
  }

  base::test::TaskEnvironment env_;
  ui::testing::ScopedApplication app_;
  // Declared before overlay_, which keeps a reference to it: members are destroyed in reverse
  // order, so the kit outlives the overlay.
  StreamKeyboardEditorWidgetKit kit_;
  int settingsSwitchReports_ = 0;
  std::map<std::string, std::string> names_;
  std::vector<std::string> reports_;
  std::vector<ToggleReport> toggles_;
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<ui::View> root_;
  std::shared_ptr<ui::View> underneath_;
  std::unique_ptr<StreamKeyboardAutoHideKeySettingsOverlay> overlay_;
  std::unique_ptr<ui::testing::EventDriver> driver_;
};

// Shows the overlay twice with different items and checks that the views are kept while the rows
// are replaced.
TEST_F(AutoHideKeyOverlayTest, BuiltOnceInFrontAndItsRowsFollowEachShowing) {
  open();
  EXPECT_FALSE(overlay_->isBuilt());
  // Constructing the overlay must not touch the root: only the underlying view is there.
  EXPECT_EQ(root_->subviews().size(), 1u);

  auto a = autoHideItem("key_a", true);
  auto b = autoHideItem("key_b", false);
  show({a, b});
  ASSERT_TRUE(overlay_->isShown());
  const auto built = overlay_->overlayView();
  EXPECT_EQ(root_->subviews().back(), built);
  EXPECT_EQ(frameInWindow(built), (gfx::Rect{0, 0, 844, 390}));
  ASSERT_EQ(overlay_->rows().size(), 2u);
  EXPECT_EQ(overlay_->itemsStack()->arrangedSubviews().size(), 2u);
  EXPECT_TRUE(overlay_->emptyLabel()->isHidden());
  for (size_t i = 0; i < 2; ++i) {
    const auto& row = overlay_->rows()[i];
    const auto& item = i == 0 ? a : b;
    EXPECT_EQ(row.item, item);
    EXPECT_EQ(row.nameLabel->text(), "名" + item->identifier());
    EXPECT_EQ(row.toggle->accessibilityIdentifier(), item->identifier());
    EXPECT_EQ(row.toggle->isOn(), item->followAutoHide());
    // Rows of 52, 12 apart, across the list.
    const gfx::Rect frame = frameInWindow(row.view);
    EXPECT_EQ(frame.height(), 52);
    EXPECT_EQ(frame.width(), overlay_->scrollView()->frame().width());
    EXPECT_EQ(frame.minY(), frameInWindow(overlay_->scrollView()).minY() + 64.0 * double(i));
  }

  // The flags changed elsewhere, a control went, and something else came in front meanwhile.
  overlay_->hide();
  // Changed while hidden: the row must read the flag again at the next showing, not keep the "off"
  // it had.
  b->setFollowAutoHide(true);
  auto c = autoHideItem("key_c", true);
  // Added after the overlay and so above it; the overlay is last again only if show() brings it
  // forward.
  root_->addSubview(std::make_shared<ui::View>(gfx::Rect{0, 0, 10, 10}));
  show({b, c});
  EXPECT_EQ(overlay_->overlayView(), built);
  // The underlying view, the small one just added and a single overlay; building twice would make
  // four.
  EXPECT_EQ(root_->subviews().size(), 3u);
  EXPECT_EQ(root_->subviews().back(), built);
  ASSERT_EQ(overlay_->rows().size(), 2u);
  EXPECT_EQ(overlay_->itemsStack()->arrangedSubviews().size(), 2u);
  // Counts the plain subviews as well, since an old row could leave the arranged list and still be
  // drawn.
  EXPECT_EQ(overlay_->itemsStack()->subviews().size(), 2u);
  EXPECT_EQ(overlay_->rows()[0].item, b);
  EXPECT_TRUE(overlay_->rows()[0].toggle->isOn());
  EXPECT_EQ(overlay_->rows()[1].item, c);
}

TEST_F(AutoHideKeyOverlayTest, NoControlShowsTheEmptyLabelInsteadOfTheList) {
  open();
  show({});
  EXPECT_TRUE(overlay_->isShown());
  EXPECT_TRUE(overlay_->rows().empty());
  EXPECT_FALSE(overlay_->emptyLabel()->isHidden());
  EXPECT_TRUE(overlay_->itemsStack()->isHidden());
  EXPECT_EQ(overlay_->emptyLabel()->text(), "暂无可配置按键");
  // The label's top inset within the content view.
  EXPECT_EQ(overlay_->emptyLabel()->frame().minY(), 24);

  // The same overlay must also switch back from the empty label to the list.
  show({autoHideItem("key_a", true)});
  EXPECT_TRUE(overlay_->emptyLabel()->isHidden());
  EXPECT_FALSE(overlay_->itemsStack()->isHidden());
  EXPECT_EQ(overlay_->rows().size(), 1u);
}

// Two controls may carry one identifier: a switch reports the item of its own row, never
// another control found by the identifier (a deleted duplicate earlier in the list, say).
TEST_F(AutoHideKeyOverlayTest, EachSwitchReportsItsOwnRowsItem) {
  open();
  // Never given to show(); it stands in the editor's full list under the same identifier and must
  // stay untouched.
  auto deleted = autoHideItem("key_q", true, /*hidden=*/true);
  auto first = autoHideItem("key_q", true);
  auto second = autoHideItem("key_q", false);
  auto other = autoHideItem("key_w", true);
  // Of these four only `second` starts with the flag off, so the loop at the end, which expects
  // just that, proves that no tap wrote to an item.
  const VirtualControlItemList working{deleted, first, second, other};
  show({first, second, other});
  ASSERT_EQ(overlay_->rows().size(), 3u);

  // The second of the twins is tapped first: a search by identifier would have reported `first` or
  // `deleted` instead. Its switch goes from off to on, and the next tap takes the first row's from
  // on to off.
  tap(overlay_->rows()[1].toggle);
  tap(overlay_->rows()[0].toggle);
  ASSERT_EQ(toggles_.size(), 2u);
  EXPECT_EQ(toggles_[0].item, second);
  EXPECT_TRUE(toggles_[0].on);
  EXPECT_EQ(toggles_[1].item, first);
  EXPECT_FALSE(toggles_[1].on);
  // Only the editor writes the items, and the general settings action hears nothing.
  for (const auto& item : working) EXPECT_EQ(item->followAutoHide(), item != second);
  EXPECT_EQ(settingsSwitchReports_, 0);
  EXPECT_TRUE(reports_.empty());
  EXPECT_TRUE(overlay_->isShown());
}

// Runs once for each button: a tap hides the sheet, sends one report and changes no item, and the
// sheet can then be shown again.
TEST_F(AutoHideKeyOverlayTest, CloseAndConfirmOnlyHide) {
  for (bool confirm : {false, true}) {
    SCOPED_TRACE(confirm ? "确定" : "×");
    open();
    auto a = autoHideItem("key_a", true);
    show({a, autoHideItem("key_b", false)});
    const auto built = overlay_->overlayView();
    const auto button = confirm ? overlay_->confirmButton() : overlay_->closeButton();
    EXPECT_EQ(button->titleForState(ui::kControlStateNormal), confirm ? "确定" : "×");

    tap(button);
    EXPECT_FALSE(overlay_->isShown());
    EXPECT_EQ(overlay_->overlayView(), built);
    EXPECT_EQ(built->superview(), root_);
    EXPECT_EQ(reports_, std::vector<std::string>{confirm ? "confirm" : "close"});
    EXPECT_TRUE(toggles_.empty());
    EXPECT_TRUE(a->followAutoHide());
    // Hiding leaves the rows as they were; only the next showing replaces them.
    EXPECT_EQ(overlay_->rows().size(), 2u);

    show({a});
    EXPECT_TRUE(overlay_->isShown());
    // open() does not clear the log, and the next round compares it with a single entry.
    reports_.clear();
  }
}

// The panel is 420 wide and centred; on a screen too short for its whole list it stays on
// screen and the list gives way (at 390 points its 280-point list would push "确定" off).
TEST_F(AutoHideKeyOverlayTest, PanelStaysOnScreenAndTheListGivesWay) {
  struct Case {
    gfx::Size window;
    bool fullList;
  };
  // The first window is too low for the full list and the second has room to spare; both are wider
  // than the 476 points the full panel width needs.
  for (const Case& c : {Case{{844, 390}, false}, Case{{1280, 720}, true}}) {
    SCOPED_TRACE(c.window.width);
    open(c.window);
    VirtualControlItemList items;
    // Six rows need 6 * 52 + 5 * 12 = 372 points, more than the list's 280, so the list has to
    // scroll in both windows.
    for (int i = 0; i < 6; ++i) items.push_back(autoHideItem("key_" + std::to_string(i), true));
    show(items);
    const gfx::Rect panel = frameInWindow(overlay_->panelView());
    EXPECT_EQ(panel.width(), 420);
    EXPECT_NEAR(panel.center().x, c.window.width / 2.0, 0.5);
    EXPECT_NEAR(panel.center().y, c.window.height / 2.0, 0.5);
    // The half point allows for positions rounded in layout.
    EXPECT_GE(panel.minY(), 12 - 0.5);
    EXPECT_LE(panel.maxY(), c.window.height - 12 + 0.5);
    const double list = overlay_->scrollView()->frame().height();
    if (c.fullList) {
      EXPECT_EQ(list, 280);
    } else {
      EXPECT_LT(list, 280);
      // The list may shrink but must keep more than one row's height in view.
      EXPECT_GT(list, 52);
    }
    // Six rows are taller than the list: it scrolls.
    EXPECT_EQ(overlay_->scrollView()->contentSize().height, 6 * 52 + 5 * 12);
    const gfx::Rect confirm = frameInWindow(overlay_->confirmButton());
    EXPECT_EQ(confirm.height(), 36);
    // The button hangs from the panel's bottom edge, so with the panel on screen the button is
    // too.
    EXPECT_NEAR(confirm.maxY(), panel.maxY() - 18, 0.5);
    const gfx::Rect close = frameInWindow(overlay_->closeButton());
    EXPECT_NEAR(close.maxX(), panel.maxX() - 10, 0.5);
    EXPECT_NEAR(close.center().y, frameInWindow(overlay_->titleLabel()).center().y, 0.5);
  }
}

// Compares the whole window with a stored image, with Latin and Chinese names and switches in both
// states.
TEST_F(AutoHideKeyOverlayTest, LooksAsStored) {
  open();
  names_ = {{"key_q", "Q"}, {"mouse_left_1", "鼠标左键"}, {"rocker_wasd_1", "摇杆WASD"},
            {"hotkey_1", "组合键"}};
  show({autoHideItem("key_q", true), autoHideItem("mouse_left_1", false),
        autoHideItem("rocker_wasd_1", true), autoHideItem("hotkey_1", false)});
  auto snapshot = window_->snapshot();
  // Stops here when there is no snapshot, as it is dereferenced below.
  ASSERT_TRUE(snapshot);
  std::filesystem::path here = std::filesystem::path(__FILE__).parent_path();
  // The path compiled into the test may not exist where it runs; the folder is then looked up from
  // the bundle's location.
  if (!std::filesystem::exists(here / "testdata")) {
    here = base::Bundle::mainBundle()->bundlePath().parent_path() / "app" / "stream" / "editor";
  }
  // The file name carries the default size of open(), so a change to that default needs another
  // image.
  ui::test::expectMatchesGoldenFile(*snapshot, here / "testdata" / "auto-hide-overlay-844x390.png");
}

}  // namespace
}  // namespace farview
