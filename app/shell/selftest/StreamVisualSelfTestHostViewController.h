// The self-test host that stands in for the stream screen behind the in-stream settings overlay.
#pragma once

#include "shell/selftest/SelfTestHostViewController.h"

namespace farview {

class StreamVisualSelfTestHostViewController : public SelfTestHostViewController {
 public:
  StreamVisualSelfTestHostViewController() : SelfTestHostViewController("串流画面自测") {}
};

}  // namespace farview
