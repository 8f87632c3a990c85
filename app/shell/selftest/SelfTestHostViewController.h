// What the self-test host screens share: a full-screen landscape screen without a status bar that
// names its mode until the mode's own content fills it.
#pragma once

#include <memory>
#include <string>

#include "ui/controller/ViewController.h"
#include "ui/view/Label.h"

namespace farview {

class SelfTestHostViewController : public ui::ViewController {
 public:
  explicit SelfTestHostViewController(std::string modeTitle);

  const std::string& modeTitle() const { return modeTitle_; }

  void viewDidLoad() override;
  bool prefersStatusBarHidden() const override { return true; }
  unsigned supportedInterfaceOrientations() const override;
  ui::InterfaceOrientation preferredInterfaceOrientationForPresentation() const override {
    return ui::InterfaceOrientation::kLandscapeRight;
  }

 private:
  std::string modeTitle_;
  std::shared_ptr<ui::Label> titleLabel_;
};

}  // namespace farview
