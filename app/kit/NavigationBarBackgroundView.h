// The coloured band a screen puts behind its (clear) navigation bar. The style codes are the
// screens' navigation-bar styles (see AppViewController).
#pragma once

#include "ui/view/View.h"

namespace farview {

class NavigationBarBackgroundView : public ui::View {
 public:
  NavigationBarBackgroundView();

  int style() const { return style_; }
  // 1 and 2: the brand yellow, flat; 3: yellow with a soft shadow; 4 and 5: clear. Any other code
  // is stored but leaves the look as it was.
  void setStyle(int style);

 private:
  int style_ = 0;
};

}  // namespace farview
