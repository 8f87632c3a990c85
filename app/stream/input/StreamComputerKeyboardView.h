// A touch keyboard laid out like a PC's: a top row with the combination-mode switch and four
// modifiers, then two swipeable pages of keys; the second page and the modifier labels follow the
// host (mac or Windows). Every key sends a Windows virtual-key code down and up at once. Modifiers
// are momentary, or in combination mode latch until the next ordinary key. The view only sends
// key events and runs on the main thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/ObserverToken.h"
#include "ui/control/Button.h"
#include "ui/view/ScrollView.h"
#include "ui/view/View.h"

namespace farview {

// One key of a page.
struct StreamComputerKeyboardKeySpec {
  std::string label;  // may hold a line break (two lines)
  int16_t keyCode = 0;
  int columns = 2;  // width in column units; a row holds 20
};

class StreamComputerKeyboardView : public ui::View {
 public:
  using Row = std::vector<StreamComputerKeyboardKeySpec>;
  using Page = std::vector<Row>;

  static constexpr int kColumnsPerRow = 20;
  static constexpr double kSideMargin = 59;
  static constexpr double kRowHeight = 28;
  static constexpr double kGap = 6;
  static constexpr double kTopRowTop = 8;
  static constexpr double kIndicatorRowHeight = 12;
  static constexpr int16_t kControlKeyCode = 162;
  static constexpr int16_t kShiftKeyCode = 160;
  static constexpr int16_t kAltKeyCode = 164;

  static std::shared_ptr<StreamComputerKeyboardView> create(const gfx::Rect& frame = {});
  ~StreamComputerKeyboardView() override;

  // 2 is a mac host; any other value is stored as 3 (Windows). A change first releases every
  // latch (so the host still gets the key-ups), then rebuilds the keys on page 0 with combination
  // mode off.
  int64_t hostOS() const { return hostOS_; }
  void setHostOS(int64_t hostOS);
  bool isMacHost() const;
  // The command key is the left Windows key for both hosts; only its label differs.
  static int16_t commandKeyCode() { return 91; }

  // Sends a key-up for every latched modifier, then shows them all unlatched. Combination mode
  // stays as it is.
  void releaseAllModifiers();
  void configureModifierKeys();

  static StreamComputerKeyboardKeySpec key(std::string label, int16_t code, int columns = 2);
  static Page mainPageRows();
  static Page extendedPageRows();
  static Page macExtendedPageRows();

  // Button actions (touch-up-inside); each button's tag holds its key code.
  void comboTapped();
  void modifierTapped(ui::Control& sender);
  void keyTapped(ui::Control& sender);
  void sendMomentaryKeyCode(int16_t code, ui::Button& button);

  // StreamModifierFlags of the latched modifiers.
  int32_t combinedModifierMask() const;
  bool isModifierLocked(int16_t code) const;
  bool comboModeEnabled() const { return comboModeEnabled_; }
  int64_t currentPage() const { return currentPage_; }

  const std::shared_ptr<ui::ScrollView>& pager() const { return pager_; }
  const std::shared_ptr<ui::Button>& comboButton() const { return comboButton_; }
  std::shared_ptr<ui::Button> modifierButton(int16_t code) const;
  // The key buttons of each page, row by row, and the filler of a short row (or null).
  const std::vector<std::vector<std::vector<std::shared_ptr<ui::Button>>>>& keyButtons() const {
    return keyButtons_;
  }
  const std::vector<std::shared_ptr<ui::View>>& keyboardPages() const { return keyboardPages_; }
  const std::vector<std::shared_ptr<ui::View>>& pageIndicators() const { return pageIndicators_; }
  std::shared_ptr<ui::View> fillerForRow(size_t page, size_t row) const;

  void updateCurrentPageFromScrollView(ui::ScrollView& scrollView);

  void layoutSubviews() override;
  void safeAreaInsetsDidChange() override;
  // A latch must not outlive the keyboard on screen: hiding it, taking it out of its window or
  // destroying it releases every latched modifier on the host.
  void setHidden(bool hidden) override;
  void willMoveToWindow(const std::shared_ptr<ui::Window>& newWindow) override;

 protected:
  explicit StreamComputerKeyboardView(const gfx::Rect& frame);

 private:
  class PagerDelegate;

  // Latches come up when the application stops being active, so nothing stays held on the host
  // while the user is elsewhere.
  base::ObserverToken resignActiveToken_;

  void buildUI();
  void rebuildKeys();
  std::shared_ptr<ui::View> keyboardPageWithRows(const Page& rows, size_t pageIndex);
  std::shared_ptr<ui::Button> keyButtonWithTitle(const std::string& title, double fontSize);
  std::shared_ptr<ui::Button> modifierButtonWithTitle(const std::string& title, int16_t code);
  std::shared_ptr<ui::Button> comboModeButton();
  void updateComboTitle();
  void updateModifierUI();
  void updatePageIndicator();
  void updatePagerContentWidth();
  void snapToCurrentPage();
  void clearMomentaryKeyStateForButton(const std::shared_ptr<ui::Button>& button);
  void sendKey(int16_t code, int32_t action, int32_t mask);

  int64_t hostOS_ = 3;
  bool comboModeEnabled_ = false;
  // Latch state in the order latches are released: Ctrl, Shift, Alt, Win.
  std::vector<std::pair<int16_t, bool>> lockedModifiers_;
  std::map<int16_t, std::shared_ptr<ui::Button>> modifierButtons_;
  int64_t currentPage_ = 0;
  double lastPagerWidth_ = 0;

  std::shared_ptr<ui::View> topRow_;
  std::shared_ptr<ui::ScrollView> pager_;
  std::shared_ptr<ui::View> pageContainer_;
  std::shared_ptr<ui::View> pageIndicatorRow_;
  std::shared_ptr<ui::Button> comboButton_;
  std::vector<std::shared_ptr<ui::Button>> topRowButtons_;
  std::vector<std::shared_ptr<ui::View>> keyboardPages_;
  std::vector<std::vector<std::vector<std::shared_ptr<ui::Button>>>> keyButtons_;
  std::vector<std::vector<std::shared_ptr<ui::View>>> fillers_;
  // Units used per row, and each key button's width in units.
  std::vector<std::vector<int>> rowColumns_;
  std::map<const ui::Button*, int> keyColumns_;
  std::vector<std::shared_ptr<ui::View>> pageIndicators_;
  std::shared_ptr<PagerDelegate> pagerDelegate_;
};

}  // namespace farview
