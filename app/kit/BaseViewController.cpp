#include "kit/BaseViewController.h"

#include "gfx/Color.h"
#include "kit/AppWindow.h"

namespace farview {

void BaseViewController::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  view()->setBackgroundColor(gfx::Color::kWhite);
}

bool BaseViewController::isPhoneX() const { return kit::appWindowSafeAreaInsets().bottom > 0; }

double BaseViewController::safeAreaTopHeight() const { return kit::appWindowSafeAreaInsets().top; }

double BaseViewController::safeAreaBottomHeight() const {
  return kit::appWindowSafeAreaInsets().bottom;
}

}  // namespace farview
