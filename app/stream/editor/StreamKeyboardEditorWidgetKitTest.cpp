// The editor's building blocks and what its panels offer.
#include <gtest/gtest.h>

#include <numeric>
#include <set>
#include <string>

#include "base/test/TaskEnvironment.h"
#include "stream/editor/StreamKeyboardEditorCatalogue.h"
#include "stream/editor/StreamKeyboardEditorWidgetKit.h"
#include "stream/plans/StreamKeyboardKeyTables.h"
#include "stream/plans/StreamRuntimeHotkeys.h"
#include "ui/testing/EventDriver.h"
#include "ui/testing/ScopedApplication.h"
#include "ui/view/Window.h"

namespace farview {
namespace {

// Members are constructed in declaration order and destroyed in reverse, so the task environment
// exists before the application object and outlives it.
class WidgetKitTest : public ::testing::Test {
 protected:
  base::test::TaskEnvironment env_;
  ui::testing::ScopedApplication app_;
};

TEST_F(WidgetKitTest, KeyButtonsSizeTheirTitleRegisterAndReport) {
  // Each entry sits on one side of a limit: four units give 14, five give 12, nine give 11. The
  // Chinese title is four UTF-16 units but twelve UTF-8 bytes, so counting bytes would give 11 and
  // fail here.
  const std::pair<const char*, double> fonts[] = {
      {"PgUp", 14}, {"Enter", 12}, {"Space", 12}, {"Caps Lock", 11}, {"复制粘贴", 14}};
  for (auto [title, size] : fonts) {
    EXPECT_EQ(StreamKeyboardEditorWidgetKit::keyboardKeyFontSize(title), size) << title;
  }

  std::vector<std::string> tapped;
  // Only the key action is given; the other three stay empty, which the kit allows.
  StreamKeyboardEditorWidgetKit kit({.keyboardKeyButtonTapped = [&](ui::Control& sender) {
    tapped.push_back(sender.accessibilityIdentifier());
  }});
  StreamKeyboardEditorButtonRegistry registry;
  auto first = kit.keyboardKeyButtonWithTitle("Shift", "shift_left", registry);
  // Same token as the first button, so this one takes over the registry entry and the size stays
  // 1.
  auto later = kit.keyboardKeyButtonWithTitle("Shift", "shift_left", registry);
  ASSERT_EQ(registry.size(), 1u);
  EXPECT_EQ(registry["shift_left"], later);
  EXPECT_EQ(later->font().pointSize(), 12);

  // Selected: the pressed grey behind the same dark title.
  later->setSelected(true);
  EXPECT_EQ(later->currentTitleColor(), later->titleColorForState(ui::kControlStateNormal));
  ASSERT_TRUE(later->currentBackgroundImage());
  // Pixels are compared rather than image objects, so two separate images of the same grey would
  // still fail.
  EXPECT_NE(later->currentBackgroundImage()->bgraPixels(),
            later->backgroundImageForState(ui::kControlStateNormal)->bgraPixels());

  auto window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 200, 100});
  window->makeKeyAndVisible();
  // The frame covers x 10 to 70 and y 10 to 40, so the tap at (40, 25) lands in its centre. Only
  // this button is in the window, hence a single report.
  later->setFrame({10, 10, 60, 30});
  window->addSubview(later);
  ui::testing::EventDriver driver(window);
  driver.tap({40, 25});
  EXPECT_EQ(tapped, std::vector<std::string>{"shift_left"});
}

TEST_F(WidgetKitTest, ModeButtonsAreStoredOnlyWithAnIdentifier) {
  StreamKeyboardEditorWidgetKit kit({});
  StreamKeyboardEditorButtonRegistry store;
  // An empty identifier must not create an entry under the empty string.
  kit.modeIconButtonWithTitle("按键WASD", "VKAddKeyWASD", "", nullptr, store);
  EXPECT_TRUE(store.empty());
  // No artwork goes by this name, yet the button must still be made, stored and identified.
  auto button = kit.modeIconButtonWithTitle("方向键", "no_such_icon", "key_direction", nullptr, store);
  EXPECT_EQ(store["key_direction"], button);
  EXPECT_EQ(button->accessibilityIdentifier(), "key_direction");
}

TEST_F(WidgetKitTest, CardsPutHairlinesBetweenRowsOnly) {
  auto row = [] {
    auto view = std::make_shared<ui::View>();
    // The card takes its height from its rows, so each test row needs a fixed one.
    view->makeConstraints([](ui::layout::ConstraintMaker& make) { make.height.equalTo(54); });
    return view;
  };
  // Pairs of row count and expected hairlines: n rows have n - 1 gaps, and an empty card has none
  // rather than -1.
  for (auto [rows, separators] : {std::pair{0, 0}, {1, 0}, {3, 2}}) {
    std::vector<std::shared_ptr<ui::View>> made;
    for (int i = 0; i < rows; ++i) made.push_back(row());
    auto card = StreamKeyboardEditorWidgetKit::makeSettingsCardWithRows(made);
    EXPECT_EQ(card->subviews().size(), size_t(rows + separators)) << rows;
    if (rows != 3) continue;
    auto window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 300, 400});
    window->addSubview(card);
    card->makeConstraints([&](ui::layout::ConstraintMaker& make) {
      make.top.left().equalTo(window);
      make.width.equalTo(300);
    });
    window->layoutIfNeeded();
    // Three rows of 54 make 162: hairlines overlay the rows and add no height. They follow all the
    // rows in the subview order, so index 3 is the first hairline, 300 - 2 × 14 = 272 wide.
    EXPECT_EQ(card->frame().height(), 162);
    // The first hairline lies over the top of the second row, inset 14 from both edges.
    EXPECT_EQ(card->subviews()[3]->frame(), gfx::Rect(14, 54, 272, 1));
    EXPECT_EQ(made[1]->frame().origin.y, 54);
  }
}

TEST_F(WidgetKitTest, SharedImagesAreMadeOnce) {
  const gfx::Image& thumb = StreamKeyboardEditorWidgetKit::sliderThumbImage();
  EXPECT_EQ(thumb.size(), gfx::Size(16, 16));
  // Equal addresses show that the second call returned the same object, not an equal copy.
  EXPECT_EQ(&thumb, &StreamKeyboardEditorWidgetKit::sliderThumbImage());
  const gfx::Image& on = StreamKeyboardEditorWidgetKit::propertyModeIndicatorImage(true);
  const gfx::Image& off = StreamKeyboardEditorWidgetKit::propertyModeIndicatorImage(false);
  EXPECT_EQ(on.size(), gfx::Size(14, 14));
  EXPECT_NE(on.bgraPixels(), off.bgraPixels());
}

TEST(EditorCatalogueTest, KeyboardRowsAndWidths) {
  auto rows = StreamKeyboardEditorCatalogue::keyRows();
  std::vector<size_t> sizes;
  std::set<std::string_view> tokens;
  for (auto row : rows) {
    sizes.push_back(row.size());
    for (const auto& key : row) tokens.insert(key.token);
  }
  // The sizes add up to 80, the count of distinct tokens expected below, so a token used twice
  // would make that check fail.
  EXPECT_EQ(sizes, (std::vector<size_t>{19, 14, 14, 13, 13, 7}));
  EXPECT_EQ(tokens.size(), 80u);  // tokens are unique; the two Shifts differ by token only
  auto widths = [&](size_t row) {
    double sum = 0;
    // Widths are measured in units of the row's first key. Seven keys in the last row add up to 14
    // units, so some of them are wider than the first.
    for (const auto& key : rows[row]) sum += key.weight / rows[row][0].weight;
    return sum;
  };
  EXPECT_DOUBLE_EQ(widths(0), 19);
  EXPECT_DOUBLE_EQ(widths(5), 14);
}

// A key added from the keyboard is named by its title, and both the stream overlay and the plan
// document must know that name, or the control does nothing and an export loses it.
TEST(EditorCatalogueTest, EveryKeyTitleHasAKeyCodeInBothTables) {
  for (auto row : StreamKeyboardEditorCatalogue::keyRows()) {
    for (const auto& key : row) {
      // The lookup is by title, not token, because the title is what becomes the new control's
      // display name.
      EXPECT_NE(StreamRuntimeVirtualKeyCodeForToken(key.title), 0) << key.title;
      EXPECT_TRUE(StreamKeyboardAndroidKeyCodeForDisplayName(key.title)) << key.title;
    }
  }
}

TEST(EditorCatalogueTest, MouseOptionsMatchWhatTheEditorAdds) {
  const auto& configurations = StreamKeyboardMouseConfigurations();
  // This fixes the number of options; the loop then checks each one against the table the editor
  // model uses to build the control.
  ASSERT_EQ(StreamKeyboardEditorCatalogue::mouseOptions().size(), 6u);
  for (const auto& option : StreamKeyboardEditorCatalogue::mouseOptions()) {
    auto found = configurations.find(option.token);
    ASSERT_NE(found, configurations.end()) << option.token;
    EXPECT_EQ(found->second.title, option.title);
    EXPECT_TRUE(StreamKeyboardEditorWidgetKit::bundleImage(option.image)) << option.image;
  }
  for (const auto& preset : StreamKeyboardEditorCatalogue::rockerPresets()) {
    EXPECT_TRUE(StreamKeyboardEditorWidgetKit::bundleImage(preset.image)) << preset.image;
  }
}

}  // namespace
}  // namespace farview
