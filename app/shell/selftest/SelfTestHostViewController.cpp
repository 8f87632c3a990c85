#include "shell/selftest/SelfTestHostViewController.h"

#include "gfx/Color.h"
#include "ui/app/InterfaceOrientation.h"

namespace farview {

SelfTestHostViewController::SelfTestHostViewController(std::string modeTitle)
    : modeTitle_(std::move(modeTitle)) {}

void SelfTestHostViewController::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  std::shared_ptr<ui::View> root = view();
  root->setBackgroundColor(gfx::Color::kBlack);
  titleLabel_ = std::make_shared<ui::Label>(root->bounds());
  titleLabel_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth |
                                   ui::kAutoresizingFlexibleHeight);
  titleLabel_->setText(modeTitle_);
  titleLabel_->setTextColor(gfx::Color::kWhite);
  titleLabel_->setTextAlignment(gfx::TextAlignment::kCenter);
  titleLabel_->setAccessibilityIdentifier("selftest.host");
  root->addSubview(titleLabel_);
}

unsigned SelfTestHostViewController::supportedInterfaceOrientations() const {
  return ui::kInterfaceOrientationMaskLandscapeRight;
}

}  // namespace farview
