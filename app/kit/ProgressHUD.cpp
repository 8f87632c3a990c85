#include "kit/ProgressHUD.h"

#include "gfx/Font.h"
#include "kit/AppWindow.h"
#include "kit/Images.h"
#include "ui/view/HUDView.h"
#include "ui/view/ImageView.h"
#include "ui/view/Window.h"

namespace farview {

namespace {

constexpr double kIconSide = 28;

// White content needs a dark panel to be read over any screen.
const gfx::Color kBezelColor = gfx::Color::fromWhite(0, 0.8);

// Hides whatever shows and puts up a fresh panel for one notice.
std::shared_ptr<ui::HUDView> showHUD(ui::HUDMode mode, const std::optional<std::string>& text) {
  auto window = ProgressHUD::window();
  if (!window) return nullptr;
  ProgressHUD::dismiss();
  auto hud = ui::HUDView::showHUDAddedTo(window, true);
  hud->setMode(mode);
  hud->setSquare(false);
  hud->setRemoveFromSuperviewOnHide(true);
  hud->setContentColor(gfx::Color::kWhite);
  hud->setBezelStyle(ui::HUDBackgroundStyle::kSolidColor);
  hud->setBezelColor(kBezelColor);
  const auto& details = hud->detailsLabel();
  details->setFont(gfx::Font::system(12));
  details->setTextColor(gfx::Color::kWhite);
  if (text) details->setText(*text);
  return hud;
}

void showIcon(const char* icon, const std::string& text) {
  auto hud = showHUD(ui::HUDMode::kCustomView, text);
  if (!hud) return;
  auto iconView = std::make_shared<ui::ImageView>();
  iconView->setFrame({0, 0, kIconSide, kIconSide});
  iconView->setContentMode(ui::ContentMode::kScaleAspectFill);
  iconView->setClipsToBounds(true);
  iconView->setTintColor(gfx::Color::kWhite);
  if (auto image = kit::dy_imgWithName(icon, "ProgressHUD")) {
    iconView->setImage(image->withRenderingMode(gfx::RenderingMode::kTemplate));
  }
  hud->setCustomView(iconView);
  hud->hideAnimated(true, ProgressHUD::kDefaultDuration);
}

}  // namespace

std::shared_ptr<ui::Window> ProgressHUD::window() { return kit::appWindow(); }

void ProgressHUD::showProgress(const std::optional<std::string>& text) {
  showHUD(ui::HUDMode::kIndeterminate, text);
}

void ProgressHUD::showError(const std::string& text) { showIcon("hud_error", text); }

void ProgressHUD::showSuccess(const std::string& text) { showIcon("hud_success", text); }

void ProgressHUD::showMessage(const std::string& text) { showMessage(text, kDefaultDuration); }

void ProgressHUD::showMessage(const std::string& text, double duration) {
  if (auto hud = showHUD(ui::HUDMode::kText, text)) hud->hideAnimated(true, duration);
}

void ProgressHUD::dismiss() {
  auto window = ProgressHUD::window();
  if (!window) return;
  for (const auto& hud : ui::HUDView::allHUDsForView(*window)) hud->hideAnimated(true);
}

}  // namespace farview
