// The self-test host that opens the key-layout editor.
#pragma once

#include "shell/selftest/SelfTestHostViewController.h"

namespace farview {

class KeyboardEditorSelfTestHostViewController : public SelfTestHostViewController {
 public:
  KeyboardEditorSelfTestHostViewController() : SelfTestHostViewController("按键布局编辑器自测") {}
};

}  // namespace farview
