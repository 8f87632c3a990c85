/*
 * Builds the floating two-button menu, draws its button backgrounds and routes taps to the blocks
 * its owner set. Construction has two phases: create() first puts the view under a shared_ptr,
 * then makes the buttons, whose actions hold a weak reference back to the menu. A tap goes from
 * the button through that reference to a click method, which reads the block at that moment, so
 * blocks may be set or replaced after the buttons exist. Position changes only when the owner
 * calls updateAnchoredFrame(), which reads the host's safe area afresh.
 */
#include "stream/menus/StreamQuickSettingsMenu.h"

#include <algorithm>
#include <limits>

#include "gfx/Context.h"
#include "gfx/ImageRenderer.h"
#include "gfx/Path.h"
#include "stream/menus/StreamPathIcons.h"
#include "ui/app/Application.h"
#include "ui/app/ApplicationDelegate.h"
#include "ui/view/Screen.h"
#include "ui/view/Window.h"

namespace farview {

namespace {

// A menu button that still takes taps when its alpha fades it out: the menu's alpha is the
// user's look, never a way to lock them out of the settings.
class MenuButton : public ui::Button {
 public:
  MenuButton() : ui::Button(ui::ButtonType::kCustom) {}
  std::shared_ptr<ui::View> hitTest(gfx::Point point, const ui::Event* event) override {
    // This branch replaces only the alpha test. A hidden, disabled or non-interactive button falls
    // through to the base rules, as does any button with alpha 0.01 or more.
    if (alpha() < 0.01 && !isHidden() && isUserInteractionEnabled() && isEnabled() &&
        pointInside(point, event)) {
      return shared_from_this();
    }
    return ui::Button::hitTest(point, event);
  }
};

}  // namespace

StreamQuickSettingsMenu::StreamQuickSettingsMenu() : ui::View(gfx::Rect{0, 0, 89, 25}) {
  setBackgroundColor(gfx::Color::kClear);
  setAccessibilityIdentifier("stream.quick.menu");
  // Flexible right and bottom margins absorb a resize of the host, so the menu keeps its distance
  // from the top-left corner.
  setAutoresizingMask(ui::kAutoresizingFlexibleRightMargin | ui::kAutoresizingFlexibleBottomMargin);
  layer()->setZPosition(std::numeric_limits<double>::max());
}

std::shared_ptr<StreamQuickSettingsMenu> StreamQuickSettingsMenu::create() {
  auto menu = std::make_shared<StreamQuickSettingsMenu>();
  // Has to follow make_shared: the buttons' actions need shared_from_this(), which does not work
  // inside the constructor, before a shared_ptr owns the menu.
  menu->buildUI();
  menu->applyConfiguredAlpha(1.0);
  return menu;
}

std::shared_ptr<ui::View> StreamQuickSettingsMenu::parentView() const {
  if (auto view = parentView_.lock()) return view;
  auto application = ui::Application::shared();
  if (!application || !application->delegate()) return nullptr;
  return application->delegate()->window();
}

void StreamQuickSettingsMenu::buildUI() {
  keyboardButton_ = makeMenuButtonWithKind(kKeyboardKind, &StreamQuickSettingsMenu::keyboardClick);
  keyboardButton_->setAccessibilityIdentifier("stream.quick.keyboard");
  settingsButton_ = makeMenuButtonWithKind(kSettingsKind, &StreamQuickSettingsMenu::settingsClick);
  settingsButton_->setAccessibilityIdentifier("stream.quick.settings");
  addSubview(keyboardButton_);
  addSubview(settingsButton_);
  // The frames span 0 to 39 and 55 to 89, leaving a 16-point gap and ending at the width of 89
  // given in the constructor. Change these numbers together.
  keyboardButton_->setFrame({0, 0, 39, 25});
  settingsButton_->setFrame({55, 0, 34, 25});
}

std::shared_ptr<ui::Button> StreamQuickSettingsMenu::makeMenuButtonWithKind(
    int64_t kind, void (StreamQuickSettingsMenu::*action)()) {
  auto button = std::make_shared<MenuButton>();
  button->imageView()->setContentMode(ui::ContentMode::kCenter);
  // The inset equals the corner radius of the 14-point image, so the corners stay unstretched and
  // the middle 14 - 2 * 5 = 4 points fill the rest of the button.
  const gfx::EdgeInsets caps = gfx::EdgeInsets::uniform(kBackgroundCapInset);
  button->setBackgroundImage(menuButtonBackgroundImageHighlighted(false), ui::kControlStateNormal,
                             caps);
  button->setBackgroundImage(menuButtonBackgroundImageHighlighted(true),
                             ui::kControlStateHighlighted, caps);
  button->setBackgroundImage(menuButtonBackgroundImageHighlighted(true), ui::kControlStateSelected,
                             caps);
  button->setImage(StreamMenuGeneratedImage(kind, false), ui::kControlStateNormal);
  button->setImage(StreamMenuGeneratedImage(kind, true), ui::kControlStateHighlighted);
  button->setImage(StreamMenuGeneratedImage(kind, true), ui::kControlStateSelected);
  // The menu owns its buttons and they own their actions, so a strong pointer here would form a
  // cycle and the menu would never be freed.
  std::weak_ptr<StreamQuickSettingsMenu> weak =
      std::static_pointer_cast<StreamQuickSettingsMenu>(shared_from_this());
  button->addAction(
      [weak, action](ui::Control&, const ui::Event*) {
        // The locked pointer also keeps the menu alive until the click method returns, even if the
        // block drops the owner's last reference.
        if (auto menu = weak.lock()) ((*menu).*action)();
      },
      ui::kControlEventTouchUpInside);
  return button;
}

gfx::Image StreamQuickSettingsMenu::streamMenuBackgroundImageWithColor(
    const gfx::Color& fill, const std::optional<gfx::Color>& border) {
  return *gfx::ImageRenderer({14, 14}, ui::Screen::mainScreen()->scale(), false)
              .render([&](gfx::Context& context) {
                context.setFillColor(fill);
                context.fillPath(gfx::Path::roundedRect({0, 0, 14, 14}, 5));
                if (border) {
                  context.setStrokeColor(*border);
                  context.setLineWidth(1);
                  // A stroke straddles its path by half its width. Insetting the 1-point line by
                  // 0.5 makes it cover 0 to 1 at the edges, and radius 4.5 + 0.5 meets the fill's
                  // outer radius of 5.
                  context.strokePath(gfx::Path::roundedRect({0.5, 0.5, 13, 13}, 4.5));
                }
              });
}

gfx::Image StreamQuickSettingsMenu::menuButtonBackgroundImageHighlighted(bool highlighted) {
  // Both are built together on first use and shared by every menu.
  static const std::pair<gfx::Image, gfx::Image> backgrounds{
      streamMenuBackgroundImageWithColor(gfx::Color::fromWhite(0, 0.533333),
                                         gfx::Color::fromWhite(1, 0.2)),
      streamMenuBackgroundImageWithColor(gfx::Color::kWhite, std::nullopt)};
  return highlighted ? backgrounds.second : backgrounds.first;
}

void StreamQuickSettingsMenu::applyConfiguredAlpha(double alpha) {
  // Written so that NaN counts as 0.
  const double clamped = alpha > 0 ? std::min(alpha, 1.0) : 0.0;
  // A menu built by the constructor alone has no buttons until buildUI() runs, hence the null
  // checks.
  if (keyboardButton_) keyboardButton_->setAlpha(clamped);
  if (settingsButton_) settingsButton_->setAlpha(clamped);
}

void StreamQuickSettingsMenu::updateAnchoredFrame() {
  auto host = parentView();
  if (!host) return;
  const gfx::EdgeInsets insets = host->safeAreaInsets();
  // Only the origin depends on the host: with a left inset of 44 and a top inset of 0 it is (79,
  // 25). The size comes from the menu's own bounds. Without a host the old frame stays.
  setFrame({insets.left + 35, insets.top + 25, bounds().width(), bounds().height()});
}

void StreamQuickSettingsMenu::keyboardClick() {
  // Calling an empty std::function throws, so a button whose block was never set does nothing
  // instead.
  if (keyboardAction_) keyboardAction_();
}

void StreamQuickSettingsMenu::settingsClick() {
  if (settingsAction_) settingsAction_();
}

}  // namespace farview
