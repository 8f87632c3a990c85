// The self-test host that shows the on-screen PC keyboard in a mock of the stream screen's keyboard
// panel.
#pragma once

#include "shell/selftest/SelfTestHostViewController.h"

namespace farview {

class ComputerKeyboardSelfTestHostViewController : public SelfTestHostViewController {
 public:
  ComputerKeyboardSelfTestHostViewController() : SelfTestHostViewController("电脑键盘自测") {}
};

}  // namespace farview
