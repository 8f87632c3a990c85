// What the self-test host screens share: full screen without a status bar, landscape-right only.
#pragma once

#include "ui/controller/ViewController.h"

namespace farview {

class SelfTestHostViewController : public ui::ViewController {
 public:
  bool prefersStatusBarHidden() const override { return true; }
  unsigned supportedInterfaceOrientations() const override;
  ui::InterfaceOrientation preferredInterfaceOrientationForPresentation() const override {
    return ui::InterfaceOrientation::kLandscapeRight;
  }
};

}  // namespace farview
