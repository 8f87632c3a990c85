// Common ancestor of the app's own views: it knows the unsafe edges of the app's window.
#pragma once

#include "gfx/Rect.h"
#include "ui/view/View.h"

namespace farview {

class BaseView : public ui::View {
 public:
  explicit BaseView(const gfx::Rect& frame = {}, std::shared_ptr<ui::Layer> layer = nullptr)
      : ui::View(frame, std::move(layer)) {}

  // Read from the application delegate's window; zero (and false) when there is none yet.
  bool isPhoneX() const;
  double safeAreaTopHeight() const;
  double safeAreaBottomHeight() const;
};

}  // namespace farview
