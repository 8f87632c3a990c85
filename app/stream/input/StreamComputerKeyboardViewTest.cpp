/*
 * Runs a computer keyboard view in a window against a recording transport and a fake clock, then
 * compares the recorded key events with tables of code, action and mask. The fixture finds keys by
 * their label, scrolls to their page and taps at window coordinates, so a test passes through
 * touch handling as a user does. The recorder collects calls until clearCalls, which the tests use
 * to keep set-up traffic out of a comparison. Layout, paging, looks and the stored images are
 * checked on the view itself, with a layout pass run before frames are read.
 */
#include "stream/input/StreamComputerKeyboardView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "base/NotificationCenter.h"
#include "base/test/TaskEnvironment.h"
#include "ferrolink/RecordingTransport.h"
#include "gfx/TextLayout.h"
#include "stream/session/TransportLibrary.h"
#include "ui/app/Application.h"
#include "ui/test/GoldenImage.h"
#include "ui/testing/EventDriver.h"
#include "ui/view/Window.h"

namespace farview {
namespace {

using ferrolink::testing::RecordingTransport;

// Resolved from the path the compiler was given for this source, so the stored images sit in a
// testdata folder beside it.
std::filesystem::path testdata(const std::string& name) {
  return std::filesystem::path(__FILE__).parent_path() / "testdata" / name;
}
using Sent = std::tuple<int64_t, int64_t, int64_t>;  // (code, action, mask)

// The order of the members matters, since C++ builds them as written and destroys them in reverse.
// The task environment and the transport are in place before the window and the keyboard exist,
// and are still there when those two go away, so a key release sent that late still has a
// transport to go to.
struct KeyboardFixture {
  base::test::TaskEnvironment env;
  RecordingTransport recorder;
  ScopedTransport scoped{RecordingTransport::functions()};
  std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 1280, 203});
  std::shared_ptr<StreamComputerKeyboardView> keyboard =
      StreamComputerKeyboardView::create(gfx::Rect{0, 0, 1280, 203});
  ui::testing::EventDriver driver{window};

  KeyboardFixture() {
    window->setScale(2);
    window->addSubview(keyboard);
    window->makeKeyAndVisible();
    // Time the driver spends on a gesture passes on the environment's clock, so the touches and
    // the timers share one time line.
    driver.setTimeAdvancer([this](double s) { env.fastForwardBy(s); });
    layout();
  }

  void layout() { window->layoutIfNeeded(); }

  // Picks out the keyboard calls alone, in the recorder's order. An empty result therefore says
  // nothing about other transport calls.
  std::vector<Sent> sent() const {
    std::vector<Sent> out;
    for (const auto& call : recorder.calls("vivuv_send_keyboard_event")) {
      out.emplace_back(call.args[0], call.args[1], call.args[2]);
    }
    return out;
  }

  // The centre is tapped as a point in the window, not handed to the view, so the key has to be on
  // the visible page at that moment. Tasks posted by the tap run before this returns.
  void tapView(const std::shared_ptr<ui::View>& view) {
    gfx::Rect frame = view->convertRect(view->bounds(), nullptr);
    driver.tap({frame.midX(), frame.midY()});
    env.runUntilIdle();
  }

  // Searched anew for each tap, because a change of host replaces buttons. The first match wins,
  // page 0 before page 1; null when no key bears the label.
  std::shared_ptr<ui::Button> keyLabelled(const std::string& label) const {
    for (const auto& page : keyboard->keyButtons()) {
      for (const auto& row : page) {
        for (const auto& button : row) {
          if (button->titleForState(ui::kControlStateNormal) == label) return button;
        }
      }
    }
    return nullptr;
  }

  // Shows the page holding `button`, then taps it.
  void tapKey(const std::string& label) {
    auto button = keyLabelled(label);
    // A failed ASSERT leaves this function but not the calling test: an unknown label is reported
    // by name and the test goes on without the tap.
    ASSERT_TRUE(button) << label;
    // A button that does not sit directly on page 0 is taken to be on page 1.
    size_t page = button->superview() == keyboard->keyboardPages()[0] ? 0 : 1;
    showPage(page);
    tapView(button);
  }

  // Page 1 lies one pager width to the right, so a 1280 point pager is moved to offset 1280. The
  // offset is set in code and not by a finger, so the keyboard is told explicitly to derive its
  // current page from it. The layout pass comes last, before a tap reads the frames.
  void showPage(size_t page) {
    auto& pager = *keyboard->pager();
    pager.setContentOffset({pager.bounds().width() * static_cast<double>(page), 0});
    keyboard->updateCurrentPageFromScrollView(pager);
    layout();
  }

  void tapModifier(int16_t code) { tapView(keyboard->modifierButton(code)); }
  void tapCombo() { tapView(keyboard->comboButton()); }
};

// The tables below write these codes as numbers: 162 Ctrl, 160 Shift, 164 Alt and 91 for Win or
// command. The masks beside them are sums of 1 Shift, 2 Ctrl, 4 Alt and 8 Win.
constexpr int16_t kCtrl = StreamComputerKeyboardView::kControlKeyCode;
constexpr int16_t kShift = StreamComputerKeyboardView::kShiftKeyCode;
constexpr int16_t kAlt = StreamComputerKeyboardView::kAltKeyCode;
constexpr int16_t kWin = 91;

// Each step is one user action; the table lists what reaches the host.
TEST(StreamComputerKeyboardViewTest, TapsSendTheirKeysAndModifiers) {
  using Step = std::function<void(KeyboardFixture&)>;
  // The step runs long after this call has returned, so it keeps its own copy of the label; a
  // reference would dangle by then.
  auto key = [](std::string label) { return Step([=](KeyboardFixture& f) { f.tapKey(label); }); };
  auto modifier = [](int16_t code) {
    return Step([=](KeyboardFixture& f) { f.tapModifier(code); });
  };
  Step combo = [](KeyboardFixture& f) { f.tapCombo(); };
  Step wait = [](KeyboardFixture& f) { f.env.fastForwardBy(0.1); };
  Step longWait = [](KeyboardFixture& f) { f.env.fastForwardBy(0.6); };
  Step mac = [](KeyboardFixture& f) {
    f.keyboard->setHostOS(2);
    f.layout();
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    // With the combination on, Ctrl then C gives Ctrl down, C down, C up, Ctrl up, all with mask
    // 2: an ordinary key uses up the latch. A second tap on a latched Ctrl sends its release with
    // mask 0, its own bit being gone already. Switching the combination off with Ctrl and Alt
    // latched releases both with the full mask 6 (2 + 4).
    std::vector<Sent> sent;
    // Whether combination mode is still on at the end. Using up or undoing a latch leaves it on;
    // it is off in the rows that never tap the switch or tap it twice.
    bool comboAfter = false;
  } cases[] = {
      // The same key twice in quick succession is two key presses.
      {"A, A", {key("A"), wait, key("A")}, {{65, 3, 0}, {65, 4, 0}, {65, 3, 0}, {65, 4, 0}}},
      {"Ctrl, combination off", {modifier(kCtrl)}, {{162, 3, 0}, {162, 4, 0}}},
      {"combination, Ctrl, C",
       {combo, modifier(kCtrl), key("C")},
       {{162, 3, 2}, {67, 3, 2}, {67, 4, 2}, {162, 4, 2}},
       true},
      {"combination, Ctrl, Ctrl",
       {combo, modifier(kCtrl), wait, modifier(kCtrl)},
       {{162, 3, 2}, {162, 4, 0}},
       true},
      {"Ctrl, Alt latched, switch off",
       {combo, modifier(kCtrl), modifier(kAlt), longWait, combo},
       {{162, 3, 2}, {164, 3, 6}, {162, 4, 6}, {164, 4, 6}}},
      {"mac, combination, command, C",
       {mac, combo, modifier(kWin), key("C")},
       {{91, 3, 8}, {67, 3, 8}, {67, 4, 8}, {91, 4, 8}},
       true},
      {"Prt", {key("Prt")}, {{44, 3, 0}, {44, 4, 0}}},
      {"PrtScr", {mac, key("PrtScr")}, {{44, 3, 0}, {44, 4, 0}}},
      {"nothing latched, release",
       {combo, [](KeyboardFixture& f) { f.keyboard->releaseAllModifiers(); }},
       {},
       true},
  };
  for (const auto& c : cases) {
    // A fresh fixture per row, so that neither a latch nor a recorded call carries over into the
    // next.
    KeyboardFixture f;
    for (const auto& step : c.steps) step(f);
    EXPECT_EQ(f.sent(), c.sent) << c.name;
    EXPECT_EQ(f.keyboard->comboModeEnabled(), c.comboAfter) << c.name;
    // No row may end with a latch held: a key, a second tap or the switch has lifted it, or there
    // was none.
    EXPECT_EQ(f.keyboard->combinedModifierMask(), 0) << c.name;
  }
}

TEST(StreamComputerKeyboardViewTest, AHostChangeReleasesLatchesFirstThenRebuilds) {
  KeyboardFixture f;
  f.tapCombo();
  f.tapModifier(kShift);
  // Leaves page 0, so that the return to it after the host change can be seen below.
  f.showPage(1);
  auto windowsPage = f.keyboard->keyboardPages()[1];
  // Drops the press of Shift, leaving only what the host changes cause.
  f.recorder.clearCalls();

  // Windows is already the host: 3 and any other value change nothing.
  f.keyboard->setHostOS(3);
  f.keyboard->setHostOS(7);
  EXPECT_TRUE(f.sent().empty());
  EXPECT_TRUE(f.keyboard->isModifierLocked(kShift));
  // Compares the page object itself, which shows that nothing was rebuilt.
  EXPECT_EQ(f.keyboard->keyboardPages()[1], windowsPage);

  f.keyboard->setHostOS(2);
  // The release of Shift still carries its own bit, 1, and is the one event the change sends.
  EXPECT_EQ(f.sent(), (std::vector<Sent>{{160, 4, 1}}));
  EXPECT_FALSE(f.keyboard->comboModeEnabled());
  EXPECT_FALSE(f.keyboard->isModifierLocked(kShift));
  EXPECT_EQ(f.keyboard->currentPage(), 0);
  EXPECT_EQ(f.keyboard->pager()->contentOffset().x, 0);
  EXPECT_NE(f.keyboard->keyboardPages()[1], windowsPage);
  EXPECT_EQ(f.keyboard->modifierButton(kWin)->titleForState(ui::kControlStateNormal), "⌘");
  EXPECT_EQ(f.keyboard->modifierButton(kAlt)->titleForState(ui::kControlStateNormal), "Option");
}

TEST(StreamComputerKeyboardViewTest, ALatchNeverOutlivesTheKeyboardOnScreen) {
  {
    KeyboardFixture f;
    f.tapCombo();
    f.tapModifier(kWin);
    f.recorder.clearCalls();
    // Hiding, removing and dropping the fixture's reference follow one another and must add up to
    // one release: a latch lifted by the first step is not lifted again by the next.
    f.keyboard->setHidden(true);
    f.keyboard->removeFromSuperview();
    f.keyboard.reset();
    EXPECT_EQ(f.sent(), (std::vector<Sent>{{91, 4, 8}}));
  }
  {
    KeyboardFixture f;
    f.tapCombo();
    f.tapModifier(kCtrl);
    f.recorder.clearCalls();
    // Removal without hiding first lifts the latch too, while combination mode itself stays on.
    f.keyboard->removeFromSuperview();
    EXPECT_EQ(f.sent(), (std::vector<Sent>{{162, 4, 2}}));
    EXPECT_TRUE(f.keyboard->comboModeEnabled());
  }
  {
    // The application losing focus (another window, the session's screen locked) lifts latches.
    KeyboardFixture f;
    f.tapCombo();
    f.tapModifier(kShift);
    f.tapModifier(kAlt);
    f.recorder.clearCalls();
    base::NotificationCenter::defaultCenter().post(ui::Application::kWillResignActiveNotification);
    // The releases go out Shift first, then Alt, both with the mask of the two together, 5 (1 +
    // 4).
    EXPECT_EQ(f.sent(), (std::vector<Sent>{{160, 4, 5}, {164, 4, 5}}));
    EXPECT_TRUE(f.keyboard->comboModeEnabled());
  }
}

TEST(StreamComputerKeyboardViewTest, LatchedModifiersLookSelected) {
  KeyboardFixture f;
  auto ctrl = f.keyboard->modifierButton(kCtrl);
  // Modifiers are dimmed to 0.85 while the combination is off and turn opaque once it is on. Being
  // selected is a separate state that comes with a latch, as the untouched Shift shows at the end.
  EXPECT_DOUBLE_EQ(ctrl->alpha(), 0.85);
  EXPECT_EQ(f.keyboard->comboButton()->titleLabel()->text(), "□  组合键模式");
  f.tapCombo();
  EXPECT_DOUBLE_EQ(ctrl->alpha(), 1);
  EXPECT_TRUE(f.keyboard->comboButton()->isSelected());
  EXPECT_EQ(f.keyboard->comboButton()->titleLabel()->text(), "☑  组合键模式");
  f.tapModifier(kCtrl);
  EXPECT_TRUE(ctrl->isSelected());
  EXPECT_FALSE(f.keyboard->modifierButton(kShift)->isSelected());
}

// Every key of both pages of both hosts, found by its label, sends its code.
TEST(StreamComputerKeyboardViewTest, EveryKeySendsItsCode) {
  struct Key {
    const char* label;
    int64_t code;
  };
  // The ← label is backspace (8). Moving the cursor left is the key called Left or ◀ (37).
  const std::vector<Key> page1 = {
      {"1", 49}, {"2", 50}, {"3", 51}, {"4", 52}, {"5", 53}, {"6", 54},     {"7", 55},    {"8", 56},
      {"9", 57}, {"0", 48}, {"Q", 81}, {"W", 87}, {"E", 69}, {"R", 82},     {"T", 84},    {"Y", 89},
      {"U", 85}, {"I", 73}, {"O", 79}, {"P", 80}, {"A", 65}, {"S", 83},     {"D", 68},    {"F", 70},
      {"G", 71}, {"H", 72}, {"J", 74}, {"K", 75}, {"L", 76}, {"←", 8},      {"Z", 90},    {"X", 88},
      {"C", 67}, {"V", 86}, {"B", 66}, {"N", 78}, {"M", 77}, {"Space", 32}, {"Enter", 13}};
  const std::vector<Key> common = {
      {"Esc", 27},  {"Tab", 9},    {"F1", 112}, {"F2", 113},  {"F3", 114},  {"F4", 115},
      {"F5", 116},  {"F6", 117},   {"F7", 118}, {"F8", 119},  {"F9", 120},  {"F10", 121},
      {"F11", 122}, {"F12", 123},  {"Ins", 45}, {"Home", 36}, {"PgUp", 33}, {"Del", 46},
      {"Caps", 20}, {"Pause", 19}, {"End", 35}, {"PgDn", 34}};
  const std::vector<Key> windows = {
      {"` ~", 192}, {"- _", 189},  {"= +", 187}, {"[ {", 219}, {"] }", 221}, {"\\ |", 220},
      {"; :", 186}, {"' \"", 222}, {", <", 188}, {". >", 190}, {"/ ?", 191}, {"Up", 38},
      {"Prt", 44},  {"Scr", 145},  {"Left", 37}, {"Down", 40}, {"Right", 39}};
  // The mac labels stack the shifted character above the plain one, with a line break between
  // them. The codes are the same as on the Windows page: the key with ~ and ` is 192 on both.
  const std::vector<Key> mac = {
      {"~\n`", 192},  {"_\n-", 189},  {"+\n=", 187}, {"{\n[", 219}, {"}\n]", 221}, {"|\n\\", 220},
      {":\n;", 186},  {"\"\n'", 222}, {"<\n,", 188}, {">\n.", 190}, {"?\n/", 191}, {"PrtScr", 44},
      {"ScrLK", 145}, {"▲", 38},      {"◀", 37},     {"▼", 40},     {"▶", 39}};
  for (int64_t host : {3, 2}) {
    KeyboardFixture f;
    f.keyboard->setHostOS(host);
    f.layout();
    std::vector<Key> keys = page1;
    keys.insert(keys.end(), common.begin(), common.end());
    const auto& extra = host == 2 ? mac : windows;
    keys.insert(keys.end(), extra.begin(), extra.end());
    size_t total = 0;
    for (const auto& page : f.keyboard->keyButtons()) {
      for (const auto& row : page) total += row.size();
    }
    // 39 + 22 + 17 = 78 keys on either host. Together with the lookup of each label below, the
    // count makes the table complete: a key added to the view without an entry here fails.
    EXPECT_EQ(total, keys.size()) << host;
    for (const auto& k : keys) {
      f.recorder.clearCalls();
      f.tapKey(k.label);
      EXPECT_EQ(f.sent(), (std::vector<Sent>{{k.code, 3, 0}, {k.code, 4, 0}}))
          << k.label << " on host " << host;
    }
  }
}

// Rows span the margins exactly: keys of two units share one width, three-unit keys are one and
// a half of it plus half a gap's worth, and only the mac page's third row ends in a filler.
TEST(StreamComputerKeyboardViewTest, EveryRowHoldsTwentyUnits) {
  for (int64_t host : {3, 2}) {
    for (double width : {1280.0, 900.0}) {
      KeyboardFixture f;
      f.keyboard->setHostOS(host);
      f.keyboard->setFrame({0, 0, width, 203});
      f.layout();
      const double left = StreamComputerKeyboardView::kSideMargin, right = width - left;
      for (size_t p = 0; p < 2; ++p) {
        const auto& rows = f.keyboard->keyButtons()[p];
        ASSERT_EQ(rows.size(), 4u);
        for (size_t r = 0; r < rows.size(); ++r) {
          const auto& row = rows[r];
          // The gaps of 6 points come off first and the rest is split into 20 units. A row of ten
          // keys, for example, loses 9 * 6 = 54 points before the division.
          double unit = (right - left - 6 * static_cast<double>(row.size() - 1)) / 20;
          double units = 0;
          EXPECT_NEAR(row.front()->frame().minX(), left, 1e-9);
          for (size_t k = 0; k < row.size(); ++k) {
            gfx::Rect frame = row[k]->frame();
            EXPECT_EQ(frame.height(), 28);
            // A key is 28 high and the gap below it 6, so the four rows start at 0, 34, 68 and
            // 102.
            EXPECT_NEAR(frame.minY(), static_cast<double>(r) * 34, 1e-9);
            if (k > 0) {
              EXPECT_NEAR(frame.minX() - row[k - 1]->frame().maxX(), 6, 1e-9);
            }
            units += frame.width() / unit;
          }
          auto filler = f.keyboard->fillerForRow(p, r);
          bool shortRow = host == 2 && p == 1 && r == 2;
          ASSERT_EQ(filler != nullptr, shortRow) << host << " " << p << " " << r;
          double end = row.back()->frame().maxX();
          if (filler) {
            // The filler starts right at the last key, without a gap, so the gap count used for
            // the unit still holds. The keys make 18 units and the filler the missing 2.
            EXPECT_NEAR(filler->frame().minX(), end, 1e-9);
            EXPECT_NEAR(units, 18, 1e-9);
            units += filler->frame().width() / unit;
            end = filler->frame().maxX();
          }
          EXPECT_NEAR(units, 20, 1e-9) << host << " " << p << " " << r;
          EXPECT_NEAR(end, right, 1e-9);
        }
      }
    }
  }
}

TEST(StreamComputerKeyboardViewTest, ASwipeSettlesOnTheNearestPage) {
  KeyboardFixture f;
  auto& pager = *f.keyboard->pager();
  double width = pager.bounds().width();
  gfx::Rect frame = pager.convertRect(pager.bounds(), nullptr);
  // A finger that stops before it lifts: the page nearest to where it stopped.
  auto swipe = [&](double fromX, double distance) {
    auto finger = f.driver.touchDown({fromX, frame.midY()});
    for (int i = 1; i <= 10; ++i) {
      f.driver.touchMove(finger, {fromX - distance * i / 10, frame.midY()});
      f.env.fastForwardBy(0.02);
    }
    // Half a second at rest and a last move to the same spot take the speed out of the finger, so
    // the distance alone decides the page.
    f.env.fastForwardBy(0.5);
    f.driver.touchMove(finger, {fromX - distance, frame.midY()});
    f.driver.touchUp(finger);
    f.env.fastForwardBy(1);
  };
  // In a pager 1280 wide these drags are 512 and 768 points, on either side of the halfway mark at
  // 640.
  swipe(frame.maxX() - 10, width * 0.4);
  EXPECT_EQ(f.keyboard->currentPage(), 0);
  EXPECT_EQ(pager.contentOffset().x, 0);
  swipe(frame.maxX() - 10, width * 0.6);
  EXPECT_EQ(f.keyboard->currentPage(), 1);
  EXPECT_NEAR(pager.contentOffset().x, width, 1e-9);
  EXPECT_EQ(f.keyboard->pageIndicators()[1]->backgroundColor(), gfx::Color::kWhite);
  swipe(frame.maxX() - 10, width * 0.5);  // past the last page: stays on it
  EXPECT_EQ(f.keyboard->currentPage(), 1);

  // Offsets the pager should never report still give a page in range.
  for (auto [offset, page] :
       {std::pair{-300.0, 0}, {0.4 * width, 0}, {0.6 * width, 1}, {5 * width, 1}}) {
    pager.setContentOffset({offset, 0});
    f.keyboard->updateCurrentPageFromScrollView(pager);
    EXPECT_EQ(f.keyboard->currentPage(), page) << offset;
  }
}

TEST(StreamComputerKeyboardViewTest, AWidthChangeKeepsThePage) {
  KeyboardFixture f;
  f.showPage(1);
  f.keyboard->setFrame({0, 0, 1000, 203});
  f.layout();
  EXPECT_EQ(f.keyboard->currentPage(), 1);
  // The page number alone would not notice a stale offset: 1280 in a pager 1000 wide is still
  // nearest to page 1. The offset has to follow the new width.
  EXPECT_NEAR(f.keyboard->pager()->contentOffset().x, 1000, 1e-9);
  EXPECT_NEAR(f.keyboard->keyboardPages()[1]->frame().minX(), 1000, 1e-9);
}

// Both pages of both hosts at 2x, the Windows letters page with Ctrl latched. Every label has a
// font that can show it.
TEST(StreamComputerKeyboardViewTest, PagesLookAsStored) {
  for (int64_t host : {3, 2}) {
    for (size_t page : {0u, 1u}) {
      KeyboardFixture f;
      f.keyboard->setHostOS(host);
      if (host == 3 && page == 0) {
        f.tapCombo();
        f.tapModifier(kCtrl);
      }
      f.showPage(page);
      f.env.runUntilIdle();
      for (const auto& p : f.keyboard->keyButtons()) {
        for (const auto& row : p) {
          for (const auto& button : row) {
            // Laid out with the button's own font, as a character missing from it would otherwise
            // show up only as a difference in the image, or be stored along with it.
            gfx::TextLayout layout(button->titleLabel()->text(), {.font = button->font()});
            EXPECT_EQ(layout.unknownGlyphCount(), 0) << button->titleLabel()->text();
          }
        }
      }
      for (int16_t code : {kCtrl, kShift, kAlt, kWin}) {
        auto button = f.keyboard->modifierButton(code);
        gfx::TextLayout layout(button->titleLabel()->text(), {.font = button->font()});
        EXPECT_EQ(layout.unknownGlyphCount(), 0) << button->titleLabel()->text();
      }
      // The switch's title is attributed text that brings its own fonts, so it is laid out as it
      // is.
      gfx::TextLayout combo(*f.keyboard->comboButton()->titleLabel()->attributedText());
      EXPECT_EQ(combo.unknownGlyphCount(), 0);
      auto image = f.window->snapshot();
      ASSERT_TRUE(image);
      // Pages count from 1 in the names, as in keyboard-mac-page2.png.
      std::string name = std::string("keyboard-") + (host == 2 ? "mac" : "windows") + "-page" +
                         std::to_string(page + 1) + ".png";
      ui::test::expectMatchesGoldenFile(*image, testdata(name));
    }
  }
}

}  // namespace
}  // namespace farview
