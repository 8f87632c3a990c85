// The small floating pair of buttons in the stream's top-left corner: a keyboard button and a
// gear button. The menu knows nothing of the stream; each button runs a block its owner gave it.
// It anchors itself to its host's safe area and draws above its siblings.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "gfx/Color.h"
#include "gfx/Image.h"
#include "ui/control/Button.h"
#include "ui/view/View.h"

namespace farview {

class StreamQuickSettingsMenu : public ui::View {
 public:
  using Block = std::function<void()>;

  // Button kinds as the glyph source knows them.
  static constexpr int64_t kKeyboardKind = 0;
  static constexpr int64_t kSettingsKind = 1;
  // The background images stretch between these caps.
  static constexpr double kBackgroundCapInset = 5;

  StreamQuickSettingsMenu();
  // Makes the buttons; called once by create().
  static std::shared_ptr<StreamQuickSettingsMenu> create();

  // The view against whose safe area the menu anchors: the one set while it lives, else the
  // application delegate's window (which may be null too).
  std::shared_ptr<ui::View> parentView() const;
  void setParentView(const std::shared_ptr<ui::View>& view) { parentView_ = view; }

  const Block& settingsAction() const { return settingsAction_; }
  void setSettingsAction(Block block) { settingsAction_ = std::move(block); }
  const Block& keyboardAction() const { return keyboardAction_; }
  void setKeyboardAction(Block block) { keyboardAction_ = std::move(block); }
  // Kept for the owner; no control of the menu runs these two.
  const Block& gameAction() const { return gameAction_; }
  void setGameAction(Block block) { gameAction_ = std::move(block); }
  const Block& exitAction() const { return exitAction_; }
  void setExitAction(Block block) { exitAction_ = std::move(block); }

  const std::shared_ptr<ui::Button>& keyboardButton() const { return keyboardButton_; }
  const std::shared_ptr<ui::Button>& settingsButton() const { return settingsButton_; }

  // Clamps to 0..1 and fades both buttons; the menu view itself keeps its alpha. The buttons
  // take taps at any alpha, so the settings stay reachable with a fully faded menu.
  void applyConfiguredAlpha(double alpha);
  // Places the menu 35 points in from its host's left safe edge and 25 down from its top.
  void updateAnchoredFrame();

  void keyboardClick();
  void settingsClick();
  // Kept for the owner's calls; there is nothing to poll.
  void startDelayPolling() {}
  void stopDelayPolling() {}

  // The shared button backgrounds, built once for the process: black 0.533 with a white 0.2
  // border, and plain white when highlighted.
  static gfx::Image menuButtonBackgroundImageHighlighted(bool highlighted);
  // A 14 x 14 rounded square (radius 5) filled with `fill`, with a 1-point border inside it.
  static gfx::Image streamMenuBackgroundImageWithColor(const gfx::Color& fill,
                                                       const std::optional<gfx::Color>& border);

 private:
  void buildUI();
  std::shared_ptr<ui::Button> makeMenuButtonWithKind(int64_t kind,
                                                     void (StreamQuickSettingsMenu::*action)());

  std::weak_ptr<ui::View> parentView_;
  Block settingsAction_, keyboardAction_, gameAction_, exitAction_;
  std::shared_ptr<ui::Button> keyboardButton_;
  std::shared_ptr<ui::Button> settingsButton_;
};

}  // namespace farview
