// Common ancestor of the app's screens: a white view, and the unsafe edges of the app's window.
#pragma once

#include "ui/controller/ViewController.h"

namespace farview {

class BaseViewController : public ui::ViewController {
 public:
  // Our scroll views never add the safe area to their content insets by themselves, which is the
  // app-wide rule the screens are written for; there is nothing to switch off here.
  BaseViewController() = default;

  void viewDidLoad() override;

  // Read from the application delegate's window; zero (and false) when there is none yet.
  bool isPhoneX() const;
  double safeAreaTopHeight() const;
  double safeAreaBottomHeight() const;
};

}  // namespace farview
