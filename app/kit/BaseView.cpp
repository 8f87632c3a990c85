#include "kit/BaseView.h"

#include "kit/AppWindow.h"

namespace farview {

bool BaseView::isPhoneX() const { return kit::appWindowSafeAreaInsets().bottom > 0; }

double BaseView::safeAreaTopHeight() const { return kit::appWindowSafeAreaInsets().top; }

double BaseView::safeAreaBottomHeight() const { return kit::appWindowSafeAreaInsets().bottom; }

}  // namespace farview
